// What the fuzz targets share: a failed check that libFuzzer records as a
// crash, the process's state back to its start, and a scratch
// directory of this process with a clean DOS name.
#ifndef TALVEN_FUZZ_SUPPORT_H
#define TALVEN_FUZZ_SUPPORT_H

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "report/report.h"
#include "scan/scan.h"
#include "shell/settings.h"
#include "table/table.h"
#include "testmode/testmode.h"

using namespace talven;

// A broken invariant: abort, so that libFuzzer keeps the input.
#define FUZZ_CHECK(cond)                                                          \
  do {                                                                            \
    if (!(cond)) {                                                                \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                               \
    }                                                                             \
  } while (0)

// True when buf (of n bytes) holds its terminator.
inline bool terminated(const char* buf, size_t n) { return std::memchr(buf, '\0', n) != nullptr; }

// A scratch file of the harness written whole, and read back whole.
inline void write_file(const char* host, const std::string& bytes) {
  FILE* f = std::fopen(host, "wb");
  FUZZ_CHECK(f != nullptr);
  FUZZ_CHECK(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
  FUZZ_CHECK(std::fclose(f) == 0);
}

inline std::string read_file(const char* host) {
  std::string s;
  FILE* f = std::fopen(host, "rb");
  FUZZ_CHECK(f != nullptr);
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
  std::fclose(f);
  return s;
}

// Every input starts from what a fresh process has: the error flag
// cleared.  (The options, the table and the report are values each input
// makes; so is its snapshot of the disk, DiskSnapshot, whose end drops
// what the host layer kept of it.)
inline void fuzz_reset_process_state() { dos_error_reset(); }

// Where the scratch directories go: memory where there is such a file
// system, so that the syncs of a save cost nothing.
inline const char* scratch_base() { return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp"; }

// A directory of this process under `base`, named FZ and six hex digits:
// a clean DOS name, so that start paths below it read as plain upper
// case.  Several fuzzing processes (-jobs, -fork) each get their own.
// Exits when none can be made.
struct FuzzDir {
  std::string host;  // e.g. /dev/shm/FZ00A1B2

  explicit FuzzDir(const char* base) {
    unsigned tag = static_cast<unsigned>(getpid()) & 0xFFFFFFu;
    for (int tries = 0; tries < 4096; tries++, tag = (tag + 1) & 0xFFFFFFu) {
      char name[16];
      std::snprintf(name, sizeof name, "FZ%06X", tag);
      std::string h = std::string(base) + "/" + name;
      if (mkdir(h.c_str(), 0700) == 0) {
        host = h;
        return;
      }
      if (errno != EEXIST) break;
    }
    std::fprintf(stderr, "fuzz: cannot make a scratch directory under %s\n", base);
    std::exit(1);
  }
  // Removed when the fuzzer ends normally; an aborted run leaves it for
  // the next process of the same tag to skip.
  ~FuzzDir() {
    nftw(host.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); },
         16, FTW_DEPTH | FTW_PHYS);
  }
};

// From LLVMFuzzerInitialize: relative corpus directories and the default
// place of crash files made absolute, so that they stay where the caller
// meant them once the process works in its scratch directory (libFuzzer
// reads its arguments after that call).  argv[0] stays as it is (libFuzzer
// refuses it changed): -fork, -jobs and -merge start the fuzzer again by
// it, from the directory they were started in, which is why the working
// directory changes only at the first input (enter_scratch).
inline void absolute_arguments(int* argc, char*** argv) {
  char here[4096];
  FUZZ_CHECK(getcwd(here, sizeof here) != nullptr);
  static std::vector<std::string> keep;
  static std::vector<char*> out;
  const std::string prefix = "-artifact_prefix=", exact = "-exact_artifact_path=";
  bool has_prefix = false;
  for (int i = 0; i < *argc; i++) {
    std::string a = (*argv)[i];
    if (i > 0 && !a.empty() && a[0] != '-' && a[0] != '/') {
      a = std::string(here) + "/" + a;
    } else {
      for (const std::string& opt : {prefix, exact})
        if (a.compare(0, opt.size(), opt) == 0 && a.size() > opt.size() && a[opt.size()] != '/')
          a = opt + here + "/" + a.substr(opt.size());
    }
    has_prefix = has_prefix || a.compare(0, prefix.size(), prefix) == 0;
    keep.push_back(a);
  }
  if (!has_prefix) keep.insert(keep.begin() + 1, prefix + here + "/");
  for (std::string& a : keep) out.push_back(&a[0]);
  out.push_back(nullptr);
  *argc = static_cast<int>(keep.size());
  *argv = out.data();
}

// From LLVMFuzzerTestOneInput: makes the scratch directory of this process
// the working directory at the first input.  True that first time, for
// what a target puts in it.  (A process that only starts others, such as
// the one of -fork, runs no input and stays where it was started.)
inline bool enter_scratch() {
  static bool entered = false;
  if (entered) return false;
  static const FuzzDir dir(scratch_base());
  FUZZ_CHECK(chdir(dir.host.c_str()) == 0);
  entered = true;
  return true;
}

#endif
