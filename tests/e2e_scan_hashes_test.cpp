// End to end: Scan with a catalogue that keeps hashes.  A file forged to
// keep its size, CRC-32 and time passes a Scan of CRC-32 alone; one whose
// catalogue keeps hashes catches it, with or without /c.  The hashes are
// checked against sha256sum, and stay through saves, compaction and the
// names section.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support.h"

namespace {

const std::string kRunHeader = "\n\n-----------------------------------------------  <now>\n\n\n";
const std::string kZeros =
    "\n0 changed, 0 deleted, 0 new file(s)\n0 changed, 0 deleted, 0 new dir(s)\n";
const std::string kOneChanged =
    "\n1 changed, 0 deleted, 0 new file(s)\n0 changed, 0 deleted, 0 new dir(s)\n";

std::string sha256sum(const std::string& path) { return sha256sum_of_file(path); }

// 64 bytes the forgery patches at offset 8.
const std::string kOriginal = "The quick brown fox jumps over the lazy dog, twice over: 0123456";

class ScanHashes : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!installed("sha256sum")) GTEST_SKIP() << "sha256sum is not installed";
    t.file("A.TXT", kOriginal);
    t.file("B.TXT", "hello");
    t.dir("SUB");
    t.file("SUB/C.TXT", "abc");
    t.stamp();
  }
  RunResult scan(std::vector<std::string> more = {}) {
    std::vector<std::string> a = {"/ms", "/s", "/fc" + store.dos + "CAT.CRC"};
    a.insert(a.end(), more.begin(), more.end());
    return run_talven(a, t.host);
  }
  // A.TXT with other bytes of the same size and CRC-32, and its time.
  void forge() {
    const std::string forged = crc_collision(kOriginal, 8);
    ASSERT_EQ(forged.size(), kOriginal.size());
    ASSERT_NE(forged, kOriginal);
    ASSERT_EQ(crc32_of(forged), crc32_of(kOriginal));
    t.file("A.TXT", forged);
    t.stamp();
  }
  // The forged file's report: its one line, the hashes.
  std::string forged_report(const std::string& was) {
    return expand("# {T}A.TXT\n    SHA256  " + was + " -> " + sha256sum(t.path("A.TXT")) + "\n\n", t);
  }
  // Each file's hash of Test mode's JSON Lines, by host path ("" where
  // an entry has none).
  std::map<std::string, std::string> stored_hashes() {
    RunResult r = run_talven({"/mt", "/oj", "/fc" + store.dos + "CAT.CRC"}, t.host);
    std::map<std::string, std::string> out;
    size_t at = 0;
    for (size_t nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1) {
      const nlohmann::json j = nlohmann::json::parse(r.out.substr(at, nl - at));
      if (j["type"] != "entry" || j["dir"] == true) continue;
      std::string path = j.value("path", j["dos"].get<std::string>());
      if (on_windows() && path.compare(0, 2, "Z:") == 0) {
        path.erase(0, 2);
        std::replace(path.begin(), path.end(), '\\', '/');
      }
      out[path] = j.value("sha256", "");
    }
    return out;
  }
  // Every file has the hash sha256sum gives, or none where `none`.
  void expect_hashes(const std::vector<std::string>& none = {}) {
    const auto got = stored_hashes();
    for (const char* rel : {"A.TXT", "B.TXT", "SUB/C.TXT"}) {
      SCOPED_TRACE(rel);
      if (!t.exists(rel)) continue;
      auto it = got.find(t.path(rel));
      ASSERT_NE(it, got.end());
      const bool without = std::find(none.begin(), none.end(), rel) != none.end();
      EXPECT_EQ(it->second, without ? "" : sha256sum(t.path(rel)));
    }
  }
  TempTree t, store;
};

// Without hashes the forgery passes unseen: that is the fault they close.
TEST_F(ScanHashes, ForgeryPassesACatalogueWithoutHashes) {
  scan();
  forge();
  RunResult r = scan();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(mask(r.out), kRunHeader + kZeros);
}

// A catalogue made with /c, or given hashes by a later /c (which alone
// reports nothing), catches the forgery at every later Scan, with or
// without /c; the Scan after it finds nothing, the new hash stored.
TEST_F(ScanHashes, ForgeryIsCaughtWithOrWithoutTheSwitch) {
  struct Case {
    const char* what;
    bool first_c, added_c, caught_c;
  } cases[] = {
      {"made with /c, caught with /c", true, false, true},
      {"made with /c, caught without", true, false, false},
      {"/c added later, caught without", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(store.path("CAT.CRC").c_str());
    t.file("A.TXT", kOriginal);
    t.stamp();
    const std::string was = sha256sum(t.path("A.TXT"));
    RunResult r = scan(c.first_c ? std::vector<std::string>{"/c"} : std::vector<std::string>{});
    ASSERT_EQ(r.status, 0) << r.err;
    if (c.added_c) {
      const std::string plain = store.read("CAT.CRC");
      r = scan({"/c"});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(mask(r.out), kRunHeader + kZeros);
      EXPECT_NE(r.err.find("\xFE Saved "), std::string::npos);
      // The design's bytes stay first; the hashes follow them.
      EXPECT_EQ(store.read("CAT.CRC").substr(0, plain.size()), plain);
    }
    expect_hashes();
    forge();
    r = scan(c.caught_c ? std::vector<std::string>{"/c"} : std::vector<std::string>{});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(mask(r.out), kRunHeader + forged_report(was) + kOneChanged);
    expect_hashes();
    r = scan();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(mask(r.out), kRunHeader + kZeros);
  }
}

// A file whose CRC-32 changed too reports both lines, in the report, the
// log and the JSON Lines.
TEST_F(ScanHashes, ChangedCrcReportsBothLines) {
  scan({"/c"});
  const std::string was = sha256sum(t.path("B.TXT"));
  t.file("B.TXT", "world");
  t.stamp();
  const std::string now = sha256sum(t.path("B.TXT"));
  const std::string lines = expand("# {T}B.TXT\n    CRC   3610A686    -> 3A771143\n    SHA256  " +
                                       was + " -> " + now + "\n\n",
                                   t);
  const std::string log = store.dos + "RUN.LOG";
  RunResult r = scan({"/r", "/fl" + log});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(text_file(store.read("RUN.LOG")).find(lines + kOneChanged), std::string::npos);
  r = scan({"/r", "/oj"});
  EXPECT_EQ(r.status, 3);
  const nlohmann::json j = nlohmann::json::parse(r.out.substr(0, r.out.find('\n')));
  EXPECT_EQ(j["type"], "changed");
  EXPECT_EQ(j["crc"], nlohmann::json({"3610A686", "3A771143"}));
  EXPECT_EQ(j["sha256"], nlohmann::json({was, now}));
  r = scan();
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(mask(r.out), kRunHeader + lines + kOneChanged);
  r = scan();
  EXPECT_EQ(mask(r.out), kRunHeader + kZeros);
}

// New files get their hash; a grown file its new one; a file that
// cannot be read has none, and gets one, unreported, once it can be.
TEST_F(ScanHashes, NewGrownAndUnreadableFiles) {
  scan({"/c"});
  t.file("SUB/NEW.TXT", "new");
  t.file("A.TXT", kOriginal + "!");
  t.stamp();
  RunResult r = scan();
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(mask(r.out), expand(kRunHeader + "# {T}A.TXT\n    Size  65 (+1) byte(s)\n\n" +
                                    "+ File {T}SUB\\NEW.TXT\n" +
                                    "\n1 changed, 0 deleted, 1 new file(s)\n"
                                    "0 changed, 0 deleted, 0 new dir(s)\n",
                                t));
  expect_hashes();
  auto got = stored_hashes();
  EXPECT_EQ(got[t.path("SUB/NEW.TXT")], sha256sum(t.path("SUB/NEW.TXT")));
  if (!can_make_unreadable()) return;
  t.file("LOCKED.TXT", "locked");
  chmod(t.path("LOCKED.TXT").c_str(), 0200);
  t.stamp();
  r = scan();
  EXPECT_NE(r.out.find(expand("+ File {T}LOCKED.TXT\n", t)), std::string::npos);
  EXPECT_EQ(stored_hashes()[t.path("LOCKED.TXT")], "");
  chmod(t.path("LOCKED.TXT").c_str(), 0644);
  r = scan();
  EXPECT_EQ(mask(r.out), expand(kRunHeader + "# {T}LOCKED.TXT\n    CRC   00000000    -> " +
                                    hex8(crc32_of("locked")) + "\n\n" + kOneChanged,
                                t));
  EXPECT_EQ(stored_hashes()[t.path("LOCKED.TXT")], sha256sum(t.path("LOCKED.TXT")));
}

// Host names (the names section) and compaction keep every hash: after
// deletions moved records into holes, each file still has its own.
TEST_F(ScanHashes, HashesStayThroughCompactionAndHostNames) {
  t.file("SUB/lower case.txt", "one");
  t.file("SUB/Another Long Name.dat", "two");
  for (int i = 0; i < 6; i++) t.file("F" + std::to_string(i) + ".TXT", std::string(i + 1, 'f'));
  t.stamp();
  scan({"/c"});
  for (int i : {0, 2, 3}) std::remove(t.path("F" + std::to_string(i) + ".TXT").c_str());
  RunResult r = scan();
  EXPECT_EQ(r.status, 3);
  auto got = stored_hashes();
  EXPECT_EQ(got.size(), 3u + 2u + 3u);
  for (const auto& [path, hash] : got) EXPECT_EQ(hash, sha256sum(path)) << path;
  forge();
  r = scan();
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.out.find("    SHA256  "), std::string::npos);
}

// A catalogue rebuilt for another start path (answered Yes) keeps hashes
// as the old one did, without /c.
TEST_F(ScanHashes, RebuildForAnotherStartPathKeepsHashes) {
  std::vector<std::string> a = {"/ms", "/s", "/c", "/fc" + store.dos + "CAT.CRC", t.dos + "SUB"};
  ASSERT_EQ(run_talven(a, t.host).status, 0);
  RunResult r = scan({"/y"});
  EXPECT_EQ(r.status, 0) << r.err;
  expect_hashes();
  forge();
  r = scan();
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.out.find(expand("# {T}A.TXT\n    SHA256  ", t)), std::string::npos);
}

}  // namespace
