// The host layer's rules: DOS names and aliases, wildcards, the split,
// packed times, path resolution and directory search.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "platform/platform.h"
#include "support.h"

extern size_t g_max_cached;

namespace {

TEST(DosNames, CleanNamesAliasesAndCollisions) {
  struct Case {
    std::vector<std::string> host;
    std::vector<std::string> dos;
  } cases[] = {
      {{"readme.txt"}, {"README.TXT"}},
      {{"README"}, {"README"}},
      {{"a.b", "x_y-1.c"}, {"A.B", "X_Y-1.C"}},
      // Two clean names competing: the bytewise first keeps it.
      {{"a.txt", "A.TXT"}, {"A" + hash4("a.txt") + "~1.TXT", "A.TXT"}},
      {{"my document.docx"}, {"MY" + hash4("my document.docx") + "~1.DOC"}},
      {{"LONGFILENAME"}, {"LO" + hash4("LONGFILENAME") + "~1"}},
      {{".bashrc"}, {"BA" + hash4(".bashrc") + "~1"}},
      {{"archive.tar.gz"}, {"AR" + hash4("archive.tar.gz") + "~1.GZ"}},
      {{"file."}, {"FI" + hash4("file.") + "~1"}},
      {{"a b.txt"}, {"AB" + hash4("a b.txt") + "~1.TXT"}},
      // Cyrillic letters map to code page 866 and are upper-cased.
      {{"\xD0\xBF\xD1\x80\xD0\xB8.txt"}, {"\x8F\x90\x88.TXT"}},
      // Characters code page 866 lacks are invalid and dropped.
      {{"\xC3\x9Cnic.txt"}, {"NI" + hash4("\xC3\x9Cnic.txt") + "~1.TXT"}},
      // Bytes that are not UTF-8 are invalid characters too.
      {{"\xFF\xFE.txt"}, {hash4("\xFF\xFE.txt") + "~1.TXT"}},
  };
  for (const Case& c : cases) EXPECT_EQ(dos_names(c.host), c.dos) << c.host[0];
}

TEST(DosNames, AliasNumbersFollowHostOrderAndShortenTheBase) {
  // Find host names that share BB, hash and extension.
  std::map<std::string, std::vector<std::string>> by_hash;
  std::vector<std::string> same;
  for (int i = 0; same.empty(); i++) {
    std::string n = "ab" + std::to_string(i) + ".text";
    auto& v = by_hash[hash4(n)];
    v.push_back(n);
    if (v.size() == 11) same = v;
  }
  std::vector<std::string> sorted = same;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> dos = dos_names(same);
  std::string h = hash4(same[0]);
  for (size_t i = 0; i < same.size(); i++) {
    size_t rank = std::find(sorted.begin(), sorted.end(), same[i]) - sorted.begin();
    std::string n = std::to_string(rank + 1);
    std::string expect = (rank < 9 ? "AB" : "A") + h + "~" + n + ".TEX";
    EXPECT_EQ(dos[i], expect) << same[i];
  }
  // An alias depends on its own host name only.
  EXPECT_EQ(dos_names({same[0]})[0], "AB" + h + "~1.TEX");
}

TEST(DosRules, Wildcards) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README", true},       {"*.*", "A.TXT", true},
      {"*", "README", true},         {"*", "A.TXT", false},
      {"*.TXT", "A.TXT", true},      {"*.TXT", "A.TX", false},
      {"A?.TXT", "A.TXT", true},     {"A?.TXT", "AB.TXT", true},
      {"A?.TXT", "ABC.TXT", false},  {"a*.t*", "ABC.TXT", true},
      {"A*B.TXT", "AXYZ.TXT", true},  // the rest of a part after * is ignored
      {"README", "README", true},    {"README", "README.TXT", false},
      {"LONGFILENAME.TXT", "LONGFILE.TXT", true},
      {"*.", "README", true},        {"?.*", "AB", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dos_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(DosRules, Split) {
  struct Case {
    const char* path;
    const char *drive, *dir, *name, *ext;
  } cases[] = {
      {"D:\\DATA\\*.TXT", "D:", "\\DATA\\", "*", ".TXT"},
      {"  C:\\A\\B.C", "C:", "\\A\\", "B", ".C"},
      {"d:", "d:", "", "", ""},
      {"*.bak", "", "", "*", ".bak"},
      {"a/b/c.tar.gz", "", "a/b/", "c.tar", ".gz"},
      {"C:\\DATA\\..", "C:", "\\DATA\\..", "", ""},
      {".", "", ".", "", ""},
      {"LONGFILENAME.TEXT", "", "", "LONGFILE", ".TEX"},
      {"-x", "", "", "-x", ""},
  };
  for (const Case& c : cases) {
    char d[MAXDRIVE], p[MAXDIR], n[MAXFILE], e[MAXEXT];
    dos_fnsplit(c.path, d, p, n, e);
    EXPECT_STREQ(d, c.drive) << c.path;
    EXPECT_STREQ(p, c.dir) << c.path;
    EXPECT_STREQ(n, c.name) << c.path;
    EXPECT_STREQ(e, c.ext) << c.path;
  }
  char d[MAXDRIVE], p[MAXDIR], n[MAXFILE], e[MAXEXT];
  std::string deep = "C:";
  for (int i = 0; i < 9; i++) deep += "\\ABCDEFG";
  dos_fnsplit((deep + "\\F.T").c_str(), d, p, n, e);
  EXPECT_EQ(std::strlen(p), 65u);  // the directory part is cut to its limit
  EXPECT_STREQ(n, "F");
  // Only 80 characters are looked at.
  dos_fnsplit(("C:\\" + std::string(100, 'X') + "\\F.T").c_str(), d, p, n, e);
  EXPECT_STREQ(p, "\\");
  EXPECT_STREQ(n, "XXXXXXXX");
}

TEST(DosRules, PackedTimeAndDate) {
  struct Case {
    int y, mo, d, h, mi, s;
    uint16_t time, date;
  } cases[] = {
      {2001, 1, 9, 9, 5, 8, (9 << 11) | (5 << 5) | 4, (21 << 9) | (1 << 5) | 9},
      {2001, 1, 9, 9, 5, 9, (9 << 11) | (5 << 5) | 4, (21 << 9) | (1 << 5) | 9},
      {1980, 1, 1, 0, 0, 0, 0, (1 << 5) | 1},
      {1979, 12, 31, 23, 59, 59, 0, (1 << 5) | 1},
      {1970, 1, 1, 0, 0, 0, 0, (1 << 5) | 1},
      {2107, 12, 31, 23, 59, 58, (23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31},
      {2107, 12, 31, 23, 59, 59, (23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31},
      {2200, 6, 1, 12, 0, 0, (23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31},
  };
  for (const Case& c : cases) {
    uint16_t t, d;
    dos_pack_time(c.y, c.mo, c.d, c.h, c.mi, c.s, &t, &d);
    EXPECT_EQ(t, c.time) << c.y << "-" << c.mo << "-" << c.d << " " << c.s;
    EXPECT_EQ(d, c.date) << c.y << "-" << c.mo << "-" << c.d;
  }
}

TEST(DosRules, CodePageRoundTrip) {
  std::string all;
  for (int b = 0x80; b <= 0xFF; b++) all += static_cast<char>(b);
  EXPECT_EQ(utf8_to_cp866(cp866_to_utf8(all), '\x7F'), all);
  EXPECT_EQ(cp866_to_utf8("\xC4\xFE"), "\xE2\x94\x80\xE2\x96\xA0");
  EXPECT_EQ(utf8_to_cp866("\xE2\x82\xAC", '\x7F'), "\x7F");  // the euro sign
}

class HostTree : public ::testing::Test {
 protected:
  void SetUp() override { dos_forget_all(); }
  void TearDown() override { dos_forget_all(); }
  std::vector<std::string> list(const std::string& pattern) {
    std::vector<std::string> out;
    DosFind f;
    for (int r = dos_findfirst(pattern.c_str(), &f); r == 0; r = dos_findnext(&f))
      out.push_back(f.name);
    return out;
  }
  DosFind find(const std::string& path) {
    DosFind f;
    EXPECT_EQ(dos_findfirst(path.c_str(), &f), 0) << path;
    return f;
  }
  TempTree t;
};

TEST_F(HostTree, SearchOrderAndAttributes) {
  t.file("A-B.C", "xyz");
  t.file("A.B", "1");
  t.file(".dot", "");
  t.file("ro.txt", "r");
  chmod(t.path("ro.txt").c_str(), 0444);
  mkfifo(t.path("pipe").c_str(), 0644);
  t.dir("sub");
  t.file("sub/inner.txt", "inner");
  symlink("A-B.C", t.path("link.txt").c_str());
  symlink("sub", t.path("dirlink").c_str());
  symlink("nowhere", t.path("dangling").c_str());
  symlink("loop", t.path("loop").c_str());
  t.stamp();
  std::vector<std::string> names = list(t.dos + "*.*");
  std::string dot = "DO" + hash4(".dot") + "~1";
  std::vector<std::string> expect = {".", "..", "A.B", "A-B.C", dot, "LINK.TXT", "PIPE",
                                     "RO.TXT", "SUB"};
  std::sort(expect.begin() + 2, expect.end(), [](const std::string& a, const std::string& b) {
    char ka[11], kb[11];
    dos_key(a.c_str(), ka);
    dos_key(b.c_str(), kb);
    return std::memcmp(ka, kb, 11) < 0;
  });
  EXPECT_EQ(names, expect);
  EXPECT_EQ(list(t.dos + "A.B")[0], "A.B");  // "A.B" sorts before "A-B.C"
  EXPECT_EQ(find(t.dos + "A.B").attr, FA_ARCH);
  EXPECT_EQ(find(t.dos + dot).attr, FA_ARCH | FA_HIDDEN);
  EXPECT_EQ(find(t.dos + "RO.TXT").attr, FA_ARCH | FA_RDONLY);
  DosFind p = find(t.dos + "PIPE");
  EXPECT_EQ(p.attr, FA_SYSTEM);
  EXPECT_EQ(p.size, 0u);
  EXPECT_TRUE(p.special);
  EXPECT_EQ(find(t.dos + "SUB").attr, FA_DIREC);
  DosFind l = find(t.dos + "LINK.TXT");
  EXPECT_EQ(l.attr, FA_ARCH);
  EXPECT_EQ(l.size, 3u);
  EXPECT_EQ(l.time, (9 << 11) | (5 << 5) | 4);
  EXPECT_EQ(l.date, (21 << 9) | (1 << 5) | 9);
  EXPECT_EQ(list(t.dos + "*"), (std::vector<std::string>{".", "..", dot, "PIPE", "SUB"}));
  EXPECT_TRUE(list("C:\\*.*").size() > 0);
  EXPECT_EQ(list("C:\\*.*")[0] == ".", false);  // the root has no "." entry
  EXPECT_TRUE(list("D:\\*.*").empty());
  EXPECT_TRUE(list(t.dos + "NOSUCH\\*.*").empty());
  EXPECT_TRUE(list(t.dos).empty());  // a name ending in a backslash
}

TEST_F(HostTree, ResolvesDosPaths) {
  t.dir("Sub Dir");
  t.file("Sub Dir/File.txt", "x");
  t.dir("plain");
  t.file("plain/f.txt", "y");
  std::string alias = "SU" + hash4("Sub Dir") + "~1";
  std::string lower = t.dos;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  struct Case {
    std::string path;
    bool found;
  } cases[] = {
      {t.dos + alias + "\\FILE.TXT", true},
      {lower + "plain\\f.txt", true},
      {t.dos + "PLAIN/F.TXT", true},
      {t.dos + "PLAIN\\.\\..\\PLAIN\\F.TXT", true},
      {t.dos.substr(2) + "PLAIN\\F.TXT", true},  // from the root of the current drive
      {t.dos + "Sub Dir\\FILE.TXT", false},      // only the DOS name resolves
      {t.dos + "PLAIN\\G.TXT", false},
      {"D" + t.dos.substr(1) + "PLAIN\\F.TXT", false},
      {t.dos + "PLAIN\\F.TXT\\X", false},
  };
  for (const Case& c : cases) {
    DosFind f;
    EXPECT_EQ(dos_findfirst(c.path.c_str(), &f) == 0, c.found) << c.path;
  }
  // Relative forms start at the working directory.
  char oldbuf[4096];
  std::string old = getcwd(oldbuf, sizeof oldbuf) ? oldbuf : "/";
  ASSERT_EQ(chdir(t.host.c_str()), 0);
  dos_forget_all();
  DosFind f;
  EXPECT_EQ(dos_findfirst("PLAIN\\F.TXT", &f), 0);
  EXPECT_EQ(dos_findfirst("C:plain\\f.txt", &f), 0);
  EXPECT_EQ(dos_findfirst(("..\\" + t.dos.substr(7) + "PLAIN\\F.TXT").c_str(), &f), 0);
  char cur[256];
  ASSERT_TRUE(dos_getcurdir(0, cur, sizeof cur));
  EXPECT_EQ(std::string(cur), t.dos.substr(3, t.dos.size() - 4));
  EXPECT_FALSE(dos_getcurdir(4, cur, sizeof cur));
  ASSERT_EQ(chdir(old.c_str()), 0);
  dos_forget_all();
}

TEST_F(HostTree, SizesBeyondFourGigabytesAreClamped) {
  t.file("BIG", "");
  ASSERT_EQ(truncate(t.path("BIG").c_str(), 5000000000LL), 0);  // sparse
  DosFind f = find(t.dos + "BIG");
  EXPECT_EQ(f.size, 4294967295u);
  EXPECT_EQ(f.hostsize, 5000000000ull);  // what the checksum covers
}

TEST(HostServices, ArgumentsClockText) {
  char a0[] = "talven", a1[] = "\xD0\xBF\xD1\x80\xD0\xB8.txt", a2[] = "\xE2\x82\xAC\xFF";
  char* argv[] = {a0, a1, a2};
  std::vector<std::string> args = host_args(3, argv);
  EXPECT_EQ(args, (std::vector<std::string>{"talven", "\xAF\xE0\xA8.txt", "\x7F\x7F"}));
  setenv("TZ", "UTC", 1);
  tzset();
  char text[40];
  dos_timetext(979031108, text, sizeof text);
  EXPECT_STREQ(text, "Tue Jan 09 09:05:08 2001\n");
  EXPECT_EQ(dos_getdisk(), 2);
}

TEST_F(HostTree, ListingsAreDroppedPastTheirBound) {
  for (const char* d : {"D1", "D2", "D3"}) {
    t.dir(d);
    for (int i = 0; i < 5; i++) t.file(std::string(d) + "/F" + std::to_string(i), "x");
  }
  size_t saved = g_max_cached;
  g_max_cached = 8;
  // A search goes on over its own listing while others are read and dropped.
  std::vector<std::string> names;
  DosFind f;
  for (int r = dos_findfirst((t.dos + "D1\\*.*").c_str(), &f); r == 0; r = dos_findnext(&f)) {
    names.push_back(f.name);
    EXPECT_EQ(list(t.dos + "D2\\*.*").size(), 7u);
    EXPECT_EQ(find(t.dos + "D3\\F4").size, 1u);
  }
  g_max_cached = saved;
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "F0", "F1", "F2", "F3", "F4"}));
}

TEST_F(HostTree, CreatesAndReadsFilesByDosPath) {
  std::string name = t.dos + "NEW.CRC";
  Stream* s = dos_fopen(name.c_str(), "wb");
  ASSERT_NE(s, nullptr);
  dos_printf(s, "hello %d\n", 5);
  EXPECT_TRUE(dos_fclose(s));
  EXPECT_EQ(t.read("NEW.CRC"), "hello 5\n");
  DosFind f;
  EXPECT_EQ(dos_findfirst(name.c_str(), &f), 0);  // the listing is read afresh
  s = dos_fopen((t.dos + "new.crc").c_str(), "rb");
  ASSERT_NE(s, nullptr);
  char line[20];
  EXPECT_TRUE(dos_fgets(s, line, sizeof line));
  EXPECT_STREQ(line, "hello 5\n");
  dos_fclose(s);
  EXPECT_EQ(dos_fopen((t.dos + "NONE.TXT").c_str(), "rb"), nullptr);
  // A name no entry has is created as given.
  s = dos_fopen((t.dos + "new.log").c_str(), "at+");
  ASSERT_NE(s, nullptr);
  dos_fclose(s);
  EXPECT_TRUE(t.exists("new.log"));
  EXPECT_FALSE(t.exists("NEW.LOG"));
  EXPECT_EQ(dos_fopen("D:\\X.TXT", "wb"), nullptr);
  mkfifo(t.path("fifo").c_str(), 0644);
  dos_forget_all();
  EXPECT_EQ(dos_open_read((t.dos + "FIFO").c_str()), -1);  // never opened
}

}  // namespace
