// End to end: JSON Lines (/oj) in every mode, parsed back and compared
// with the files themselves.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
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

// Entries without contents have no crc, and a file that could not be
// read none either, but the reason; every entry says what it is.
TEST_F(Json, KindsAndEntriesWithoutChecksum) {
  SKIP_ON_WINDOWS("FIFOs, sockets, devices and unreadable files are POSIX things here");
  t.file("plain.txt", "plain");
  t.file("empty.txt", "");
  t.dir("sub");
  mkfifo(t.path("pipe").c_str(), 0644);
  ASSERT_EQ(symlink("/dev/null", t.path("null").c_str()), 0);  // a link counts as its target
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", t.path("sock").c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const bool locked = can_make_unreadable();
  if (locked) {
    t.file("locked.txt", "locked");
    chmod(t.path("locked.txt").c_str(), 0);
  }
  t.stamp();
  struct Want {
    const char* name;
    const char* kind;
    const char* crc;    // "" for none
    const char* error;  // "" for none
  } wants[] = {
      {"plain.txt", "file", "", ""},
      {"empty.txt", "file", "00000000", ""},
      {"sub", "dir", "", ""},
      {"pipe", "fifo", "", ""},
      {"null", "device", "", ""},
      {"sock", "other", "", ""},
      {"locked.txt", "file", "", "cannot be read: Permission denied"},
  };
  RunResult r = run_talven({"/oj"}, t.host);
  close(sock);
  std::map<std::string, json> by_path;
  for (const json& j : lines_of(r.out)) by_path[path_of(j)] = j;
  for (const Want& w : wants) {
    SCOPED_TRACE(w.name);
    if (!locked && std::string(w.name) == "locked.txt") continue;
    ASSERT_EQ(by_path.count(t.path(w.name)), 1u) << r.out;
    const json& j = by_path[t.path(w.name)];
    EXPECT_EQ(j["kind"], w.kind);
    EXPECT_EQ(j["dir"], std::string(w.kind) == "dir");
    if (std::string(w.name) == "plain.txt") EXPECT_EQ(j["crc"], hex8(crc32_of("plain")));
    else if (*w.crc) EXPECT_EQ(j["crc"], w.crc);
    else EXPECT_FALSE(j.contains("crc")) << j;
    if (*w.error) EXPECT_EQ(j["error"], w.error);
    else EXPECT_FALSE(j.contains("error")) << j;
  }
  // The unreadable file is an error of the run: no total says it did its
  // job.
  EXPECT_EQ(r.status, locked ? 1 : 0);
  EXPECT_EQ(by_path.count(""), locked ? 0u : 1u) << r.out;

  // A catalogue keeps an entry without contents without saying which
  // kind it is: Test mode calls it "other", with no crc.
  std::remove(t.path("locked.txt").c_str());
  ASSERT_EQ(run_talven({"/ms", "/fc" + cat()}, t.host).status, 0);
  r = run_talven({"/mt", "/oj", "/fc" + cat()}, t.host);
  EXPECT_EQ(r.status, 0) << r.err;
  by_path.clear();
  for (const json& j : lines_of(r.out)) by_path[path_of(j)] = j;
  for (const char* name : {"pipe", "null", "sock"}) {
    ASSERT_EQ(by_path.count(t.path(name)), 1u) << name << r.out;
    EXPECT_EQ(by_path[t.path(name)]["kind"], "other") << name;
    EXPECT_FALSE(by_path[t.path(name)].contains("crc")) << name;
  }
  EXPECT_EQ(by_path[t.path("plain.txt")]["kind"], "file");
  EXPECT_EQ(by_path[t.path("sub")]["kind"], "dir");
  EXPECT_EQ(by_path[t.path("empty.txt")]["crc"], "00000000");
}

// With /oj and /ov standard output holds the data alone: the messages
// the program writes there otherwise go to standard error, and a run that
// failed ends without the object that closes a complete one.
TEST_F(Json, MessagesGoToStandardErrorAndAFailedRunHasNoTotal) {
  t.file("a.txt", "alpha");
  t.file("LIST.SFV", "a.txt " + hex8(crc32_of("alpha")) + "\nnot an SFV line\n");
  t.file("DAMAGED.CRC", "VOK CRC Ver. 1.05a \nC:\\DATA\\\n\x05");
  const bool locked = !on_windows() && can_make_unreadable();
  if (locked) {
    t.file("locked.txt", "locked");
    chmod(t.path("locked.txt").c_str(), 0);
    t.file("twin.txt", "twins!");  // of its size: the duplicate finder reads both
  }
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string err;  // a message standard error holds
    bool needs_locked;
  } cases[] = {
      {"Test mode, no catalogue", {"/mt", "/oj"}, "** Error: Cannot open file TALVEN.CRC\n", false},
      {"Test mode, no catalogue, SFV list", {"/mt", "/ov"}, "** Error: Cannot open file TALVEN.CRC\n", false},
      {"Test mode, a damaged catalogue", {"/mt", "/oj", "/fcDAMAGED.CRC"}, "** Error: ", false},
      {"check mode, a line that is none", {"/mc", "LIST.SFV", "/oj"}, "** Error: Not an SFV line: LIST.SFV, line 2\n",
       false},
      {"Info, a file that cannot be read", {"/oj"}, "** Error: Cannot read file " + t.dos + "LOCKED.TXT\n", true},
      {"duplicates, a file that cannot be read", {"/md", "/oj"}, "** Error: Cannot read file", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_locked && !locked) continue;
    RunResult r = run_talven(c.args, t.host);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
    if (std::find(c.args.begin(), c.args.end(), "/ov") != c.args.end()) {
      // The SFV list's comment line alone, which its readers pass over.
      EXPECT_EQ(r.out.rfind(";", 0), 0u) << r.out;
      EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
      continue;
    }
    for (const json& j : lines_of(r.out)) {
      EXPECT_NE(j["type"], "total") << j;
      EXPECT_NE(j["type"], "summary") << j;
    }
  }
}

// Check mode: one object per listed file, in the list's order, then the
// counts; the same verdicts as the text lines.
TEST_F(Json, CheckModeVerdicts) {
  t.file("a.rom", "alpha");
  t.file("b.rom", "bravo, changed");
  t.dir("disk 1");
  t.file("disk 1/caf\xC3\xA9.rom", "cafe");
  std::string list = "a.rom " + hex8(crc32_of("alpha")) + "\n" +
                     "b.rom " + hex8(crc32_of("bravo")) + "\n" +
                     "disk 1\\caf\xC3\xA9.rom " + hex8(crc32_of("cafe")) + "\n" +
                     "gone.rom 12345678\n" +
                     "disk 1 00000000\n";
  const bool posix = !on_windows();
  const bool locked = posix && can_make_unreadable();
  if (posix) {
    t.file("bad\xFF.rom", "invalid");
    list += "bad\xFF.rom " + hex8(crc32_of("invalid")) + "\n";
  }
  if (locked) {
    t.file("locked.rom", "locked");
    chmod(t.path("locked.rom").c_str(), 0);
    list += "locked.rom " + hex8(crc32_of("locked")) + "\n";
  }
  t.file("LIST.SFV", list);
  RunResult r = run_talven({"/mc", "LIST.SFV", "/oj"}, t.host);
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_EQ(r.err.find("** Error"), std::string::npos) << r.err;
  auto object = [&](const char* type, const std::string& name, const std::string& rel) {
    return json({{"type", type}, {"name", name}, {"path", host(rel)}});
  };
  std::vector<json> want;
  json o = object("ok", "a.rom", "a.rom");
  o["crc"] = o["expected"] = hex8(crc32_of("alpha"));
  want.push_back(o);
  o = object("failed", "b.rom", "b.rom");  // the checksums say why
  o["crc"] = hex8(crc32_of("bravo, changed"));
  o["expected"] = hex8(crc32_of("bravo"));
  want.push_back(o);
  o = object("ok", "disk 1\\caf\xC3\xA9.rom", "disk 1/caf\xC3\xA9.rom");
  o["crc"] = o["expected"] = hex8(crc32_of("cafe"));
  want.push_back(o);
  o = object("missing", "gone.rom", "gone.rom");
  o["expected"] = "12345678";
  want.push_back(o);
  o = object("failed", "disk 1", "disk 1");
  o["expected"] = "00000000";
  o["why"] = "not a file";
  want.push_back(o);
  if (posix) {
    // Bytes that are no UTF-8: the name and the path in hex beside them.
    o = json({{"type", "ok"}, {"name", "bad\xEF\xBF\xBD.rom"}, {"name_hex", "626164ff2e726f6d"}});
    std::string hex;
    for (unsigned char ch : host("bad\xFF.rom")) {
      char b[3];
      std::snprintf(b, sizeof b, "%02x", ch);
      hex += b;
    }
    o["path"] = host("bad\xEF\xBF\xBD.rom");
    o["path_hex"] = hex;
    o["crc"] = o["expected"] = hex8(crc32_of("invalid"));
    want.push_back(o);
  }
  if (locked) {
    o = object("failed", "locked.rom", "locked.rom");
    o["expected"] = hex8(crc32_of("locked"));
    o["why"] = "cannot be read: Permission denied";
    want.push_back(o);
  }
  const unsigned long failed = locked ? 3 : 2, ok = posix ? 3 : 2;
  want.push_back({{"type", "summary"}, {"files", want.size()}, {"ok", ok}, {"failed", failed}, {"missing", 1}});
  EXPECT_EQ(lines_of(r.out), want);
  // The text lines count the same.
  r = run_talven({"/mc", "LIST.SFV"}, t.host);
  EXPECT_NE(r.out.find(std::to_string(want.size() - 1) + " file(s): " + std::to_string(ok) + " OK, " +
                       std::to_string(failed) + " FAILED, 1 MISSING\n"),
            std::string::npos)
      << r.out;
}

// A sha256sum list's verdicts carry the hashes where check mode's carry
// CRCs: "sha256" computed, "expected" listed, 64 lower-case hex digits.
TEST_F(Json, CheckModeSha256Verdicts) {
  t.file("a.rom", "alpha");
  t.file("b.rom", "bravo, changed");
  t.file("LIST.SHA", sha256sum_of("alpha") + "  a.rom\n" + sha256sum_of("bravo") + "  b.rom\n" +
                         sha256sum_of("gone") + "  gone.rom\n" + "a.rom " + hex8(crc32_of("alpha")) + "\n");
  RunResult r = run_talven({"/mc", "LIST.SHA", "/oj"}, t.host);
  EXPECT_EQ(r.status, 3) << r.err;
  std::vector<json> want = {
      {{"type", "ok"}, {"name", "a.rom"}, {"path", host("a.rom")}, {"sha256", sha256sum_of("alpha")},
       {"expected", sha256sum_of("alpha")}},
      {{"type", "failed"}, {"name", "b.rom"}, {"path", host("b.rom")},
       {"sha256", sha256sum_of("bravo, changed")}, {"expected", sha256sum_of("bravo")}},
      {{"type", "missing"}, {"name", "gone.rom"}, {"path", host("gone.rom")}, {"expected", sha256sum_of("gone")}},
      {{"type", "ok"}, {"name", "a.rom"}, {"path", host("a.rom")}, {"crc", hex8(crc32_of("alpha"))},
       {"expected", hex8(crc32_of("alpha"))}},
      {{"type", "summary"}, {"files", 4}, {"ok", 2}, {"failed", 1}, {"missing", 1}},
  };
  EXPECT_EQ(lines_of(r.out), want);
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
