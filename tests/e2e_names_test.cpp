// End to end: host names.  The catalogue keeps them in a section of its
// own after the records, Scan knows an entry by its host name whatever
// alias it has today, /u shows them in every report, and masks match them
// under /u.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "support.h"

namespace {

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

const std::string kRunHeader = "\n\n-----------------------------------------------  <now>\n\n\n";
const std::string kZeros = "\n0 changed, 0 deleted, 0 new file(s)\n0 changed, 0 deleted, 0 new dir(s)\n";
const std::string kMagic1 = "TALVEN NAMES 1\n", kMagic = "TALVEN NAMES 2\n";

std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; i++) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

// A names section as the program writes it, with its checksum: version
// 2 with the host facts `facts` (by default none known of `count`
// records), or version 1 (the names alone) when `v1`.
std::string section(const std::string& start, uint32_t count, const std::vector<std::string>& names,
                    const std::string* facts = nullptr, bool v1 = false) {
  std::string s = (v1 ? kMagic1 : kMagic) + start + std::string(1, '\0') + le32(count);
  for (const std::string& n : names) s += n + std::string(1, '\0');
  if (!v1) s += facts ? *facts : std::string(count, '\0');
  return s + le32(crc32_of(s));
}

class Names : public ::testing::Test {
 protected:
  std::string cat() const { return store.dos + "CAT.CRC"; }
  RunResult scan(std::vector<std::string> more = {}) {
    std::vector<std::string> a = {"/ms", "/s", "/fc" + cat()};
    a.insert(a.end(), more.begin(), more.end());
    return run_talven(a, t.host);
  }
  // The host path of an entry of the tree, as the host spells it.
  std::string host(const std::string& rel = "") const {
    return host_form(t.host + (rel.empty() ? "" : "/" + rel));
  }
  // A POSIX path as the host spells it: on Windows (Wine), backslashes,
  // and drive Z: before a leading one.
  static std::string host_form(std::string h) {
    if (!on_windows()) return h;
    std::replace(h.begin(), h.end(), '/', '\\');
    return (!h.empty() && h[0] == '\\' ? "Z:" : "") + h;
  }
  // The catalogue as a reader of the 1.05a format sees it: header, start
  // path, count and records; and whatever follows them.
  struct Parsed {
    std::string start, records, rest;
    uint32_t count = 0;
  };
  Parsed parse(const std::string& bytes) const {
    Parsed p;
    size_t l1 = bytes.find('\n');
    size_t l2 = bytes.find('\n', l1 + 1);
    p.start = bytes.substr(l1 + 1, l2 - l1 - 1);
    p.count = static_cast<unsigned char>(bytes[l2 + 1]) |
              static_cast<unsigned char>(bytes[l2 + 2]) << 8;
    p.records = bytes.substr(l2 + 3, 26 * p.count);
    p.rest = bytes.substr(std::min(bytes.size(), l2 + 3 + 26 * p.count));
    return p;
  }
  void write(const std::string& bytes) {
    std::ofstream f(store.path("CAT.CRC"), std::ios::binary);
    f << bytes;
  }
  TempTree t, store;
};

// Clean upper-case 8.3 names: the bytes the catalogue always had.  Any
// other name: a names section after the records, which a reader of the
// 1.05a format never looks at.
TEST_F(Names, SectionIsWrittenExactlyWhenNeeded) {
  t.dir("SUB");
  t.file("A.TXT", "a");
  t.file("SUB/B.TXT", "b");
  t.stamp();
  ASSERT_EQ(scan().status, 0);
  std::string bytes = store.read("CAT.CRC");
  EXPECT_EQ(bytes.size(), 23 + t.dos.size() + 26 * 3);
  Parsed plain = parse(bytes);
  EXPECT_EQ(plain.rest, "");

  t.file("SUB/readme.txt", "r");  // lower case: README.TXT on the host's behalf
  t.file("long name.text", "l");
  t.stamp();
  RunResult r = scan();
  EXPECT_EQ(r.status, 3);
  bytes = store.read("CAT.CRC");
  Parsed p = parse(bytes);
  EXPECT_EQ(p.start, t.dos);
  ASSERT_EQ(p.count, 5u);
  // The 1.05a reader's view: the old records, then the new ones.
  EXPECT_EQ(p.records.substr(0, 26 * 3), plain.records);
  if (!on_windows()) {  // Wine makes its own short names
    EXPECT_EQ(p.records.substr(26 * 3, 11), "LO" + hash4("long name.text") + "~1TEX");
  }
  EXPECT_EQ(p.records.substr(26 * 4, 11), "README  TXT");
  if (on_windows()) return;  // the start path's host form is the POSIX one below
  EXPECT_EQ(p.rest, section(t.host, 5, {"A.TXT", "SUB", "B.TXT", "long name.text", "readme.txt"}));
}

// Another file takes an entry's alias: the untouched file is the same
// record under its new alias, and only the new one is reported.  So also
// under a mask that admits the new name only: the old file, which the mask
// passes by (kept back by a host mask under /u, or no longer admitted by a
// DOS mask as its alias moved), follows its host name to its new alias; it
// is neither dropped nor kept under the name the new file has.
TEST_F(Names, AliasShiftIsNoChange) {
  SKIP_ON_WINDOWS("Wine makes its own short names");
  std::vector<std::string> two = names_sharing_hash(2, 0x4568);
  std::sort(two.begin(), two.end());
  const std::string stem = "AB" + hash4(two[0]);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string listed;
  } cases[] = {
      {"no mask", {}, t.dos + stem + "~1"},
      {"host mask", {"/u", two[0].substr(0, two[0].size() - 1) + "?"}, host(two[0])},
      {"DOS mask", {stem + "~1.?"}, t.dos + stem + "~1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(store.path("CAT.CRC").c_str());
    std::remove(t.path(two[0]).c_str());
    t.file(two[1], "old");
    t.stamp();
    ASSERT_EQ(scan().status, 0);
    EXPECT_EQ(parse(store.read("CAT.CRC")).records.substr(0, 8), stem + "~1");
    t.file(two[0], "new, sorts first");
    t.stamp();
    RunResult r = scan(c.args);
    EXPECT_EQ(mask(r.out), kRunHeader + "+ File " + c.listed + "\n" +
                               "\n0 changed, 0 deleted, 1 new file(s)\n0 changed, 0 deleted, 0 new dir(s)\n");
    EXPECT_EQ(r.status, 3);
    // The catalogue follows the old file to its new alias.
    Parsed p = parse(store.read("CAT.CRC"));
    ASSERT_EQ(p.count, 2u);
    EXPECT_EQ(p.records.substr(0, 8), stem + "~2");
    EXPECT_EQ(p.records.substr(26, 8), stem + "~1");
    r = scan();
    EXPECT_EQ(mask(r.out), kRunHeader + kZeros);
    EXPECT_EQ(r.status, 0);
  }
}

// A catalogue without names (an older one, or read by the 1.05a reader
// and written back) is matched by DOS name, and gains the names when it
// is next saved.
TEST_F(Names, CatalogueWithoutNamesIsReadAndUpgraded) {
  t.file("café menu.pdf", "menu");
  t.file("notes.txt", "n");
  t.stamp();
  ASSERT_EQ(scan().status, 0);
  const std::string full = store.read("CAT.CRC");
  Parsed p = parse(full);
  ASSERT_NE(p.rest, "");
  const std::string old = full.substr(0, full.size() - p.rest.size());
  write(old);
  RunResult r = scan();
  EXPECT_EQ(mask(r.out), kRunHeader + kZeros);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(store.read("CAT.CRC"), old);  // unchanged: not rewritten
  // Test mode under /u has only DOS names to show.
  r = run_talven({"/mt", "/u", "/ol", "/fc" + cat()}, t.host);
  EXPECT_TRUE(has(r.out, t.dos + "NOTES.TXT\n")) << r.out;
  t.file("NEW.TXT", "new");
  t.stamp();
  EXPECT_EQ(scan().status, 3);
  p = parse(store.read("CAT.CRC"));
  ASSERT_NE(p.rest, "");
  r = run_talven({"/mt", "/u", "/ol", "/fc" + cat()}, t.host);
  EXPECT_TRUE(has(r.out, "  " + host("café menu.pdf") + "\n")) << r.out;
  EXPECT_TRUE(has(r.out, "  " + host("notes.txt") + "\n")) << r.out;
}

// A names section that is not what the program writes is damage: Scan
// stops and leaves the file; Test mode lists nothing.
TEST_F(Names, DamagedSectionIsRefused) {
  t.dir("SUB");
  t.file("a.txt", "a");
  t.file("SUB/b.txt", "b");
  t.stamp();
  ASSERT_EQ(scan().status, 0);
  const std::string full = store.read("CAT.CRC");
  Parsed p = parse(full);
  const std::string records = full.substr(0, full.size() - p.rest.size());
  // The section's host paths in the host's form.
  auto sec = [](const std::string& posix, uint32_t count, const std::vector<std::string>& names) {
    return section(host_form(posix), count, names);
  };
  ASSERT_EQ(p.rest, sec(t.host, 3, {"a.txt", "SUB", "b.txt"}));
  // Host facts: a byte of kinds a record, then what they say.
  const std::string two(2, '\0'), bits = std::string("\x04\0\0", 3),
                    mode = std::string("\x02", 1) + le16(010644) + le32(0) + le32(0) + std::string(2, '\0'),
                    same = std::string("\x01", 1) + le32(1) + le32(0) + std::string(2, '\0');
  const std::string tv = t.host.substr(t.host.rfind('/') + 1);  // TV and six more
  std::string flipped = p.rest;
  flipped[flipped.size() - 1] ^= 1;
  struct Case {
    const char* what;
    std::string rest;
  } cases[] = {
      {"a wrong checksum", flipped},
      {"bytes after the section", p.rest + "x"},
      {"bytes that are no section", "more"},
      {"a count that is not the records'", sec(t.host, 2, {"a.txt", "SUB"})},
      {"fewer names than the count", sec(t.host, 3, {"a.txt", "SUB"})},
      {"a name with a slash", sec(t.host, 3, {"a/b", "SUB", "b.txt"})},
      {"a name that is ..", sec(t.host, 3, {"..", "SUB", "b.txt"})},
      {"two names alike in one directory", sec(t.host, 3, {"SUB", "SUB", "b.txt"})},
      // The start directory's host path is the start path's (C:\TMP\TV...).
      {"another directory", sec("/etc", 3, {"passwd", "SUB", "b.txt"})},
      {"a relative host path", sec(t.host.substr(1), 3, {"a.txt", "SUB", "b.txt"})},
      {"an empty host path", sec("", 3, {"a.txt", "SUB", "b.txt"})},
      {"a .. component", sec("/tmp/..", 3, {"a.txt", "SUB", "b.txt"})},
      {"a doubled separator", sec("/tmp//" + tv, 3, {"a.txt", "SUB", "b.txt"})},
      {"a closing separator", sec(t.host + "/", 3, {"a.txt", "SUB", "b.txt"})},
      {"too few components", sec("/tmp", 3, {"a.txt", "SUB", "b.txt"})},
      {"too many components", sec(t.host + "/SUB", 3, {"a.txt", "SUB", "b.txt"})},
      {"an 8.3 component that differs", sec("/var/" + tv, 3, {"a.txt", "SUB", "b.txt"})},
      {"a name of 1 MB", sec(t.host, 3, {std::string(1 << 20, 'x'), "SUB", "b.txt"})},
      {"a name past the host's limit",
       sec(t.host, 3, {std::string(on_windows() ? 766 : 256, 'x'), "SUB", "b.txt"})},
      {"facts of fewer records", section(host_form(t.host), 3, {"a.txt", "SUB", "b.txt"}, &two)},
      {"facts of a kind not known", section(host_form(t.host), 3, {"a.txt", "SUB", "b.txt"}, &bits)},
      {"a mode past its bits", section(host_form(t.host), 3, {"a.txt", "SUB", "b.txt"}, &mode)},
      {"a whole size the field holds", section(host_form(t.host), 3, {"a.txt", "SUB", "b.txt"}, &same)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(records + c.rest);
    RunResult r = scan();
    EXPECT_TRUE(has(r.err, "\n** Error: Damaged data file " + cat() + "\n")) << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(store.read("CAT.CRC"), records + c.rest);
    r = run_talven({"/mt", "/fc" + cat()}, t.host);
    EXPECT_FALSE(has(r.out, "A.TXT")) << r.out;
    EXPECT_EQ(r.status, 1);
  }
  // The same names in two directories are no fault, nor is a name that
  // is not known (empty).
  write(records + sec(t.host, 3, {"x", "SUB", "x"}));
  RunResult r0 = run_talven({"/mt", "/fc" + cat()}, t.host);
  EXPECT_EQ(r0.status, 0) << r0.err;
  write(records + sec(t.host, 3, {"", "SUB", ""}));
  RunResult r = run_talven({"/mt", "/fc" + cat()}, t.host);
  EXPECT_EQ(r.status, 0) << r.err;
  // Nor is a host path whose case differs, one with a long name where the
  // start path has the alias it stands for (long names are not compared),
  // or a name of the host's longest.
  std::string lower = tv;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  struct Fine {
    const char* what;
    std::string host;
    std::vector<std::string> names;
  } fine[] = {
      {"case differs", "/TMP/" + lower, {"a.txt", "SUB", "b.txt"}},
      {"a long-name component", "/tmp/My Long Directory", {"a.txt", "SUB", "b.txt"}},
      {"a name of the host's longest", t.host,
       {std::string(on_windows() ? 765 : 255, 'x'), "SUB", "b.txt"}},
  };
  for (const Fine& c : fine) {
    SCOPED_TRACE(c.what);
    write(records + sec(c.host, 3, c.names));
    r = run_talven({"/mt", "/u", "/fc" + cat()}, t.host);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "\n" + host_form(c.host) + "\n\n")) << r.out;
    EXPECT_TRUE(has(r.out, "  " + c.names[0] + "\n")) << r.out;
  }
  // A catalogue the other host wrote (a Windows path read on Linux, a
  // POSIX one on Windows) keeps that host's spelling, and loads.
  const std::string other = on_windows() ? t.host : t.dos.substr(0, 2) + "\\tmp\\" + lower;
  write(records + section(other, 3, {"a.txt", "SUB", "b.txt"}));
  r = run_talven({"/mt", "/u", "/fc" + cat()}, t.host);
  EXPECT_EQ(r.status, 0) << r.err;
  r = scan();
  EXPECT_EQ(mask(r.out), kRunHeader + kZeros);
  EXPECT_EQ(r.status, 0) << r.err;
}

// A catalogue the other host wrote names a directory of that host: every
// report of Test mode shows its paths in that host's spelling (a Windows
// catalogue read on Linux with backslashes, a POSIX one read on Windows
// with slashes), the SFV list too, never the start directory of one host
// joined with the other's separator.  A Scan shows the disk, and once it
// has saved, the catalogue is this host's.
TEST_F(Names, OtherHostsCatalogueIsShownInItsSpelling) {
  t.dir("Sub Dir");
  t.file("Sub Dir/a b.txt", "copy");
  t.file("top.txt", "readme");
  t.stamp();
  ASSERT_EQ(scan().status, 0);
  const std::string full = store.read("CAT.CRC");
  const Parsed p = parse(full);
  // The names the section holds, in record order: after the magic, the
  // host path and the count.
  std::vector<std::string> names;
  for (size_t at = p.rest.find('\0', kMagic.size()) + 5; names.size() < p.count; at++) {
    const size_t end = p.rest.find('\0', at);
    names.push_back(p.rest.substr(at, end - at));
    at = end;
  }
  std::string lower = t.host.substr(t.host.rfind('/') + 1);
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  // The start directory as the other host spells it, and its separator.
  const std::string other = on_windows() ? t.host : t.dos.substr(0, 2) + "\\tmp\\" + lower;
  const char sep = on_windows() ? '/' : '\\';
  const char mine = on_windows() ? '\\' : '/';
  auto at = [&](std::string rel) {
    std::replace(rel.begin(), rel.end(), '/', sep);
    return other + sep + rel;
  };
  auto json = [](std::string s) {
    std::string out;
    for (char c : s) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
  };
  const std::string copy = hex8(crc32_of("copy")), readme = hex8(crc32_of("readme"));
  write(full.substr(0, full.size() - p.rest.size()) + section(other, p.count, names));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> parts;  // each in the output
    std::string mixed;               // what the output must not hold
  } cases[] = {
      {"short list", {"/u"}, {"\n" + other + "\n\n", "\n" + at("Sub Dir") + "\n\n", "  a b.txt\n"},
       other + mine},
      {"long list", {"/u", "/ol"},
       {"  " + at("Sub Dir") + "\n", "  " + at("top.txt") + "\n", "  " + at("Sub Dir/a b.txt") + "\n"},
       other + mine},
      {"table list", {"/u", "/ot"},
       {"Path target :   " + other + "\n", " " + at("top.txt") + "\n", " " + at("Sub Dir/a b.txt") + "\n"},
       other + mine},
      {"JSON Lines", {"/oj"},
       {"\"path\":\"" + json(at("Sub Dir")) + "\"", "\"path\":\"" + json(at("Sub Dir/a b.txt")) + "\""},
       json(other + mine)},
      {"SFV list", {"/ov"},
       {"\ntop.txt " + readme + "\n", std::string("\nSub Dir") + sep + "a b.txt " + copy + "\n"},
       std::string("Sub Dir") + mine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"/mt", "/fc" + cat()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = run_talven(args, t.host);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const std::string& part : c.parts) EXPECT_TRUE(has(r.out, part)) << part << "\n" << r.out;
    EXPECT_FALSE(has(r.out, c.mixed)) << r.out;
  }
  // Scan compares the disk, and names it as this host does.
  t.file("top.txt", "changed");
  t.stamp();
  RunResult r = scan({"/u"});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_TRUE(has(r.out, "\n# " + host("top.txt") + "\n")) << r.out;
  r = run_talven({"/mt", "/u", "/ol", "/fc" + cat()}, t.host);
  EXPECT_TRUE(has(r.out, "  " + host("Sub Dir/a b.txt") + "\n")) << r.out;
  // A POSIX name may hold a backslash, which every SFV reader splits at:
  // the list of a POSIX catalogue leaves it out on either host.
  std::replace(names.begin(), names.end(), std::string("top.txt"), std::string("to\\p.txt"));
  write(full.substr(0, full.size() - p.rest.size()) + section(t.host, p.count, names));
  r = run_talven({"/mt", "/ov", "/fc" + cat()}, t.host);
  EXPECT_EQ(errors_of(r.err), "** Error: Name cannot be written to an SFV list: to\\p.txt\n");
  EXPECT_FALSE(has(r.out, "p.txt")) << r.out;
  EXPECT_EQ(r.status, 1);
}

// A start directory that has an alias although its name is clean (another
// entry has that name in upper case) keeps its names: the section's host
// path is read back as that of the alias, and every later Scan loads it.
TEST_F(Names, StartDirectoryWithAnAliasKeepsItsNames) {
  SKIP_ON_WINDOWS("a host that compares names without case holds no docs beside DOCS");
  t.dir("DOCS");
  t.dir("docs");
  t.file("docs/a.txt", "a");
  t.stamp();
  const std::vector<std::string> args = {"/ms", "/fc" + cat()};
  ASSERT_EQ(run_talven(args, t.path("docs")).status, 0);
  Parsed p = parse(store.read("CAT.CRC"));
  EXPECT_EQ(p.start, t.dos + "DO" + hash4("docs") + "~1\\");
  EXPECT_EQ(p.rest, section(t.path("docs"), 1, {"a.txt"}));
  RunResult r = run_talven(args, t.path("docs"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(mask(r.out), kRunHeader + kZeros);
  r = run_talven({"/mt", "/u", "/fc" + cat()}, t.host);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "\n" + t.path("docs") + "\n\n")) << r.out;
}

// /u: every report names entries by their host names and paths as host
// paths, in UTF-8 as the host spells them.
TEST_F(Names, HostNamesInEveryReport) {
  t.dir("My Notes");
  t.file("My Notes/long file name.text", "copy");
  t.file("café menu.pdf", "copy");
  t.file("\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.txt", "report");  // Отчёт.txt
  t.file("README.TXT", "readme");
  t.stamp();
  const std::string cyr = "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.txt";
  RunResult r = run_talven({"/s", "/u", "/ol"}, t.host);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string sep = useps(55) + " " + useps(8) + "\n";
  EXPECT_EQ(mask(r.out), "File mask:      *.*\nSystem clock:   <clock>\n\n"
                         "CRC32      Attr            Size         Date      Time  File\n" + sep +
                         "4DBABB82  A----               4   9-Jan-2001   9:05:08  " + host("café menu.pdf") + "\n"
                         "          -----      -Directory   9-Jan-2001   9:05:08  " + host("My Notes") + "\n"
                         "873586F3  A----               6   9-Jan-2001   9:05:08  " + host("README.TXT") + "\n"
                         "C42F7784  A----               6   9-Jan-2001   9:05:08  " + host(cyr) + "\n"
                         "4DBABB82  A----               4   9-Jan-2001   9:05:08  " + host("My Notes/long file name.text") + "\n" +
                         sep + "Total:                       20  bytes in 4 file(s) in 2 directory.\n");
  r = run_talven({"/s", "/u"}, t.host);
  EXPECT_TRUE(has(r.out, "\n" + host("My Notes") + "\n\n          Size         Date      Time   Attr     CRC32  File\n" +
                             useps(60) + "\n             4   9-Jan-2001   9:05:08  A----  4DBABB82  long file name.text\n"))
      << r.out;
  r = run_talven({"/md", "/u", "/s"}, t.host);
  EXPECT_TRUE(has(r.out, "\nFile: café menu.pdf 4 byte(s) 9.1.2001 crc=4DBABB82\n      " + host("café menu.pdf") +
                             " \n      " + host("My Notes/long file name.text") + " \n"))
      << r.out;
  ASSERT_EQ(scan({"/u"}).status, 0);
  t.file("café menu.pdf", "changed");
  std::remove(t.path("My Notes/long file name.text").c_str());
  t.stamp();
  r = scan({"/u"});
  EXPECT_EQ(mask(r.out), kRunHeader + "# " + host("café menu.pdf") + "\n    Size  7 (+3) byte(s)\n\n" +
                             "- File " + host("My Notes/long file name.text") + "\n" +
                             "\n1 changed, 1 deleted, 0 new file(s)\n0 changed, 0 deleted, 0 new dir(s)\n");
  EXPECT_EQ(r.status, 3);
  r = run_talven({"/mt", "/u", "/ott", "/fc" + cat()}, t.host);
  EXPECT_TRUE(has(r.out, "Path target :   " + host() + "\n")) << r.out;
  EXPECT_TRUE(has(r.out, " " + host("café menu.pdf") + "\n")) << r.out;
  r = run_talven({"/mt", "/u", "/fc" + cat()}, t.host);
  EXPECT_TRUE(has(r.out, "\n" + host() + "\n\n")) << r.out;
  EXPECT_TRUE(has(r.out, "  " + cyr + "\n")) << r.out;
  // Without /u, the DOS names as ever.
  r = run_talven({"/mt", "/fc" + cat()}, t.host);
  EXPECT_FALSE(has(r.out, "café")) << r.out;
}

// Masks: DOS names without /u, host names with it.
TEST_F(Names, MasksMatchHostNamesUnderU) {
  SKIP_ON_WINDOWS("Wine makes its own short names");
  t.file("old.doc", "o");
  t.file("report.docx", "r");
  t.file("a.tar.gz", "t");
  t.file("Report-2026.DOCX", "R");
  t.stamp();
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> listed;  // the names the long list ends with
  } cases[] = {
      {{"*.docx"}, {"OLD.DOC", "RE" + hash4("report.docx") + "~1.DOC", "RE" + hash4("Report-2026.DOCX") + "~1.DOC"}},
      {{"/u", "*.docx"}, {"Report-2026.DOCX", "report.docx"}},
      {{"report*"}, {}},
      {{"/u", "report*"}, {"Report-2026.DOCX", "report.docx"}},
      {{"*.tar.gz"}, {}},
      {{"/u", "*.tar.gz"}, {"a.tar.gz"}},
      {{"/u", "?.tar.*"}, {"a.tar.gz"}},
      {{"/u", "{H}/*.DOC"}, {"old.doc"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"/ol"};
    std::string line;
    for (const std::string& a : c.args) {
      args.push_back(a.compare(0, 3, "{H}") == 0 ? t.host + a.substr(3) : a);
      line += a + " ";
    }
    SCOPED_TRACE(line);
    RunResult r = run_talven(args, t.host);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string prefix = "  " + (has(line, "/u") ? t.host + "/" : t.dos);
    std::vector<std::string> got = after_prefix(r.out, prefix);
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = c.listed;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << r.out;
  }
  // Scan under /u: the mask admits stored records by their host names.
  ASSERT_EQ(scan().status, 0);
  t.file("old.doc", "changed");
  t.file("report.docx", "changed");
  t.stamp();
  RunResult r = scan({"/u", "*.docx"});
  EXPECT_EQ(mask(r.out), kRunHeader + "# " + t.host + "/report.docx\n    Size  7 (+6) byte(s)\n\n" +
                             "\n1 changed, 0 deleted, 0 new file(s)\n0 changed, 0 deleted, 0 new dir(s)\n");
}

// Under /u a mask is the host's text as typed, also where code page 866
// lacks its letters, and letters match without case by Unicode's simple
// case folding; its directory part resolves as any path's.
TEST_F(Names, MasksAreMatchedAsTypedUnderU) {
  for (const char* name : {"caf\xC3\xA9.txt", "Caf\xC3\xA9 menu.pdf", "CAF\xC3\x89.DOC", "cafe.txt", "cafX.txt",
                           "\xCE\xA9mega.txt", "\xC5\x81\xC3\xB3""d\xC5\xBA.txt", "\xD4\xB1\xD5\xA2.txt",
                           "\xD0\x81lka.txt", "Stra\xC3\x9F""e.txt"})
    t.file(name, "x");
  t.dir("d\xC3\xA9");
  t.file("d\xC3\xA9/caf\xC3\xA9s.txt", "y");
  t.file("d\xC3\xA9/cafe.txt", "y");
  t.stamp();
  struct Case {
    std::string mask;
    std::vector<std::string> listed;  // the host paths listed, below the tree
  } cases[] = {
      {"caf\xC3\xA9*", {"caf\xC3\xA9.txt", "Caf\xC3\xA9 menu.pdf", "CAF\xC3\x89.DOC"}},
      {"CAF\xC3\x89.*", {"caf\xC3\xA9.txt", "CAF\xC3\x89.DOC"}},
      {"caf?.txt", {"caf\xC3\xA9.txt", "cafe.txt", "cafX.txt"}},
      // Greek, Latin Extended-A, Armenian, Cyrillic: small letters typed.
      {"\xCF\x89MEGA*", {"\xCE\xA9mega.txt"}},
      {"\xC5\x82\xC3\x93""D\xC5\xB9.*", {"\xC5\x81\xC3\xB3""d\xC5\xBA.txt"}},
      {"\xD5\xA1\xD4\xB2*", {"\xD4\xB1\xD5\xA2.txt"}},
      {"\xD1\x91LKA.*", {"\xD0\x81lka.txt"}},
      // Simple folding: one letter is one letter, never two.
      {"strasse*", {}},
      {"STRA\xC3\x9F*", {"Stra\xC3\x9F""e.txt"}},
      {"d\xC3\xA9/caf\xC3\xA9*", {"d\xC3\xA9/caf\xC3\xA9s.txt"}},
      {"{H}/d\xC3\xA9/caf\xC3\xA9*", {"d\xC3\xA9/caf\xC3\xA9s.txt"}},
  };
  for (const Case& c : cases) {
    std::string arg = c.mask;
    if (arg.compare(0, 3, "{H}") == 0) {
      arg = host() + arg.substr(3);
      if (on_windows()) std::replace(arg.begin(), arg.end(), '/', '\\');
    }
    SCOPED_TRACE(arg);
    RunResult r = run_talven({"/u", "/ol", arg}, t.host);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string prefix = "  " + host() + (on_windows() ? "\\" : "/");
    std::vector<std::string> got = after_prefix(r.out, prefix);
    std::vector<std::string> want;
    for (const std::string& w : c.listed) want.push_back(on_windows() ? host_form(w) : w);
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << r.out;
  }
}

}  // namespace

namespace {

// Host facts: whole sizes past the 32-bit field, modes and owners.  POSIX
// hosts have modes and owners; Windows has none of them to give.
class Facts : public Names {
 protected:
  RunResult scan_u(std::vector<std::string> more = {}) {
    more.insert(more.begin(), "/u");
    return scan(more);
  }
  std::string counts(int files, int dirs) const {
    return "\n" + std::to_string(files) + " changed, 0 deleted, 0 new file(s)\n" +
           std::to_string(dirs) + " changed, 0 deleted, 0 new dir(s)\n";
  }
};

// A sparse file past 4 GiB: its whole size in /oj, in /u's columns and
// totals, in the catalogue (whose names are clean: the section holds the
// size alone), and a Scan of it grown reports its size.  Without /u the
// field's 4,294,967,295 stays.
TEST_F(Facts, SizesPastFourGiB) {
  SKIP_ON_WINDOWS("a sparse file past 4 GiB made by truncate");
  const uint64_t big = (1ull << 32) + 4096;
  t.file("BIG.IMG", "");
  ASSERT_EQ(::truncate(t.path("BIG.IMG").c_str(), static_cast<off_t>(big)), 0);
  t.stamp();
  ASSERT_EQ(scan().status, 0);
  Parsed p = parse(store.read("CAT.CRC"));
  ASSERT_EQ(p.count, 1u);
  EXPECT_EQ(p.records.substr(16, 4), le32(UINT32_MAX));
  const std::string size = std::string("\x01", 1) + le32(4096) + le32(1);
  EXPECT_EQ(p.rest, section(t.host, 1, {"BIG.IMG"}, &size));

  RunResult r = run_talven({"/mt", "/oj", "/fc" + cat()}, t.host);
  EXPECT_TRUE(has(r.out, "\"size\":4294971392")) << r.out;
  EXPECT_TRUE(has(r.out, "\"bytes\":4294971392")) << r.out;
  r = run_talven({"/mt", "/u", "/fc" + cat()}, t.host);
  EXPECT_TRUE(has(r.out, "    4294971392  ")) << r.out;
  EXPECT_TRUE(has(r.out, "Report total:     4294971392  bytes")) << r.out;
  r = run_talven({"/mt", "/fc" + cat()}, t.host);
  EXPECT_TRUE(has(r.out, "BIG.IMG           4294967295  ")) << r.out;
  EXPECT_TRUE(has(r.out, "Report total:     4294967295  bytes")) << r.out;

  ASSERT_EQ(::truncate(t.path("BIG.IMG").c_str(), static_cast<off_t>(big + 4096)), 0);
  t.stamp();
  r = scan_u({"/oj"});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_TRUE(has(r.out, "\"size\":[4294971392,4294975488]")) << r.out;
  p = parse(store.read("CAT.CRC"));
  const std::string grown = std::string("\x01", 1) + le32(8192) + le32(1);
  EXPECT_EQ(p.rest.substr(0, p.rest.size() - 4).find(grown.substr(1)) != std::string::npos, true);
}

// Modes and owners: a Scan under /u reports a setuid bit set and a
// directory's chmod (and, as root, a chown) after the design's lines; a
// Scan without /u reports none of it and keeps the stored ones, /na
// leaves them out, and /oj carries them as [stored, new].
TEST_F(Facts, ModesAndOwners) {
  SKIP_ON_WINDOWS("modes and owners are POSIX facts");
  t.dir("SUB");
  t.file("a.txt", "a");
  ASSERT_EQ(::chmod(t.path("a.txt").c_str(), 0644), 0);
  ASSERT_EQ(::chmod(t.path("SUB").c_str(), 0755), 0);
  t.stamp();
  ASSERT_EQ(scan_u().status, 0);
  // The catalogue keeps them even for clean names once /u asked for them.
  EXPECT_EQ(parse(store.read("CAT.CRC")).rest.compare(0, 15, "TALVEN NAMES 2\n"), 0);
  RunResult r = run_talven({"/mi", "/oj", "a.txt"}, t.host);
  EXPECT_TRUE(has(r.out, "\"mode\":\"0644\"")) << r.out;
  EXPECT_TRUE(has(r.out, "\"uid\":" + std::to_string(::getuid()) + ",")) << r.out;
  r = run_talven({"/mt", "/oj", "/fc" + cat()}, t.host);
  EXPECT_TRUE(has(r.out, "\"mode\":\"0755\"")) << r.out;

  ASSERT_EQ(::chmod(t.path("a.txt").c_str(), 04755), 0);
  ASSERT_EQ(::chmod(t.path("SUB").c_str(), 0777), 0);
  r = scan();
  EXPECT_EQ(mask(r.out), kRunHeader + kZeros);
  EXPECT_EQ(r.status, 0);
  r = scan_u({"/na"});
  EXPECT_EQ(mask(r.out), "\n\n-----------------------------------------------  <now>\n"
                         "--- Scan Restrictions: NOATTR \n\n" + kZeros);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> want;
  } cases[] = {
      {"text", {}, {"# " + t.host + "/SUB\n    Mode  0755 -> 0777\n\n",
                    "# " + t.host + "/a.txt\n    Mode  0644 -> 4755\n\n", counts(1, 1)}},
      {"JSON Lines", {"/oj"}, {"\"mode\":[\"0644\",\"4755\"]", "\"mode\":[\"0755\",\"0777\"]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    r = scan_u(c.args.empty() ? std::vector<std::string>{"/r"} : std::vector<std::string>{"/r", c.args[0]});
    EXPECT_EQ(r.status, 3) << r.err;
    for (const std::string& w : c.want) EXPECT_TRUE(has(r.out, w)) << r.out;
  }
  ASSERT_EQ(scan_u().status, 3);
  r = scan_u();
  EXPECT_EQ(mask(r.out), kRunHeader + kZeros);
  EXPECT_EQ(r.status, 0);

  if (::getuid() != 0) return;  // a chown needs root
  ASSERT_EQ(::chown(t.path("a.txt").c_str(), 1234, 5678), 0);
  r = scan_u();
  // The chown takes the setuid bit off too: both are reported.
  EXPECT_TRUE(has(r.out, "# " + t.host + "/a.txt\n    Mode  4755 -> 0755\n    Owner  0:" +
                             std::to_string(::getgid()) + " -> 1234:5678\n\n")) << r.out;
  EXPECT_EQ(r.status, 3);
}

// A catalogue of today's version 1 names section loads; its records get
// their modes and owners silently at the first Scan under /u, which
// saves version 2; a change after that is reported.
TEST_F(Facts, VersionOneSectionUpgraded) {
  SKIP_ON_WINDOWS("modes are POSIX facts");
  t.file("a.txt", "a");
  ASSERT_EQ(::chmod(t.path("a.txt").c_str(), 0644), 0);
  t.stamp();
  ASSERT_EQ(scan().status, 0);
  const std::string full = store.read("CAT.CRC");
  Parsed p = parse(full);
  ASSERT_EQ(p.rest, section(t.host, 1, {"a.txt"}));
  const std::string records = full.substr(0, full.size() - p.rest.size());
  write(records + section(t.host, 1, {"a.txt"}, nullptr, true));
  RunResult r = scan_u();
  EXPECT_EQ(mask(r.out), kRunHeader + kZeros);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string facts = std::string("\x02", 1) + le16(0644) + le32(::getuid()) + le32(::getgid());
  EXPECT_EQ(parse(store.read("CAT.CRC")).rest, section(t.host, 1, {"a.txt"}, &facts));
  ASSERT_EQ(::chmod(t.path("a.txt").c_str(), 0600), 0);
  r = scan_u();
  EXPECT_TRUE(has(r.out, "    Mode  0644 -> 0600\n")) << r.out;
  EXPECT_EQ(r.status, 3);
}

}  // namespace
