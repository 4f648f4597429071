// The command-line parser on arbitrary arguments: the input split at NUL
// and line feed bytes, after the program name.  Every setting it fills
// must stay terminated within its buffer, and the same line must give the
// same options twice.  The process works in a small scratch directory
// of its own, so that relative paths reach only that.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

// What init made, compared by value.
struct Parsed {
  uint16_t cmd, fileattr;
  bool fault;
  std::string filemask, path_target, fn_data, fn_rep;
  ReportChoice report;
  TestList test_list;
  bool operator==(const Parsed& o) const {
    return cmd == o.cmd && fault == o.fault && fileattr == o.fileattr &&
           filemask == o.filemask && path_target == o.path_target && fn_data == o.fn_data &&
           fn_rep == o.fn_rep && report == o.report && test_list == o.test_list;
  }
};

bool no_lower_ascii(const char* s) {
  for (; *s; s++)
    if (*s >= 'a' && *s <= 'z') return false;
  return true;
}

Parsed parse(const std::vector<std::string>& args) {
  fuzz_reset_process_state();
  DiskSnapshot disk;
  Options s;
  init(args, s);
  FUZZ_CHECK(terminated(s.filemask, sizeof s.filemask));
  FUZZ_CHECK(terminated(s.path_target, sizeof s.path_target));
  FUZZ_CHECK(terminated(s.fn_data, sizeof s.fn_data));
  FUZZ_CHECK(terminated(s.fn_rep, sizeof s.fn_rep));
  FUZZ_CHECK(std::strlen(s.filemask) <= 13);
  FUZZ_CHECK(std::strlen(s.path_target) <= 82);
  FUZZ_CHECK(s.fault || (s.cmd & CMD_MODEMASK) || s.request != HostRequest::kNone);
  // The names the modes use are upper case, as DOS has them; but for a
  // catalogue or log named by a host path, which is the file as typed.
  // (--help and --version run no mode.)
  if (s.request == HostRequest::kNone) {
    FUZZ_CHECK(no_lower_ascii(s.filemask) && no_lower_ascii(s.path_target));
    FUZZ_CHECK(std::strchr(s.fn_data, '/') || no_lower_ascii(s.fn_data));
    FUZZ_CHECK(std::strchr(s.fn_rep, '/') || no_lower_ascii(s.fn_rep));
  }
  return Parsed{s.cmd,    s.fileattr, s.fault,  s.filemask, s.path_target,
                s.fn_data, s.fn_rep,   s.report, s.test_list};
}

// A few entries for relative paths to find: a plain directory, a file,
// a long name and a name near the split's limit.
void make_entries() {
  mkdir("SUB", 0700);
  mkdir("SUB/DEEP", 0700);
  mkdir("Long directory name", 0700);
  mkdir(std::string(60, 'N').c_str(), 0700);
  if (FILE* f = std::fopen("A.TXT", "wb")) std::fclose(f);
  if (FILE* f = std::fopen("SUB/notes.text", "wb")) std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  absolute_arguments(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (enter_scratch()) make_entries();
  std::vector<std::string> args{"talven"};
  std::string cur;
  for (size_t i = 0; i <= size && args.size() < 64; i++) {
    if (i == size || data[i] == '\0' || data[i] == '\n') {
      args.push_back(cur);
      cur.clear();
    } else {
      cur += static_cast<char>(data[i]);
    }
  }
  Parsed first = parse(args);
  Parsed again = parse(args);
  FUZZ_CHECK(first == again);
  return 0;
}
