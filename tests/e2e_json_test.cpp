// End to end: JSON Lines (/oj) in every mode, parsed back and compared
// with the files themselves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "support.h"

namespace {

using nlohmann::json;

// Every line of standard output is one JSON object.
std::vector<json> lines_of(const std::string& out) {
  std::vector<json> v;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    EXPECT_NE(end, std::string::npos) << "a last line without its line feed";
    // EXPECT only records the failure, so the loop must end here: npos + 1 wraps to 0, and the
    // same output would be read again without end.
    if (end == std::string::npos) break;
    // parse throws on text that is not JSON, an empty line included, which fails the test.
    v.push_back(json::parse(out.substr(at, end - at)));
    at = end + 1;
  }
  return v;
}

// The host path an object names: "path", or rebuilt from "path_hex"
// where the name is no UTF-8.
std::string path_of(const json& j) {
  if (j.contains("path_hex")) {
    std::string hex = j["path_hex"], bytes;
    // Two hex digits make one byte, so "FF" becomes the single byte 255.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
  }
  return j.value("path", std::string());
}

std::string hex8(uint32_t v) {
  char b[9];
  std::snprintf(b, sizeof b, "%08X", v);
  return b;
}

class Json : public ::testing::Test {
 protected:
  std::string cat() const { return store.dos + "CAT.CRC"; }
  // Wine's drive Z: is the Unix root, so /tmp/x/a.txt is expected there as Z:\tmp\x\a.txt.
  std::string host(const std::string& rel) const {
    std::string h = t.host + "/" + rel;
    if (!on_windows()) return h;
    std::replace(h.begin(), h.end(), '/', '\\');
    return "Z:" + h;
  }
  TempTree t, store;
};

// Names with quotes, backslashes, control characters, non-ASCII and
// bytes that are no UTF-8: every entry comes back with its path, size and
// checksum, in Info and in Test mode.
TEST_F(Json, EntriesOfInfoAndTestModeRoundTrip) {
  SKIP_ON_WINDOWS("such names do not exist on Windows");
  // The literal of the name with FF is split in two, because a hex escape takes in all hex digits
  // that follow and would swallow the b of "byte".
  const std::map<std::string, std::string> files = {
      {"quote\".txt", "q"},
      {"back\\slash.txt", "bs"},
      {"tab\there.txt", "tab"},
      {"caf\xC3\xA9 menu.pdf", "menu"},
      {"bad\xFF" "byte.txt", "invalid"},
      {"Sub Dir/\xD0\x9F\xD1\x80\xD0\xB8.txt", "cyrillic"},
      {"PLAIN.TXT", ""},
  };
  t.dir("Sub Dir");
  for (const auto& f : files) t.file(f.first, f.second);
  t.stamp();
  // The same check serves both modes, so Test mode must give back from the catalogue what Info
  // read from the disk. An ASSERT in here leaves only the lambda, and the test goes on to the next
  // mode.
  auto check = [&](const std::vector<json>& v, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_FALSE(v.empty());
    std::map<std::string, json> by_path;
    // Stops one short, as the last object is the total and has none of these fields.
    for (size_t i = 0; i + 1 < v.size(); i++) {
      EXPECT_EQ(v[i]["type"], "entry");
      EXPECT_TRUE(v[i].contains("dos"));
      EXPECT_EQ(v[i]["mtime"], "2001-01-09T09:05:08");
      by_path[path_of(v[i])] = v[i];
    }
    for (const auto& f : files) {
      const std::string p = t.path(f.first);
      // Looked up with count first, since operator[] would insert a null entry for a missing path.
      ASSERT_EQ(by_path.count(p), 1u) << p;
      const json& j = by_path[p];
      EXPECT_EQ(j["dir"], false);
      EXPECT_EQ(j["size"], f.second.size());
      EXPECT_EQ(j["crc"], hex8(crc32_of(f.second)));
      EXPECT_EQ(j["attr"], "A----");
    }
    ASSERT_EQ(by_path.count(t.path("Sub Dir")), 1u);
    EXPECT_EQ(by_path[t.path("Sub Dir")]["dir"], true);
    EXPECT_FALSE(by_path[t.path("Sub Dir")].contains("crc"));
    EXPECT_EQ(by_path[t.path("PLAIN.TXT")]["dos"], t.dos + "PLAIN.TXT");
    // 1 + 2 + 3 + 4 + 7 + 8 + 0 = 25 bytes; the 2 directories are Sub Dir and the start directory.
    EXPECT_EQ(v.back(), json({{"type", "total"}, {"files", 7}, {"dirs", 2}, {"bytes", 25}}));
  };
  RunResult r = run_talven({"/s", "/oj"}, t.host);
  EXPECT_EQ(r.status, 0) << r.err;
  check(lines_of(r.out), "Info");
  ASSERT_EQ(run_talven({"/ms", "/s", "/fc" + cat()}, t.host).status, 0);
  r = run_talven({"/mt", "/oj", "/fc" + cat()}, t.host);
  EXPECT_EQ(r.status, 0) << r.err;
  check(lines_of(r.out), "Test mode");
}

// Scan: one object per change, the summary last, nothing else on
// standard output; the text report still goes to the log.
TEST_F(Json, ScanChangesAndSummary) {
  t.file("keep.txt", "same");
  t.file("grow.txt", "small");
  t.file("gone.txt", "bye");
  t.file("touch.txt", "t");
  t.stamp();
  RunResult r = run_talven({"/ms", "/oj", "/fc" + cat()}, t.host);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(lines_of(r.out),
            std::vector<json>({{{"type", "summary"}, {"changed_files", 0}, {"deleted_files", 0},
                                {"new_files", 0}, {"changed_dirs", 0}, {"deleted_dirs", 0},
                                {"new_dirs", 0}, {"created", true}}}));
  t.file("grow.txt", "larger now");
  std::remove(t.path("gone.txt").c_str());
  t.file("new.txt", "n");
  // Brings the times back to the first stamp, so that grow.txt differs by size alone, 5 to 10
  // bytes; touch.txt is then set a day and an hour later and differs by time alone.
  t.stamp();
  t.stamp(kStamp + 86400 + 3600, "touch.txt");
  r = run_talven({"/ms", "/oj", "/fl" + store.dos + "SCAN.LOG", "/fc" + cat()}, t.host);
  EXPECT_EQ(r.status, 3) << r.err;
  std::vector<json> v = lines_of(r.out);
  auto place = [&](const std::string& name, const std::string& dos) {
    return json({{"path", host(name)}, {"dos", t.dos + dos}});
  };
  // The objects are expected in the order changed, new, deleted, summary; a pair of values has the
  // old one first.
  json grow = {{"type", "changed"}};
  grow.update(place("grow.txt", "GROW.TXT"));
  grow["dir"] = false;
  grow["size"] = {5, 10};
  json touch = {{"type", "changed"}};
  touch.update(place("touch.txt", "TOUCH.TXT"));
  touch["dir"] = false;
  touch["mtime"] = {"2001-01-09T09:05:08", "2001-01-10T10:05:08"};
  json fresh = {{"type", "new"}};
  fresh.update(place("new.txt", "NEW.TXT"));
  fresh["dir"] = false;
  json gone = {{"type", "deleted"}};
  gone.update(place("gone.txt", "GONE.TXT"));
  gone["dir"] = false;
  json summary = {{"type", "summary"}, {"changed_files", 2}, {"deleted_files", 1}, {"new_files", 1},
                  {"changed_dirs", 0},  {"deleted_dirs", 0},  {"new_dirs", 0},   {"created", false}};
  EXPECT_EQ(v, std::vector<json>({grow, touch, fresh, gone, summary}));
  EXPECT_NE(text_file(store.read("SCAN.LOG")).find("# " + t.dos + "GROW.TXT\n"), std::string::npos);
  // A catalogue without host names: a deleted entry has its DOS path only.
  std::string bytes = store.read("CAT.CRC");
  // Four files are left, gone.txt being out and new.txt in, so the records end 4 * 26 = 104 bytes
  // after the 23 fixed bytes and the start path. The host names come after that point and are cut
  // off by writing only this many bytes.
  size_t records = 23 + t.dos.size() + 26 * 4;
  ASSERT_GT(bytes.size(), records);
  {
    FILE* f = std::fopen(store.path("CAT.CRC").c_str(), "wb");
    std::fwrite(bytes.data(), 1, records, f);
    std::fclose(f);
  }
  std::remove(t.path("keep.txt").c_str());
  t.stamp();
  // Sets touch.txt back to the time the catalogue holds, which the line above has undone;
  // otherwise it would be reported as a change and v would hold three objects.
  t.stamp(kStamp + 86400 + 3600, "touch.txt");
  r = run_talven({"/ms", "/oj", "/fc" + cat()}, t.host);
  v = lines_of(r.out);
  ASSERT_EQ(v.size(), 2u) << r.out;
  EXPECT_EQ(v[0], json({{"type", "deleted"}, {"dos", t.dos + "KEEP.TXT"}, {"dir", false}}));
}

TEST_F(Json, DuplicateGroups) {
  t.dir("B");
  t.file("a copy.txt", "twins");
  t.file("B/other.txt", "twins");
  t.file("single.txt", "one");
  t.stamp();
  RunResult r = run_talven({"/md", "/s", "/oj"}, t.host);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string alias = "AC" + hash4("a copy.txt") + "~1.TXT";
  std::vector<json> v = lines_of(r.out);
  ASSERT_EQ(v.size(), 2u) << r.out;
  EXPECT_EQ(v[0]["type"], "group");
  EXPECT_EQ(v[0]["size"], 5);
  EXPECT_EQ(v[0]["crc"], hex8(crc32_of("twins")));
  ASSERT_EQ(v[0]["members"].size(), 2u);
  EXPECT_EQ(v[0]["members"][0]["path"], host("a copy.txt"));
  EXPECT_EQ(v[0]["members"][1], json({{"path", host("B/other.txt")}, {"dos", t.dos + "B\\OTHER.TXT"}}));
  // The alias built with the hash is expected only off Windows; there the first member is checked
  // by its path alone.
  if (!on_windows()) {
    EXPECT_EQ(v[0]["members"][0]["dos"], t.dos + alias);
  }
  // Two members of 5 bytes, one of them superfluous, give a loss of 5; single.txt forms no group.
  EXPECT_EQ(v[1], json({{"type", "summary"}, {"duplicates", 2}, {"loss", 5}}));
}

}  // namespace
