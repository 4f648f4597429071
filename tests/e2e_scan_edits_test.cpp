// End to end: Scan over random edits of a tree between runs.  Whatever
// the edits (renames by case, names whose aliases collide, a file where a
// directory was and the other way round, deletions) and whatever mask the
// Scan between them was given, with or without /u, the catalogue it saves
// must load again, and two Scans without a mask must bring it back to the
// tree: the second finds nothing.  The same holds for a catalogue that
// keeps hashes (made under /c, given /c or not later).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <random>

#include "support.h"

namespace fs = std::filesystem;

namespace {

// The parameter is the seed, plus kHashed for the runs under /c.
const int kHashed = 1000;

class ScanEdits : public ::testing::TestWithParam<int> {
 protected:
  int seed() const { return GetParam() % kHashed; }
  bool hashes() const { return GetParam() >= kHashed; }
  void SetUp() override {
    gen_.seed(static_cast<uint32_t>(seed()) * 7919u + 1);
    // Host names whose aliases share their first six characters: adding
    // one may move another's alias (a name that sorts first takes ~1).
    colliding_ = names_sharing_hash(5, 0x4568);
  }

  std::string pick_name() {
    static const char* const plain[] = {"A.TXT", "b.txt", "Photos", "photos", "my document.docx",
                                        "README", "sub", "SUB", "x.y.z", "Long Folder Name"};
    if (gen_() % 3 == 0) return colliding_[gen_() % colliding_.size()];
    return plain[gen_() % (sizeof plain / sizeof plain[0])];
  }

  std::string contents() { return std::string(gen_() % 40, static_cast<char>('a' + gen_() % 26)); }

  // Every entry below the root, links not followed.
  std::vector<fs::path> entries() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(t_.host, ec); !ec && it != fs::end(it);
         it.increment(ec))
      out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path some_dir() {
    std::vector<fs::path> dirs = {fs::path(t_.host)};
    const long depth = std::count(t_.host.begin(), t_.host.end(), '/');
    for (const fs::path& p : entries()) {
      const std::string s = p.string();
      if (fs::is_directory(fs::symlink_status(p)) && std::count(s.begin(), s.end(), '/') < depth + 3)
        dirs.push_back(p);
    }
    return dirs[gen_() % dirs.size()];
  }

  // Whether `name` may be made in `dir`: nothing there has it, nor (for
  // the Windows build, whose host compares names without case) a name
  // that differs in case only.
  static bool free_name(const fs::path& dir, const std::string& name) {
    if (fs::exists(fs::symlink_status(dir / name))) return false;
    if (!on_windows()) return true;
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::end(it); it.increment(ec)) {
      std::string a = it->path().filename().string(), b = name;
      if (a.size() == b.size() &&
          std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
            return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
          }))
        return false;
    }
    return true;
  }

  static void write(const fs::path& p, const std::string& s) {
    FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) return;
    std::fwrite(s.data(), 1, s.size(), f);
    std::fclose(f);
  }

  // One random change of the tree.
  void edit() {
    std::error_code ec;
    std::vector<fs::path> all = entries();
    const fs::path some = all.empty() ? fs::path(t_.host) : all[gen_() % all.size()];
    const bool is_dir = fs::is_directory(fs::symlink_status(some));
    switch (gen_() % 7) {
      case 0:
      case 1: {  // a new file
        fs::path d = some_dir();
        std::string name = pick_name();
        if (free_name(d, name)) write(d / name, contents());
        break;
      }
      case 2: {  // a new directory with a file in it
        fs::path d = some_dir();
        std::string name = pick_name();
        if (free_name(d, name) && fs::create_directory(d / name, ec))
          write(d / name / pick_name(), contents());
        break;
      }
      case 3:  // gone
        if (!all.empty()) fs::remove_all(some, ec);
        break;
      case 4: {  // renamed by case only
        if (all.empty() || on_windows()) break;
        std::string name = some.filename().string();
        for (char& c : name)
          c = std::isupper(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c))
                                                           : static_cast<char>(std::toupper(c));
        fs::path to = some.parent_path() / name;
        if (!fs::exists(fs::symlink_status(to))) fs::rename(some, to, ec);
        break;
      }
      case 5:  // another kind under the same name
        if (all.empty()) break;
        fs::remove_all(some, ec);
        if (is_dir) {
          if (!on_windows() && gen_() % 2) {
            write(t_.host + ".target", "t");
            fs::create_symlink(t_.host + ".target", some, ec);  // a link to a file
          } else {
            write(some, contents());
          }
        } else if (fs::create_directory(some, ec)) {
          write(some / pick_name(), contents());
        }
        break;
      default:  // other contents
        if (!is_dir) write(some, contents() + "!");
        break;
    }
  }

  // A Scan with a random mask (or none), with or without /u and /s.
  RunResult masked_scan() {
    static const char* const dos_masks[] = {"*.*", "*.TXT", "AB????~1", "AB*", "P*.*", "*"};
    static const char* const host_masks[] = {"ab1000*", "ab10001*", "*.txt", "photo?", "P*", "*"};
    std::vector<std::string> a = {"/ms", "/fc" + cat()};
    if (gen_() % 4) a.push_back("/s");
    if (hashes() && gen_() % 2) a.push_back("/c");
    const bool host = !on_windows() && gen_() % 2;
    if (host) {
      a.push_back("/u");
      a.push_back(t_.host + "/" + host_masks[gen_() % 6]);
    } else {
      if (gen_() % 3 == 0) a.push_back("/u");
      a.push_back(t_.dos + dos_masks[gen_() % 6]);
    }
    last_ = a;
    return run_talven(a, store_.host);
  }

  RunResult plain_scan(bool c = false) {
    last_ = {"/ms", "/s", "/fc" + cat(), t_.dos};
    if (c) last_.push_back("/c");
    return run_talven(last_, store_.host);
  }

  std::string cat() const { return store_.dos + "CAT.CRC"; }

  std::string what(const RunResult& r) const {
    std::string args;
    for (const std::string& s : last_) args += " '" + s + "'";
    return "seed " + std::to_string(seed()) + ", after" + args + "\n" + r.out + r.err;
  }

  static size_t count_of(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
    return n;
  }

  static bool damaged(const RunResult& r) {
    for (const char* bad : {"Damaged", "destroed", "Scan stopped"})
      if (r.out.find(bad) != std::string::npos || r.err.find(bad) != std::string::npos) return true;
    return false;
  }

  std::mt19937 gen_;
  std::vector<std::string> colliding_;
  std::vector<std::string> last_;
  TempTree t_, store_;
};

TEST_P(ScanEdits, TheCatalogueAlwaysLoadsAndComesBackToTheTree) {
  // Each run under Wine takes a tenth of a second or more.
  if (on_windows() && seed() >= (hashes() ? 4 : 12)) GTEST_SKIP() << "a few seeds suffice on Windows";
  for (int i = 0; i < 8; i++) edit();
  RunResult r = plain_scan(hashes());
  ASSERT_EQ(r.status, 0) << what(r);
  const int rounds = on_windows() ? 2 : 6;
  for (int round = 0; round < rounds; round++) {
    for (int scans = 1 + gen_() % 2; scans > 0; scans--) {
      for (int i = 1 + gen_() % 4; i > 0; i--) edit();
      r = masked_scan();
      ASSERT_TRUE(r.status == 0 || r.status == 3) << what(r);
      ASSERT_FALSE(damaged(r)) << what(r);
    }
    r = plain_scan();
    ASSERT_TRUE(r.status == 0 || r.status == 3) << what(r);
    ASSERT_FALSE(damaged(r)) << what(r);
    r = plain_scan();
    ASSERT_EQ(r.status, 0) << what(r);
    EXPECT_NE(r.out.find("\n0 changed, 0 deleted, 0 new file(s)\n0 changed, 0 deleted, 0 new dir(s)\n"),
              std::string::npos)
        << what(r);
    r = run_talven({"/mt", "/fc" + cat()}, store_.host);
    ASSERT_EQ(r.status, 0) << what(r);
    if (hashes()) {
      // Every Scan kept the hashes: each file of the tree has one.
      r = run_talven({"/mt", "/oj", "/fc" + cat()}, store_.host);
      ASSERT_EQ(r.status, 0) << what(r);
      EXPECT_EQ(count_of(r.out, "\"kind\":\"file\""), count_of(r.out, "\"sha256\":")) << what(r);
    }
  }
  std::error_code ec;
  fs::remove(t_.host + ".target", ec);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ScanEdits, ::testing::Range(0, 48));
INSTANTIATE_TEST_SUITE_P(HashSeeds, ScanEdits, ::testing::Range(kHashed, kHashed + 16));

}  // namespace
