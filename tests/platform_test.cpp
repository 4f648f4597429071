// The host layer's rules: DOS names and aliases, wildcards, the split,
// packed times, path resolution and directory search.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/hooks.h"
#include "platform/platform.h"
#include "support.h"

using namespace talven;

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

TEST(DosNames, ThousandsSharingPrefixAndHashGetUniqueAliases) {
  // Past ~999 the base has no room for BB and all four hex digits; the
  // search must still end with a distinct alias for every name.
  std::vector<std::string> names = names_sharing_hash(1200, 0x1234);
  ASSERT_EQ(hash4(names[0]), "1234");
  ASSERT_EQ(hash4(names[1199]), "1234");
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  std::reverse(names.begin(), names.end());  // numbers follow host order, not input order
  std::vector<std::string> dos = dos_names(names);
  std::map<std::string, std::string> alias_of;
  for (size_t i = 0; i < names.size(); i++) {
    EXPECT_LE(dos[i].size(), 8u) << dos[i];
    EXPECT_TRUE(alias_of.emplace(dos[i], names[i]).second) << dos[i] << " twice";
  }
  struct Case {
    size_t rank;  // 1-based, in bytewise order of the host names
    const char* alias;
  } cases[] = {
      {1, "AB1234~1"},     {9, "AB1234~9"},     {10, "A1234~10"},   {99, "A1234~99"},
      {100, "1234~100"},   {999, "1234~999"},   {1000, "123~1000"}, {1200, "123~1200"},
  };
  for (const Case& c : cases) EXPECT_EQ(alias_of[c.alias], sorted[c.rank - 1]) << c.alias;
}

// Whether a DOS name can be a host name's: every name dos_names gives
// (aliases of clean names in a collision, numbers past 9 and 999
// included) can; a clean name's other names cannot; a name that is not
// clean may have any.
TEST(DosNames, WhichDosNamesAHostNameCanHave) {
  std::vector<std::string> dir = names_sharing_hash(1200, 0x1234);
  for (const char* n : {"docs", "DOCS", "Docs", "readme.txt", "README.TXT", "My Photos", ".bashrc",
                        "\xD0\xB4\xD0\xBE\xD0\xBA", "\xD0\x94\xD0\x9E\xD0\x9A"})  // док, ДОК
    dir.push_back(n);
  const std::vector<std::string> dos = dos_names(dir);
  for (size_t i = 0; i < dir.size(); i++) EXPECT_TRUE(dos_name_fits_host(dos[i], dir[i])) << dos[i];
  const std::string docs = "DO" + hash4("docs");
  struct Case {
    const char* dos;
    std::string host;
    bool fits;
  } cases[] = {
      {"docs", "DOCS", true},  // case aside
      {"DOC", "docs", false},
      {"DOCS.TXT", "docs", false},
      {"XY1234~1", "docs", false},
      {"", "docs", false},
      {"ANYTHING", "My Photos", true},
      {"ANYTHING", ".bashrc", true},
  };
  for (const Case& c : cases) EXPECT_EQ(dos_name_fits_host(c.dos, c.host), c.fits) << c.dos;
  for (const std::string& a : {docs + "~1", docs + "~12", docs.substr(0, 6) + "~01"})
    EXPECT_EQ(dos_name_fits_host(a, "docs"), a == docs + "~1") << a;
}

// The extension every DOS name of a host name carries, whether the name
// keeps its own or, in a collision, gets an alias: naming one entry of a
// directory weighs only the entries of that extension.
TEST(DosNames, ExtensionOfEveryDosNameAHostNameGets) {
  std::vector<std::string> dir = names_sharing_hash(30, 0x4321);
  for (const char* n : {"docs", "DOCS", "Docs", "readme.txt", "README.TXT", "a.b.c", "My Photos",
                        ".bashrc", ".x.conf", "file.", "archive.tar.gz", "a b.t x t", "x.ÑÐ°Ð¹",
                        "Ãnic.tÃxt", "ÿþ.tÿt", "n.docx", "n.DOCX", "N.doc", ". ."})
    dir.push_back(n);
  const std::vector<std::string> dos = dos_names(dir);
  for (size_t i = 0; i < dir.size(); i++) {
    const size_t dot = dos[i].find('.');
    EXPECT_EQ(dos_name_ext(dir[i]), dot == std::string::npos ? "" : dos[i].substr(dot + 1)) << dir[i];
  }
}

// A pattern component against a DOS name, as a search matches them: the
// pattern's template against the name's key.
bool search_matches(const char* pattern, const char* name) {
  char t[11], k[11];
  dos_template(pattern, t);
  dos_key(name, k);
  return dos_template_match(t, k);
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
    EXPECT_EQ(search_matches(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// The 8+3 key of the searches and of the stored-name lookup, and whether
// it stands for the name exactly (the lookup finds nothing otherwise).
TEST(DosRules, Keys) {
  struct Case {
    const char* name;
    const char* key;
    bool exact;
  } cases[] = {
      {"README", "README     ", true},      {"A.TXT", "A       TXT", true},
      {"12345678.123", "12345678123", true}, {"..", "..         ", true},
      {".", ".          ", true},           {"LONGFILENAME.TXT", "LONGFILETXT", false},
      {"A.TEXT", "A       TEX", false},     {"README.", "README     ", false},
      {".TXT", "        TXT", false},       {"A.B.C", "A       B.C", false},
      {"", "           ", false},
  };
  for (const Case& c : cases) {
    char key[11];
    EXPECT_EQ(dos_key(c.name, key), c.exact) << c.name;
    EXPECT_EQ(std::string(key, 11), c.key) << c.name;
  }
}

// The one 8.3 shape rule, read two ways: a closing dot alone ("A.") is
// the shape of a typed name (its template is A's key, so the lookup finds
// A by it), not of a name an entry may carry as it is (its key is not
// exact, and a host name so gets an alias).
TEST(DosRules, EightThreeShape) {
  struct Case {
    const char* name;
    bool as_name;   // dos_83_shape(name, false): dos_key's exact, no alias
    bool as_typed;  // dos_83_shape(name, true): the lookup's probe by key
  } cases[] = {
      {"A", true, true},           {"A.", false, true},
      {"A.B", true, true},         {"12345678.123", true, true},
      {"12345678.", false, true},  {"123456789", false, false},
      {"A.TEXT", false, false},    {"A.B.C", false, false},
      {"A..", false, false},       {".TXT", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos_83_shape(c.name, false), c.as_name) << c.name;
    EXPECT_EQ(dos_83_shape(c.name, true), c.as_typed) << c.name;
    char key[11];
    EXPECT_EQ(dos_key(c.name, key), c.as_name) << c.name;
  }
  // A host name without that shape gets an alias, one with it keeps it.
  std::vector<std::string> host = {"A.", "B", "C.D"};
  std::vector<std::string> dos = dos_names(host);
  EXPECT_NE(dos[0], "A.");
  EXPECT_NE(dos[0], "A");
  EXPECT_EQ(dos[1], "B");
  EXPECT_EQ(dos[2], "C.D");
}

// Whether DOS's own split keeps a path's directory whole; the command
// line splits the whole path (dos_split_whole) and measures what it names.
TEST(DosRules, SplitLimits) {
  // A directory part of n characters: "\DDD...\".
  auto dir = [](size_t n) { return "\\" + std::string(n - 2, 'D') + "\\"; };
  struct Case {
    std::string path;
    bool fits;
  } cases[] = {
      {"C:\\DATA\\*.TXT", true},
      {std::string(80, 'N'), true},  // a long name is cut, the path is whole
      {std::string(81, 'N'), false},
      {"   " + std::string(80, 'N'), true},  // leading blanks are not looked at
      {"C:" + dir(65) + "F.T", true},       // the drive is not directory
      {"C:" + dir(66) + "F.T", false},
      {dir(63) + "..", true},  // a closing "." or ".." is directory too
      {dir(64) + "..", false},
      {dir(64) + ".", true},
      {dir(65) + ".", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos_split_fits(c.path.c_str()), c.fits) << c.path;
    // Whole means the limited split gives back the same directory part.
    DosSplit sp = dos_split(c.path.c_str());
    char d[MAXDRIVE], p[MAXDIR], n[MAXFILE], e[MAXEXT];
    dos_fnsplit(c.path.c_str(), d, p, n, e);
    if (c.fits) {
      EXPECT_EQ(sp.dir, p) << c.path;
    }
  }
}

TEST(DosRules, PathComponents) {
  struct Case {
    const char* path;
    const char* seps;
    const char* parts;  // each component and the separator after it
  } cases[] = {
      {"", "\\/", "[]"},
      {"A", "\\/", "[A]"},
      {"A\\B/C", "\\/", "[A\\][B/][C]"},
      {"\\A\\", "\\/", "[\\][A\\][]"},
      {"A\\\\..\\.", "\\/", "[A\\][\\][..\\][.]"},
      {"a/b\\c", "/", "[a/][b\\c]"},
  };
  for (const Case& c : cases) {
    PathComponents comps(c.path, c.seps);
    std::string got, comp;
    char sep;
    while (comps.next(&comp, &sep)) got += "[" + comp + (sep ? std::string(1, sep) : "") + "]";
    EXPECT_EQ(got, c.parts) << c.path;
    EXPECT_FALSE(comps.next(&comp)) << c.path;
  }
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
  // The whole split looks at all of it and cuts nothing.
  DosSplit w = dos_split_whole(("  C:\\" + std::string(100, 'X') + "\\LONGFILENAME.TEXT").c_str());
  EXPECT_EQ(w.drive, "C:");
  EXPECT_EQ(w.dir, "\\" + std::string(100, 'X') + "\\");
  EXPECT_EQ(w.name, "LONGFILENAME");
  EXPECT_EQ(w.ext, ".TEXT");
  EXPECT_TRUE(w.whole);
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
    // Unpacked, the fields pack to the same stamp again.
    const DosDate dd = dos_date_of(d);
    const DosTime tt = dos_time_of(t);
    uint16_t t2, d2;
    dos_pack_time(dd.year, dd.mon, dd.day, tt.hour, tt.min, tt.sec, &t2, &d2);
    EXPECT_EQ(t2, t) << tt.hour << ":" << tt.min << ":" << tt.sec;
    EXPECT_EQ(d2, d) << dd.year << "-" << dd.mon << "-" << dd.day;
  }
  const DosDate d = dos_date_of((21 << 9) | (1 << 5) | 9);
  const DosTime t = dos_time_of((9 << 11) | (5 << 5) | 4);
  EXPECT_EQ(d.year * 10000 + d.mon * 100 + d.day, 20010109);
  EXPECT_EQ(t.hour * 10000 + t.min * 100 + t.sec, 90508);
}

TEST(DosRules, CodePageRoundTrip) {
  std::string all;
  for (int b = 0x80; b <= 0xFF; b++) all += static_cast<char>(b);
  EXPECT_EQ(utf8_to_cp866(cp866_to_utf8(all), '\x7F'), all);
  EXPECT_EQ(cp866_to_utf8("\xC4\xFE"), "\xE2\x94\x80\xE2\x96\xA0");
  EXPECT_EQ(utf8_to_cp866("\xE2\x82\xAC", '\x7F'), "\x7F");  // the euro sign
}

// The one UTF-8 decoder: each sequence's length and code point, and the
// bytes that begin none (overlong, surrogates, past U+10FFFF, cut short).
TEST(DosRules, Utf8Characters) {
  const struct {
    std::string bytes;
    size_t len;
    uint32_t cp;
  } cases[] = {
      {"A", 1, 0x41},
      {"\x7F", 1, 0x7F},
      {"\xC2\x80", 2, 0x80},
      {"\xDF\xBF", 2, 0x7FF},
      {"\xE0\xA0\x80", 3, 0x800},
      {"\xED\x9F\xBF", 3, 0xD7FF},
      {"\xEF\xBF\xBD", 3, 0xFFFD},
      {"\xF0\x90\x80\x80", 4, 0x10000},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\xC0\x80", 0, 0},          // overlong
      {"\xC1\xBF", 0, 0},          // overlong
      {"\xE0\x9F\xBF", 0, 0},      // overlong
      {"\xF0\x8F\xBF\xBF", 0, 0},  // overlong
      {"\xED\xA0\x80", 0, 0},      // a surrogate
      {"\xED\xBF\xBF", 0, 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // past U+10FFFF
      {"\xF8\x88\x80\x80\x80", 0, 0},
      {"\x80", 0, 0},               // a continuation byte alone
      {"\xE2\x82", 0, 0},           // cut short
      {"\xE2\x28\xA1", 0, 0},       // a byte that does not continue it
  };
  for (const auto& c : cases) {
    uint32_t cp = 0;
    EXPECT_EQ(utf8_char(c.bytes.data(), c.bytes.size(), &cp), c.len) << c.bytes;
    if (c.len) {
      EXPECT_EQ(cp, c.cp) << c.bytes;
    }
    EXPECT_EQ(utf8_valid("x" + c.bytes + "y"), c.len == c.bytes.size()) << c.bytes;
  }
  EXPECT_TRUE(utf8_valid(""));
}

// How a line shows host text: control bytes escaped, bytes that begin no
// UTF-8 character as two hex digits, the rest (a backslash too) as it is.
TEST(DosRules, HostTextEscaped) {
  const struct {
    std::string in, shown;
  } cases[] = {
      {"plain.txt", "plain.txt"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {"\x1b]0;T\x07", "\\x1b]0;T\\x07"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7f"},
      {"back\\slash", "back\\slash"},
      {"caf\xC3\xA9 \xE2\x94\x80 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x94\x80 \xF0\x9F\x98\x80"},
      {"latin1 caf\xE9", "latin1 caf\\xe9"},
      {"overlong \xC0\xAF", "overlong \\xc0\\xaf"},
      {"surrogate \xED\xA0\x80", "surrogate \\xed\\xa0\\x80"},
      {"past U+10FFFF \xF4\x90\x80\x80", "past U+10FFFF \\xf4\\x90\\x80\\x80"},
      {"cut \xE2\x94", "cut \\xe2\\x94"},
      {"\xC2\x9B", "\xC2\x9B"},  // U+009B is a character, not a byte below 0x20
  };
  for (const auto& c : cases) EXPECT_EQ(dos_escape_host(c.in), c.shown) << c.in;
}

// The separator a host path is spelled with, and a name joined by it: the
// Windows form and the POSIX form on either host, this host's for a path
// in neither (a relative one).
TEST(DosRules, HostPathSpelling) {
  const char mine = dos_host_separator();
  const struct {
    std::string path;
    char sep;
    std::string joined;  // path joined with "n"
  } cases[] = {
      {"/home/me", '/', "/home/me/n"},
      {"/", '/', "/n"},
      {"C:\\Users\\me", '\\', "C:\\Users\\me\\n"},
      {"C:\\", '\\', "C:\\n"},
      {"z:\\tmp", '\\', "z:\\tmp\\n"},
      {"sub", mine, "sub" + std::string(1, mine) + "n"},
      {"C:x", mine, "C:x" + std::string(1, mine) + "n"},
      {"C:/x", mine, "C:/x" + std::string(1, mine) + "n"},
      {"", mine, std::string(1, mine) + "n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dos_host_separator_of(c.path), c.sep) << c.path;
    EXPECT_EQ(dos_host_join(c.path, "n"), c.joined) << c.path;
  }
  EXPECT_EQ(dos_host_join("sub", "n", '\\'), "sub\\n");
  EXPECT_EQ(dos_host_join("sub/", "n", '/'), "sub/n");
}

// Simple case folding: a letter to its one folded letter, in the scripts
// the table holds; the rest stay.
TEST(DosRules, SimpleCaseFolding) {
  const std::pair<uint32_t, uint32_t> cases[] = {
      {'A', 'a'},       {'z', 'z'},       {0xC4, 0xE4},     {0xD7, 0xD7},    {0xDF, 0xDF},
      {0xB5, 0x3BC},    {0x178, 0xFF},    {0x17F, 's'},     {0x141, 0x142},  {0x1C5, 0x1C6},
      {0x1C4, 0x1C6},   {0x3A3, 0x3C3},   {0x3C2, 0x3C3},   {0x3A9, 0x3C9},  {0x401, 0x451},
      {0x42F, 0x44F},   {0x460, 0x461},   {0x531, 0x561},   {0x10A0, 0x2D00}, {0x1E9E, 0xDF},
      {0x1EA0, 0x1EA1}, {0x1F08, 0x1F00}, {0x2126, 0x3C9},  {0x212A, 'k'},   {0xFF21, 0xFF41},
      {0x4E00, 0x4E00}, {0x1F600, 0x1F600}, {'1', '1'},
  };
  for (const auto& c : cases) EXPECT_EQ(simple_case_fold(c.first), c.second) << std::hex << c.first;
  EXPECT_TRUE(dos_host_match("\xCF\x89*", "\xCE\xA9mega"));      // omega, either case
  EXPECT_TRUE(dos_host_match("K*", "\xE2\x84\xAA"));               // the Kelvin sign is a K
  EXPECT_FALSE(dos_host_match("strasse", "stra\xC3\x9F""e"));       // sharp s is one letter
  EXPECT_FALSE(dos_host_match("caf\xC3\xA9", "cafe"));
}

class HostTree : public ::testing::Test {
 protected:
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
  // The test's view of the disk, as a run's: where it changes the disk (or
  // the working directory) under it, it has the host layer forget.
  DiskSnapshot disk;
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
      {t.dos + "PLAIN.\\F.TXT", true},  // a closing dot: the name without extension
      {t.dos + "PLAIN\\F.", false},     // so not F.TXT
      {t.dos.substr(2) + "PLAIN\\F.TXT", true},  // from the root of the current drive
      {t.dos + "Sub Dir\\FILE.TXT", true},       // the long name typed in full
      {t.dos + "sub dir\\file.txt", true},
      {t.dos + "Sub Dirs\\FILE.TXT", false},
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
}

TEST_F(HostTree, LongNamesTypedInFull) {
  t.dir("My Photos");
  t.file("My Photos/inner.txt", "i");
  t.file("monthly-2026.crc", "m");
  t.file("LONGFILE.TXT", "short");
  t.file("longfilename.txt", "long");
  t.file("Report Final.txt", "upper");
  t.file("report final.txt", "lower");
  t.file("a.txt", "lower a");
  t.file("A.TXT", "upper a");
  t.file("g", "no dot");
  t.file("g.", "closing dot");
  t.file("Vid\xC3\xA9os.txt", "e acute");      // a letter code page 866 lacks
  t.file("\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE 1.txt", "cyrillic");  // "Foto 1" in Cyrillic
  struct Case {
    std::string path;
    std::string content;  // "" when nothing is found
  } cases[] = {
      {t.dos + "My Photos\\inner.txt", "i"},
      {t.dos + "MY PHOTOS\\INNER.TXT", "i"},
      {t.dos + "monthly-2026.crc", "m"},
      {t.dos + "MONTHLY-2026.CRC", "m"},
      {t.dos + "longfilename.txt", "long"},  // not the entry it would be cut to
      {t.dos + "LONGFILENAMES.TXT", "short"},  // no long name: cut to 8+3 as DOS does
      {t.dos + "REPORT FINAL.TXT", "upper"},   // the first host name in bytewise order
      {t.dos + "a.txt", "upper a"},            // a DOS name before any long name
      {t.dos + "A" + hash4("a.txt") + "~1.TXT", "lower a"},
      {t.dos + "g.", "no dot"},  // typed, "G." is G's key: a DOS name before a long one
      {t.dos + "G" + hash4("g.") + "~1", "closing dot"},
      {t.dos + "Vid\x7Fos.txt", "e acute"},     // as the command line converts it
      {t.dos + "\x94\xAE\xE2\xAE 1.txt", "cyrillic"},
      {t.dos + "\x94\x8E\x92\x8E 1.TXT", "cyrillic"},
      {t.dos + "My Photo", ""},
      {t.dos + "My Photos\\nothing.txt", ""},
  };
  for (const Case& c : cases) {
    dos_forget_all();
    Stream* s = dos_fopen(c.path.c_str(), "rb");
    EXPECT_EQ(s != nullptr, !c.content.empty()) << c.path;
    if (!s) continue;
    char buf[32] = {};
    dos_fread(s, buf, sizeof buf - 1);
    dos_fclose(s);
    EXPECT_EQ(buf, c.content) << c.path;
    int h = dos_open_read(c.path.c_str());
    EXPECT_GE(h, 0) << c.path;
    if (h >= 0) dos_close(h);
    DosFind f;
    EXPECT_EQ(dos_findfirst(c.path.c_str(), &f), 0) << c.path;
  }
  // Wildcards match DOS names only.
  EXPECT_TRUE(list(t.dos + "MONTHLY*.*").empty());
  EXPECT_TRUE(list(t.dos + "My Photos*").empty());
  EXPECT_EQ(find(t.dos + "My Photos").attr, FA_DIREC);
  EXPECT_EQ(list(t.dos + "My Photos\\*.*"), (std::vector<std::string>{".", "..", "INNER.TXT"}));
}

TEST_F(HostTree, CreatedUnderALongNameAndFoundAgain) {
  // Created as given; later lookups by the same text find it through the
  // long-name rule, however it is written.
  std::string name = t.dos + "MONTHLY-2026.CRC";
  Stream* s = dos_create_temp(name.c_str());
  ASSERT_NE(s, nullptr);
  dos_printf(s, "first");
  ASSERT_TRUE(dos_commit_temp(s, true));
  EXPECT_EQ(t.read("MONTHLY-2026.CRC"), "first");
  for (const std::string& again : {name, t.dos + "monthly-2026.crc"}) {
    dos_forget_all();
    s = dos_fopen(again.c_str(), "at+");
    ASSERT_NE(s, nullptr) << again;
    dos_printf(s, "+");
    dos_fclose(s);
  }
  dos_forget_all();
  s = dos_create_temp(name.c_str());
  ASSERT_NE(s, nullptr);
  dos_printf(s, "second");
  ASSERT_TRUE(dos_commit_temp(s, true));
  EXPECT_EQ(t.read("MONTHLY-2026.CRC"), "second");
  EXPECT_EQ(list(t.dos + "*.*").size(), 3u);  // ".", ".." and the one file
}

TEST_F(HostTree, DosPathNames) {
  t.dir("My Photos");
  t.dir("My Photos/Summer trip");
  t.file("My Photos/Summer trip/beach day.jpeg", "b");
  t.dir("DATA");
  t.file("DATA/a.txt", "a");
  const std::string mp = "MY" + hash4("My Photos") + "~1";
  const std::string st = "SU" + hash4("Summer trip") + "~1";
  const std::string bd = "BE" + hash4("beach day.jpeg") + "~1.JPE";
  char oldbuf[4096];
  std::string old = getcwd(oldbuf, sizeof oldbuf) ? oldbuf : "/";
  ASSERT_EQ(chdir(t.host.c_str()), 0);
  dos_forget_all();
  struct Case {
    std::string path, dos;
  } cases[] = {
      {t.dos + "My Photos", t.dos + mp},
      {t.dos + "my photos\\Summer trip\\", t.dos + mp + "\\" + st + "\\"},
      {t.dos + "My Photos/Summer trip/beach day.jpeg", t.dos + mp + "/" + st + "/" + bd},
      {"My Photos\\Summer trip\\*.jpeg", mp + "\\" + st + "\\*.jpeg"},
      {"C:My Photos", "C:" + mp},
      {t.dos.substr(2) + "My Photos", t.dos.substr(2) + mp},
      {"data\\a.txt", "DATA\\A.TXT"},
      {".\\My Photos\\..\\DATA", ".\\" + mp + "\\..\\DATA"},
      // What names nothing, and all after it, stays as typed.
      {"No Such\\My Photos", "No Such\\My Photos"},
      {"DATA\\a.txt\\My Photos", "DATA\\A.TXT\\My Photos"},
      {"D:\\My Photos", "D:\\My Photos"},
      {"*.txt", "*.txt"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(dos_path_names(c.path), c.dos) << c.path;
  ASSERT_EQ(chdir(old.c_str()), 0);
}

TEST_F(HostTree, HostPathArguments) {
  t.dir("My Photos");
  t.dir("My Photos/Summer trip");
  t.file("My Photos/beach day.jpeg", "b");
  t.dir("DATA");
  t.file("DATA/a.txt", "a");
  symlink("DATA", t.path("LINK").c_str());
  symlink("DATA/a.txt", t.path("file link").c_str());
  const std::string mp = "MY" + hash4("My Photos") + "~1";
  const std::string tree = t.dos.substr(0, t.dos.size() - 1);  // without the closing backslash
  struct Case {
    std::string arg;
    bool path;
    std::string dos;
  } cases[] = {
      {t.host + "/DATA", true, tree + "\\DATA"},
      {t.host + "/DATA/", true, tree + "\\DATA"},
      {t.host + "/DATA/a.txt", true, tree + "\\DATA\\A.TXT"},
      {t.host + "/DATA/*.txt", true, tree + "\\DATA\\*.txt"},
      {t.host + "/My Photos/Summer trip", true,
       tree + "\\" + mp + "\\SU" + hash4("Summer trip") + "~1"},
      {t.host + "/My Photos/beach day.jpeg", true,
       tree + "\\" + mp + "\\BE" + hash4("beach day.jpeg") + "~1.JPE"},
      {t.host + "/My Photos/b?ach*", true, tree + "\\" + mp + "\\b?ach*"},
      {t.host + "/DATA/../My Photos/.", true, tree + "\\" + mp},
      {t.host + "//DATA", true, tree + "\\DATA"},
      // Listings leave out links to directories: the directory itself.
      {t.host + "/LINK", true, tree + "\\DATA"},
      {t.host + "/LINK/a.txt", true, tree + "\\DATA\\A.TXT"},
      {t.host + "/file link", true, tree + "\\FI" + hash4("file link") + "~1"},
      {"/", true, "C:\\"},
      {"/*.*", true, "C:\\*.*"},
      // A second "/" makes a host path of what names nothing, too: the
      // part that exists by its DOS names, the rest as typed.
      {t.host + "/NOSUCH", true, tree + "\\NOSUCH"},
      {t.host + "/NOSUCH/*.txt", true, tree + "\\NOSUCH\\*.txt"},
      {t.host + "/My Photos/no such/x y", true, tree + "\\" + mp + "\\no such\\x y"},
      {t.host + "/DATA/a.txt/", true, tree + "\\DATA\\A.TXT\\"},
      {"/nosuch", false, ""},
      {"DATA", false, ""},
      {t.dos + "DATA", false, ""},
      {"\\TMP", false, ""},
  };
  for (const Case& c : cases) {
    std::string dos = "unchanged";
    EXPECT_EQ(host_path_arg(c.arg, &dos), c.path) << c.arg;
    EXPECT_EQ(dos, c.path ? c.dos : "unchanged") << c.arg;
  }
  // Characters code page 866 lacks come from the host's own argument.
  t.file("Vid\xC3\xA9os.txt", "e");
  dos_forget_all();
  std::string raw = t.host + "/Vid\xC3\xA9os.txt";
  char a0[] = "talven";
  char* argv[] = {a0, &raw[0]};
  std::vector<std::string> args = host_args(2, argv);
  std::string dos;
  EXPECT_TRUE(host_path_arg(args[1], &dos));
  EXPECT_EQ(dos, tree + "\\VI" + hash4("Vid\xC3\xA9os.txt") + "~1.TXT");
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
  // The host's own text is kept for the argument given; other text is its
  // code page 866 form's.
  EXPECT_EQ(host_arg_text(2, args[2]), "\xE2\x82\xAC\xFF");
  EXPECT_EQ(host_arg_text(2, "\x7F"), "\x7F");
  EXPECT_EQ(host_arg_text(7, "\xAF"), "\xD0\xBF");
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

// The host files behind names, asked by DOS path once their directories'
// listings are dropped (as the duplicate finder asks them): the same as
// the listing told, and no directory is read again for them.
TEST_F(HostTree, FileIdentitiesOutliveTheirListings) {
  dos_keep_file_ids();
  t.dir("D1");
  t.dir("D2");
  t.file("D1/F", "x");
  t.file("D2/G", "y");
  ASSERT_EQ(link(t.path("D1/F").c_str(), t.path("D2/H").c_str()), 0);
  ASSERT_EQ(symlink("../D1/F", t.path("D2/L").c_str()), 0);
  ASSERT_EQ(symlink("../D1", t.path("D2/DL").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", t.path("D2/NO").c_str()), 0);
  struct Id {
    uint64_t dev, ino;
    bool link;
  };
  std::map<std::string, Id> listed;
  for (const char* d : {"D1\\", "D2\\"}) {
    DosFind f;
    for (int r = dos_findfirst((t.dos + d + "*.*").c_str(), &f); r == 0; r = dos_findnext(&f))
      if (!(f.attr & FA_DIREC)) listed[std::string(d) + f.name] = {f.file_dev, f.file_ino, f.link};
  }
  ASSERT_EQ(listed.size(), 4u);  // F; G, H, L: no link to a directory, none dangling
  size_t saved = g_max_cached;
  g_max_cached = 1;
  // Each listing read now drops the others.
  list(t.dos + "*.*");
  static int reads;
  reads = 0;
  g_before_open = [](const std::string&) { reads++; };
  for (const auto& [name, id] : listed) {
    uint64_t dev = 0, ino = 0;
    bool is_link = false;
    ASSERT_TRUE(dos_file_id((t.dos + name).c_str(), &dev, &ino, &is_link)) << name;
    EXPECT_EQ(dev, id.dev) << name;
    EXPECT_EQ(ino, id.ino) << name;
    EXPECT_EQ(is_link, id.link) << name;
  }
  uint64_t dev, ino;
  bool is_link;
  EXPECT_FALSE(dos_file_id((t.dos + "D2\\DL").c_str(), &dev, &ino, &is_link));
  EXPECT_FALSE(dos_file_id((t.dos + "D1").c_str(), &dev, &ino, &is_link));  // a directory
  EXPECT_FALSE(dos_file_id((t.dos + "D1\\NONE").c_str(), &dev, &ino, &is_link));
  g_before_open = nullptr;
  g_max_cached = saved;
  EXPECT_EQ(reads, 0);
  EXPECT_TRUE(listed["D2\\L"].link);
  EXPECT_EQ(listed["D2\\L"].ino, listed["D1\\F"].ino);
  EXPECT_EQ(listed["D2\\H"].ino, listed["D1\\F"].ino);
  EXPECT_FALSE(listed["D2\\H"].link);
}

// What the host layer keeps of the disk is one snapshot a run sees: a
// file made meanwhile by another program shows in the next run, not in
// this one, nor in a snapshot made within it (which shares it).
TEST(DiskSnapshots, EachRunSeesTheDiskAsItFirstLookedTheNextAfresh) {
  TempTree t;
  t.file("A.TXT", "a");
  auto names = [&] {
    std::vector<std::string> out;
    DosFind f;
    for (int r = dos_findfirst((t.dos + "*.TXT").c_str(), &f); r == 0; r = dos_findnext(&f))
      out.push_back(f.name);
    return out;
  };
  const std::vector<std::string> first = {"A.TXT"}, both = {"A.TXT", "B.TXT"};
  {
    DiskSnapshot run;
    EXPECT_EQ(names(), first);
    t.file("B.TXT", "b");
    {
      DiskSnapshot within;
      EXPECT_EQ(names(), first);
    }
    EXPECT_EQ(names(), first);
  }
  DiskSnapshot next;
  EXPECT_EQ(names(), both);
}

// The names keep their files' identities for the run that asked, not for
// the runs after it.
TEST(DiskSnapshots, FileIdentitiesAreKeptForTheRunThatAsked) {
  TempTree t;
  t.dir("D");
  t.file("D/F", "x");
  static int reads;
  g_before_open = [](const std::string&) { reads++; };
  for (bool asked : {true, false}) {
    SCOPED_TRACE(asked ? "asked" : "not asked");
    DiskSnapshot run;
    if (asked) dos_keep_file_ids();
    DosFind f;
    ASSERT_EQ(dos_findfirst((t.dos + "D\\F").c_str(), &f), 0);
    dos_drop_listings();
    reads = 0;
    uint64_t dev, ino;
    bool link;
    EXPECT_TRUE(dos_file_id((t.dos + "D\\F").c_str(), &dev, &ino, &link));
    EXPECT_EQ(dev, f.file_dev);
    EXPECT_EQ(ino, f.file_ino);
    EXPECT_EQ(reads, asked ? 0 : 1);  // else its directory is listed again
  }
  g_before_open = nullptr;
}

// A directory part is resolved in one step from its parent's where that
// is known: each gives what resolving it from the start gives.
TEST_F(HostTree, DirectoriesResolveAlikeFromTheirParents) {
  t.dir("A");
  t.dir("A/Sub");
  t.dir("A/long directory name");
  t.file("A/FILE", "x");
  const char* parts[] = {"A\\SUB\\", "A\\FILE\\", "A\\NONE\\", "NONE\\SUB\\", "A\\LONGDI~1\\",
                         "A\\LONG DIRECTORY NAME\\", "A\\SUB\\..\\", "A\\.\\", "A\\S*\\",
                         "A\\SUB\\.\\", "A\\\\SUB\\"};
  for (const char* part : parts) {
    dos_forget_all();
    std::string fresh, stepped;
    const bool fresh_ok = dos_host_dir((t.dos + part).c_str(), &fresh);
    dos_forget_all();
    std::string parent(part);
    parent.erase(parent.rfind('\\', parent.size() - 2) + 1);
    std::string unused;
    dos_host_dir((t.dos + parent).c_str(), &unused);
    const bool stepped_ok = dos_host_dir((t.dos + part).c_str(), &stepped);
    EXPECT_EQ(stepped_ok, fresh_ok) << part;
    if (fresh_ok) {
      EXPECT_EQ(stepped, fresh) << part;
    }
  }
  std::string host;
  EXPECT_TRUE(dos_host_dir((t.dos + "A\\LONG DIRECTORY NAME\\").c_str(), &host));
  EXPECT_FALSE(dos_host_dir((t.dos + "A\\FILE\\").c_str(), &host));
}

// Stamps are converted once each: entries of one stamp, and of stamps
// that share a place in the table of those converted, each get their own.
TEST_F(HostTree, EntriesOfManyStampsKeepTheirOwnTimes) {
  const time_t base = 979031108;  // Tue Jan 09 09:05:08 2001 (TZ=UTC)
  const time_t stamps[] = {base, base + 256, base + 512 * 60, base, base + 1};
  for (size_t i = 0; i < sizeof stamps / sizeof stamps[0]; i++) {
    const std::string name = "F" + std::to_string(i);
    t.file(name, "x");
    struct timespec ts[2] = {{stamps[i], 0}, {stamps[i], 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, t.path(name).c_str(), ts, 0), 0);
  }
  for (size_t i = 0; i < sizeof stamps / sizeof stamps[0]; i++) {
    DosFind f = find(t.dos + "F" + std::to_string(i));
    struct tm tm;
    ASSERT_TRUE(localtime_r(&stamps[i], &tm));
    uint16_t time, date;
    dos_pack_time(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                  tm.tm_sec, &time, &date);
    EXPECT_EQ(f.time, time) << i;
    EXPECT_EQ(f.date, date) << i;
  }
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

// Names from outside (an SFV file) reach entries by their host names
// exactly, never by a DOS name or an alias that happens to match.
TEST_F(HostTree, EntriesByHostNames) {
  t.dir("My Photos");
  t.file("My Photos/beach day.jpeg", "b");
  t.file("README.TXT", "r");
  t.file("readme.txt", "l");
  t.file("caf\xC3\xA9.txt", "c");
  mkfifo(t.path("pipe").c_str(), 0644);
  const std::string mp = "MY" + hash4("My Photos") + "~1";
  struct Case {
    std::vector<std::string> names;
    int kind;
    std::string dos;
  } cases[] = {
      {{"My Photos", "beach day.jpeg"}, DOS_ENTRY_FILE,
       t.dos + mp + "\\BE" + hash4("beach day.jpeg") + "~1.JPE"},
      {{"My Photos"}, DOS_ENTRY_DIR, t.dos + mp},
      {{"README.TXT"}, DOS_ENTRY_FILE, t.dos + "README.TXT"},
      {{"readme.txt"}, DOS_ENTRY_FILE, t.dos + "RE" + hash4("readme.txt") + "~1.TXT"},
      {{"caf\xC3\xA9.txt"}, DOS_ENTRY_FILE, t.dos + "CA" + hash4("caf\xC3\xA9.txt") + "~1.TXT"},
      {{"pipe"}, DOS_ENTRY_SPECIAL, t.dos + "PIPE"},
      {{"my photos", "beach day.jpeg"}, DOS_ENTRY_NONE, ""},  // case counts here
      {{mp}, DOS_ENTRY_NONE, ""},                              // an alias is no host name
      {{"README.TXT", "x"}, DOS_ENTRY_NONE, ""},
      {{"nosuch"}, DOS_ENTRY_NONE, ""},
      {{}, DOS_ENTRY_NONE, ""},
  };
  for (const Case& c : cases) {
    std::string dos;
    uint64_t size = 0;
    std::string what = c.names.empty() ? "(none)" : c.names.back();
    EXPECT_EQ(dos_entry_by_host_names(t.dos, c.names, &dos, &size), c.kind) << what;
    if (c.kind == DOS_ENTRY_NONE) continue;
    EXPECT_EQ(dos, c.dos) << what;
    if (c.kind != DOS_ENTRY_FILE) continue;
    EXPECT_EQ(size, 1u) << what;
    // The DOS path reaches the same file again.
    int kind = DOS_ENTRY_NONE;
    int h = dos_open_file(dos.c_str(), &kind);
    EXPECT_EQ(kind, DOS_ENTRY_FILE) << what;
    EXPECT_GE(h, 0) << what;
    if (h >= 0) dos_close(h);
  }
  // Without a closing backslash, and relative to the working directory.
  std::string dos;
  uint64_t size;
  EXPECT_EQ(dos_entry_by_host_names(t.dos.substr(0, t.dos.size() - 1), {"README.TXT"}, &dos, &size),
            DOS_ENTRY_FILE);
  EXPECT_EQ(dos, t.dos + "README.TXT");
}
