// Writes a benchmark tree of pseudo-random files.  The same options give
// the same tree byte for byte on every machine (fixed seed; only the
// raw output of mt19937_64 is used, never a library distribution), so
// runs compare.
//
//   make_tree ROOT [--files N] [--dirs N] [--depth K]
//                  [--size MIN-MAX|mixed|home] [--copies PCT] [--seed S]
//
// --files   number of files (default 60000)
// --dirs    number of leaf directories the files are spread over (default
//           600); they sit --depth levels below ROOT (default 4), each level
//           with the fewest subdirectories that give --dirs leaves
// --size    uniform sizes in bytes from MIN to MAX (default 1-16384), or
//           "mixed": mostly small files, some up to 1 MiB, a few up to 4 MiB;
//           or "home", the mix of a home directory: from 1 KiB, three in
//           five documents up to 64 KiB, three in ten up to 1 MiB, one in
//           ten pictures and archives of 1 to 8 MiB
// --copies  this percentage of the files are copies of other files of the
//           tree, half of them in pairs (one copy) and half in triples (two)
// --seed    seed of the generator (default 12345)
//
// Names are upper-case 8.3 names (D000\D001\F0000042.DAT) so that every
// host name is also its DOS name.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct Options {
  long files = 60000;
  long dirs = 600;
  int depth = 4;
  enum class Mix { uniform, mixed, home } mix = Mix::uniform;
  long min_size = 1;
  long max_size = 16384;
  long copies_pct = 0;
  unsigned long long seed = 12345;
};

int usage() {
  std::fprintf(stderr,
               "usage: make_tree ROOT [--files N] [--dirs N] [--depth K]"
               " [--size MIN-MAX|mixed|home] [--copies PCT] [--seed S]\n");
  return 2;
}

// Uniform in [lo, hi]; the modulo bias is irrelevant for a benchmark and
// keeps the tree independent of the standard library's distributions.
uint64_t pick(std::mt19937_64& gen, uint64_t lo, uint64_t hi) {
  return lo + gen() % (hi - lo + 1);
}

// Log-uniform in [lo, hi]: as many files of 1..10 bytes as of 1..10 KiB.
uint64_t pick_log(std::mt19937_64& gen, double lo, double hi) {
  double u = static_cast<double>(gen() >> 11) / 9007199254740992.0;  // [0,1)
  double v = std::exp(std::log(lo) + u * (std::log(hi) - std::log(lo)));
  return static_cast<uint64_t>(v);
}

uint64_t file_size(std::mt19937_64& gen, const Options& o) {
  if (o.mix == Options::Mix::uniform)
    return pick(gen, static_cast<uint64_t>(o.min_size), static_cast<uint64_t>(o.max_size));
  uint64_t band = gen() % 100;
  if (o.mix == Options::Mix::home) {
    if (band < 60) return pick_log(gen, 1024, 65536);
    if (band < 90) return pick_log(gen, 65536, 1 << 20);
    return pick_log(gen, 1 << 20, 8 << 20);
  }
  if (band < 80) return pick_log(gen, 1, 65536);
  if (band < 98) return pick_log(gen, 65536, 1 << 20);
  return pick_log(gen, 1 << 20, 4 << 20);
}

bool make_dir(const std::string& path) {
  return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

bool write_file(const std::string& path, const char* data, size_t n) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, n, f) == n;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') return usage();
  std::string root = argv[1];
  Options o;
  for (int i = 2; i < argc; i++) {
    std::string a = argv[i];
    if (i + 1 >= argc) return usage();
    const char* v = argv[++i];
    if (a == "--files") {
      o.files = std::atol(v);
    } else if (a == "--dirs") {
      o.dirs = std::atol(v);
    } else if (a == "--depth") {
      o.depth = std::atoi(v);
    } else if (a == "--size") {
      if (std::strcmp(v, "mixed") == 0) {
        o.mix = Options::Mix::mixed;
      } else if (std::strcmp(v, "home") == 0) {
        o.mix = Options::Mix::home;
      } else if (std::sscanf(v, "%ld-%ld", &o.min_size, &o.max_size) != 2) {
        return usage();
      }
    } else if (a == "--copies") {
      o.copies_pct = std::atol(v);
    } else if (a == "--seed") {
      o.seed = std::strtoull(v, nullptr, 10);
    } else {
      return usage();
    }
  }
  if (o.files < 0 || o.dirs < 1 || o.depth < 1 || o.depth > 8 || o.min_size < 0 ||
      o.max_size < o.min_size || o.copies_pct < 0 || o.copies_pct > 50)
    return usage();

  // Fan-out per level: the smallest f with f^depth >= dirs.
  long fan = 1;
  while (std::pow(static_cast<double>(fan), o.depth) < static_cast<double>(o.dirs)) fan++;
  if (fan > 1000) return usage();  // names are D000..D999

  std::vector<std::string> leaves;
  leaves.reserve(static_cast<size_t>(o.dirs));
  if (!make_dir(root)) {
    std::perror(root.c_str());
    return 1;
  }
  for (long d = 0; d < o.dirs; d++) {
    // Leaf d in mixed radix, most significant level first.
    std::vector<long> digit(static_cast<size_t>(o.depth));
    long rest = d;
    for (int k = o.depth - 1; k >= 0; k--) {
      digit[static_cast<size_t>(k)] = rest % fan;
      rest /= fan;
    }
    std::string path = root;
    for (int k = 0; k < o.depth; k++) {
      char dn[16];
      std::snprintf(dn, sizeof dn, "/D%03ld", digit[static_cast<size_t>(k)]);
      path += dn;
      if (!make_dir(path)) {
        std::perror(path.c_str());
        return 1;
      }
    }
    leaves.push_back(path);
  }

  std::mt19937_64 gen(o.seed);

  // Which files are copies, and of what: the copies are spread at random
  // over the tree, the first half one per original (pairs), the second
  // half two per original (triples).
  const long n = o.files;
  long copies = n * o.copies_pct / 100;
  std::vector<long> order(static_cast<size_t>(n));
  for (long i = 0; i < n; i++) order[static_cast<size_t>(i)] = i;
  for (long i = n - 1; i > 0; i--) {  // Fisher-Yates with the raw generator
    long j = static_cast<long>(gen() % static_cast<uint64_t>(i + 1));
    std::swap(order[static_cast<size_t>(i)], order[static_cast<size_t>(j)]);
  }
  std::vector<long> source(static_cast<size_t>(n), -1);  // -1: an original
  long pair_copies = copies / 2;
  long next_original = copies;  // order[copies..] are originals
  for (long c = 0; c < pair_copies && next_original < n; c++)
    source[static_cast<size_t>(order[static_cast<size_t>(c)])] = order[static_cast<size_t>(next_original++)];
  for (long c = pair_copies; c + 1 < copies && next_original < n; c += 2) {
    long orig = order[static_cast<size_t>(next_original++)];
    source[static_cast<size_t>(order[static_cast<size_t>(c)])] = orig;
    source[static_cast<size_t>(order[static_cast<size_t>(c + 1)])] = orig;
  }

  auto path_of = [&](long i) {
    char fn[32];
    std::snprintf(fn, sizeof fn, "/F%07ld.DAT", i);
    return leaves[static_cast<size_t>(i * o.dirs / (n > 0 ? n : 1))] + fn;
  };

  // A copy is written from its original's seed, so it needs no read back.
  std::vector<uint64_t> sizes(static_cast<size_t>(n), 0);
  std::vector<uint64_t> seeds(static_cast<size_t>(n), 0);
  for (long i = 0; i < n; i++) {
    sizes[static_cast<size_t>(i)] = file_size(gen, o);
    seeds[static_cast<size_t>(i)] = gen();
  }
  std::vector<char> buf;
  auto fill = [&](long i) {
    uint64_t size = sizes[static_cast<size_t>(i)];
    buf.resize(static_cast<size_t>(size));
    std::mt19937_64 content(seeds[static_cast<size_t>(i)]);
    size_t k = 0;
    for (; k + 8 <= buf.size(); k += 8) {
      uint64_t w = content();
      std::memcpy(&buf[k], &w, 8);
    }
    uint64_t w = content();
    if (k < buf.size()) std::memcpy(&buf[k], &w, buf.size() - k);
  };
  for (long i = 0; i < n; i++) {
    long src = source[static_cast<size_t>(i)];
    fill(src < 0 ? i : src);
    std::string path = path_of(i);
    if (!write_file(path, buf.data(), buf.size())) {
      std::perror(path.c_str());
      return 1;
    }
  }
  return 0;
}
