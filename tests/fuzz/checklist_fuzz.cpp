// Check mode on arbitrary SFV lists, in a tree with files, links and a
// FIFO inside the list's directory and files beside it: nothing outside
// the list's directory is ever opened or listed (but the directories on
// the way to it, to find it), whatever the list names; the run ends with
// 0 or 3; and the list's lines are those of a plain split at line feeds,
// a line past the bound refused whole.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "check/check.h"
#include "fuzz_inputs.h"
#include "fuzz_support.h"
#include "platform/hooks.h"
#include "sfv/sfv.h"

using namespace talven;

namespace {

std::string g_list_dir;  // the host path of L

void before_open(const std::string& host) {
  if (fuzz_inputs::within(host, g_list_dir) || fuzz_inputs::within(g_list_dir, host)) return;
  std::fprintf(stderr, "opened outside the list's directory: %s\n", host.c_str());
  std::abort();
}

// The lines of the list as a plain split gives them: "<line>", or "!"
// for one longer than the bound.
std::vector<std::string> split(std::string text) {
  std::vector<std::string> out;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.size() > sfv_line_max()) {
      out.push_back("!");
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back("<" + line + ">");
  }
  return out;
}

std::vector<std::string> read_back(const char* dospath) {
  std::vector<std::string> out;
  Stream* f = dos_fopen(dospath, "rb");
  FUZZ_CHECK(f != nullptr);
  SfvReader reader(f);
  std::string line;
  for (SfvReader::Result got; (got = reader.next(&line)) != SfvReader::kEnd;)
    out.push_back(got == SfvReader::kTooLong ? "!" : "<" + line + ">");
  dos_fclose(f);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  absolute_arguments(argc, argv);
  // One thread: a run per input, without a pool to start and stop.
  setenv("TALVEN_THREADS", "1", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (enter_scratch()) {
    char here[4096];
    FUZZ_CHECK(getcwd(here, sizeof here) != nullptr);
    fuzz_inputs::make_check_tree(here);
    g_list_dir = std::string(here) + "/L";
    g_before_open = before_open;
  }
  fuzz_reset_process_state();
  const std::string text(reinterpret_cast<const char*>(data), size);
  FILE* f = std::fopen("L/LIST.SFV", "wb");
  FUZZ_CHECK(f != nullptr);
  FUZZ_CHECK(std::fwrite(text.data(), 1, text.size(), f) == text.size());
  FUZZ_CHECK(std::fclose(f) == 0);
  DiskSnapshot disk;

  Options o;
  o.cmd = CMD_CHECK;
  o.sfv = "L\\LIST.SFV";
  {
    RunContext run(o);
    const int st = check_mode(o, run);
    FUZZ_CHECK(st == 0 || st == 3);
  }
  FUZZ_CHECK(read_back(o.sfv.c_str()) == split(text));
  return 0;
}
