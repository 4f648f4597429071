// Writes a benchmark tree: DIRS directories of FILES/DIRS files each, of
// pseudo-random sizes and contents, every DUP-th file a copy of an
// earlier one.  Deterministic, so runs compare.
//   make_tree ROOT [FILES=60000] [DIRS=100] [DUP=20] [MAXSIZE=16384]
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_tree ROOT [FILES] [DIRS] [DUP] [MAXSIZE]\n");
    return 2;
  }
  std::string root = argv[1];
  long files = argc > 2 ? std::atol(argv[2]) : 60000;
  long dirs = argc > 3 ? std::atol(argv[3]) : 100;
  long dup = argc > 4 ? std::atol(argv[4]) : 20;
  long maxsize = argc > 5 ? std::atol(argv[5]) : 16384;
  mkdir(root.c_str(), 0755);
  std::mt19937_64 gen(12345);
  std::vector<std::string> written;
  std::vector<char> buf(static_cast<size_t>(maxsize));
  for (long d = 0; d < dirs; d++) {
    char dn[32];
    std::snprintf(dn, sizeof dn, "/D%04ld", d);
    std::string dir = root + dn;
    mkdir(dir.c_str(), 0755);
    for (long i = 0; i < files / dirs; i++) {
      char fn[32];
      std::snprintf(fn, sizeof fn, "/F%06ld.DAT", d * (files / dirs) + i);
      std::string path = dir + fn;
      FILE* f = std::fopen(path.c_str(), "wb");
      if (!f) return 1;
      if (dup > 0 && !written.empty() && gen() % static_cast<unsigned long>(dup) == 0) {
        const std::string& src = written[gen() % written.size()];
        FILE* s = std::fopen(src.c_str(), "rb");
        size_t n = s ? std::fread(buf.data(), 1, buf.size(), s) : 0;
        if (s) std::fclose(s);
        std::fwrite(buf.data(), 1, n, f);
      } else {
        size_t n = 1 + gen() % static_cast<unsigned long>(maxsize);
        for (size_t k = 0; k < n; k++) buf[k] = static_cast<char>(gen());
        std::fwrite(buf.data(), 1, n, f);
        written.push_back(path);
      }
      std::fclose(f);
    }
  }
  return 0;
}
