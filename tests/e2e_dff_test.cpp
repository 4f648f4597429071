// End to end: the duplicate file finder over a table of small fixtures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "support.h"

namespace {


// 64 letters, the original of the collision case.
std::string alphabet() {
  // The letters run round from z to a: index 26 is 'a' again and the last, index 63, is 63 % 26 =
  // 11, an 'l'.
  std::string m(64, ' ');
  for (size_t i = 0; i < m.size(); i++) m[i] = static_cast<char>('a' + i % 26);
  return m;
}

// %X pads nothing, as in the program's own group lines: the fixture "bbbb" is shown as F4FF68B,
// seven digits, and an empty file as 0. Padding to eight digits here would break the expected
// texts whenever a CRC begins with a zero.
std::string crc_text(const std::string& s) {
  char b[16];
  std::snprintf(b, sizeof b, "%X", crc32_of(s));
  return b;
}

std::string collide(const std::string& m) { return crc_collision(m); }

// One row of the table: make fills an empty tree, args follow /md on the command line, and out is
// the whole of standard output, with {T} standing for the tree's DOS path until expand puts it in.
struct DffCase {
  const char* what;
  std::function<void(TempTree&)> make;
  std::vector<std::string> args;
  std::string out;
};

// gtest finds this overload by the argument's type and shows the case by its label; without it a
// failure would print the raw bytes of the struct.
void PrintTo(const DffCase& c, std::ostream* os) { *os << c.what; }

class Dff : public ::testing::TestWithParam<DffCase> {};

// The tree is stamped after make has run, because each group line expected below carries the date
// 9.1.2001 and files just made would have today's. Standard output must match as a whole, while of
// standard error only the heading is looked for.
TEST_P(Dff, Output) {
  TempTree t;
  const DffCase& c = GetParam();
  c.make(t);
  t.stamp();
  std::vector<std::string> args = {"/md"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  RunResult r = run_talven(args, t.host);
  EXPECT_EQ(r.out, expand(c.out, t)) << c.what;
  // The space after \xFE ends the hex escape. Were the D of "Duplicate" to follow at once, it
  // would be read as one more hex digit.
  EXPECT_NE(r.err.find("\n\n\xFE Duplicate file finder ...\n"), std::string::npos) << c.what;
}

const char* kAbc = "abc";

INSTANTIATE_TEST_SUITE_P(
    Fixtures, Dff,
    ::testing::Values(
        DffCase{"two equal files in different directories",
                [](TempTree& t) {
                  t.file("A.TXT", "123456789");
                  t.file("OTHER.TXT", "hello!!!!");  // same size, other contents
                  // No /s is given in this case, yet SUB\COPY.TXT is expected in the group:
                  // duplicate mode goes into subdirectories by itself.
                  t.dir("SUB");
                  t.file("SUB/COPY.TXT", "123456789");
                },
                {},
                "\nFile: A.TXT 9 byte(s) 9.1.2001 crc=CBF43926\n"
                "      {T}A.TXT \n"
                "      {T}SUB\\COPY.TXT \n"
                "\nWas found 2 diplicate file(s).\n"
                "Loss 9 byte(s) in duplicate file(s).\n"},
        DffCase{"three copies",
                [](TempTree& t) {
                  // Loss counts every copy but one: three files of 3 bytes lose (3 - 1) * 3 = 6.
                  // Y.DAT belongs to the group although its name differs, since contents decide
                  // and names do not.
                  t.file("X.DAT", kAbc);
                  t.dir("D1");
                  t.file("D1/X.DAT", kAbc);
                  t.dir("D2");
                  t.file("D2/Y.DAT", kAbc);
                },
                {},
                "\nFile: X.DAT 3 byte(s) 9.1.2001 crc=352441C2\n"
                "      {T}X.DAT \n"
                "      {T}D1\\X.DAT \n"
                "      {T}D2\\Y.DAT \n"
                "\nWas found 3 diplicate file(s).\n"
                "Loss 6 byte(s) in duplicate file(s).\n"},
        DffCase{"two interleaved pairs",
                [](TempTree& t) {
                  // Groups come in the order of their first members, A1 before B1, and are not
                  // broken up by the files between. Each pair loses 4 bytes, 8 together, and all
                  // four members count as duplicates.
                  t.file("A1", "aaaa");
                  t.file("B1", "bbbb");
                  t.file("C1", "aaaa");
                  t.file("D1", "bbbb");
                },
                {},
                "\nFile: A1 4 byte(s) 9.1.2001 crc=AD98E545\n"
                "      {T}A1 \n"
                "      {T}C1 \n"
                "\nFile: B1 4 byte(s) 9.1.2001 crc=F4FF68B\n"
                "      {T}B1 \n"
                "      {T}D1 \n"
                "\nWas found 4 diplicate file(s).\n"
                "Loss 8 byte(s) in duplicate file(s).\n"},
        DffCase{"equal size, different contents",
                [](TempTree& t) {
                  // With no group at all the two summary lines are still printed, with zeros.
                  t.file("A", "abcd");
                  t.file("B", "abce");
                },
                {},
                "\nWas found 0 diplicate file(s).\n"
                "Loss 0 byte(s) in duplicate file(s).\n"},
        DffCase{"empty files",
                [](TempTree& t) {
                  // Empty files are equal to one another and make a group like any other, though
                  // the loss is (3 - 1) * 0 = 0.
                  t.file("E1", "");
                  t.file("E2", "");
                  t.dir("S");
                  t.file("S/E3", "");
                },
                {"/s"},
                "\nFile: E1 0 byte(s) 9.1.2001 crc=0\n"
                "      {T}E1 \n"
                "      {T}E2 \n"
                "      {T}S\\E3 \n"
                "\nWas found 3 diplicate file(s).\n"
                "Loss 0 byte(s) in duplicate file(s).\n"},
        DffCase{"directories only",
                [](TempTree& t) {
                  // A and B would be a pair, but /ad selects directories, so neither takes part,
                  // and S has no contents to compare.
                  t.file("A", "same");
                  t.file("B", "same");
                  t.dir("S");
                },
                {"/ad"},
                "\nWas found 0 diplicate file(s).\n"
                "Loss 0 byte(s) in duplicate file(s).\n"},
        DffCase{"a mask",
                [](TempTree& t) {
                  // B.DAT has the same contents and must be kept out by the mask alone; if it
                  // slipped in, the summary would say 3 files and 8 bytes.
                  t.file("A.TXT", "same");
                  t.file("B.DAT", "same");
                  t.file("C.TXT", "same");
                },
                {"*.TXT"},
                "\nFile: A.TXT 4 byte(s) 9.1.2001 crc=FC50F144\n"
                "      {T}A.TXT \n"
                "      {T}C.TXT \n"
                "\nWas found 2 diplicate file(s).\n"
                "Loss 4 byte(s) in duplicate file(s).\n"},
        DffCase{"FIFOs have no contents",
                [](TempTree& t) {
                  // A plain open of a FIFO for reading waits until someone writes, and here nobody
                  // does, so a program that tried to read these two could hang instead of failing.
                  mkfifo(t.path("P1").c_str(), 0644);
                  mkfifo(t.path("P2").c_str(), 0644);
                },
                {},
                "\nWas found 0 diplicate file(s).\n"
                "Loss 0 byte(s) in duplicate file(s).\n"},
        DffCase{"a CRC-32 collision is no copy",
                [](TempTree& t) {
                  // The three checks make sure that the fixture is a real collision: same size,
                  // same CRC-32, other bytes. A failed ASSERT leaves this lambda only, so Output
                  // still runs the program over whatever has been made by then.
                  std::string m = alphabet();
                  std::string other = collide(m);
                  ASSERT_EQ(other.size(), m.size());
                  ASSERT_NE(other, m);
                  ASSERT_EQ(crc32_of(other), crc32_of(m));
                  t.file("M1", m);
                  t.file("M2", other);
                  t.file("M3", m);
                  // All four files agree in size and CRC-32, so only their bytes can part M1 and
                  // M3 from M2 and M4. Both group lines therefore show one CRC, and the loss is 64
                  // for each pair, 128 in all.
                  t.file("M4", other);
                },
                {},
                "\nFile: M1 64 byte(s) 9.1.2001 crc=" + crc_text(alphabet()) + "\n"
                "      {T}M1 \n"
                "      {T}M3 \n"
                "\nFile: M2 64 byte(s) 9.1.2001 crc=" + crc_text(alphabet()) + "\n"
                "      {T}M2 \n"
                "      {T}M4 \n"
                "\nWas found 4 diplicate file(s).\n"
                "Loss 128 byte(s) in duplicate file(s).\n"}),
    case_name<::testing::TestParamInfo<DffCase>>);

// A and C are equal, but A cannot be read, which leaves C without a partner. B has their size and
// so has to be read as well, and fails.
TEST(DffMode, UnreadableFilesTakePartInNoGroup) {
  if (!can_make_unreadable()) GTEST_SKIP() << "every file is readable here";
  TempTree t;
  t.file("A", "one!");
  t.file("B", "two!");
  t.file("C", "one!");
  t.file("D", "xyz");  // a size no other file has: never read
  // Mode 0 goes on after the contents are written; set earlier, it would stop the test from
  // filling the files.
  for (const char* n : {"A", "B", "D"}) chmod(t.path(n).c_str(), 0);
  t.stamp();
  RunResult r = run_talven({"/md"}, t.host);
  EXPECT_EQ(r.out, "\nWas found 0 diplicate file(s).\nLoss 0 byte(s) in duplicate file(s).\n");
  // Just A and B are reported, in the order of the walk. D is locked too, and an error line for it
  // would show that the program opened a file whose size alone rules out a copy.
  EXPECT_EQ(mask(r.err), kBanner + "\xFE Building file tree with CRC ...\n" + "\n\n" +
                             "\xFE Duplicate file finder ...\n" +
                             "** Error: Cannot read file " + t.dos + "A\n" +
                             "** Error: Cannot read file " + t.dos + "B\n" + kTimeLine);
}

}  // namespace

namespace {

// Bytes that differ from chunk to chunk and within each.
std::string varied(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) {
    // The unsigned product wraps at 32 bits, which this generator relies on. The top byte is taken
    // because the lowest one repeats every 256 steps, which would make all the whole 256 KiB
    // chunks alike. The same n and seed give the same bytes again.
    seed = seed * 1103515245u + 12345u;
    s[i] = static_cast<char>(seed >> 24);
  }
  return s;
}

TEST(DffMode, CollisionsAnywhereInTheFilesAreNoCopies) {
  // 600,000 bytes: read in chunks of 256 KiB, the last one partial.  A
  // collision in the first block also gives the first blocks one CRC-32,
  // so that the files are compared side by side from the first byte.
  const size_t kSize = 600000;
  // at is handed to crc_collision as the place of the change. Chunks begin at 0, 262144 and
  // 524288, so 100, 300000 and 599990 fall into the first, the second and the partial third.
  struct Case {
    const char* where;
    size_t at;
  } cases[] = {{"in the first block", 100}, {"in the middle", 300000}, {"in the last chunk", 599990}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const std::string m = varied(kSize, 7), other = crc_collision(m, c.at);
    ASSERT_NE(other, m);
    ASSERT_EQ(crc32_of(other), crc32_of(m));
    // For 300000 and 599990 the first blocks are simply the same bytes. For 100 this holds only if
    // the whole change lies within the first 4096 bytes, so it also guards the choice of that
    // offset.
    ASSERT_EQ(crc32_of(other.substr(0, 4096)), crc32_of(m.substr(0, 4096)));
    TempTree t;
    t.file("M1.BIN", m);
    t.file("M2.BIN", other);
    t.file("M3.BIN", m);
    t.file("M4.BIN", other);
    // ODD.BIN collides with m at another place than M2.BIN does, so it shares the size and CRC-32
    // of all the M files and still equals none of them. It must appear in no group: the summary
    // counts 6 files, not 7.
    t.file("ODD.BIN", crc_collision(m, c.at == 100 ? 300000 : 100));  // equal to none
    // A second run of another size, so that there is work to share.
    t.file("N1.BIN", varied(500000, 9));
    // N1.BIN and N2.BIN come from the same seed and are true copies. With them the loss is 600000
    // + 600000 + 500000 = 1700000.
    t.file("N2.BIN", varied(500000, 9));
    t.stamp();
    char crc[16], ncrc[16];
    std::snprintf(crc, sizeof crc, "%X", crc32_of(m));
    std::snprintf(ncrc, sizeof ncrc, "%X", crc32_of(varied(500000, 9)));
    const std::string want = expand(
        "\nFile: M1.BIN 600000 byte(s) 9.1.2001 crc=" + std::string(crc) + "\n"
        "      {T}M1.BIN \n"
        "      {T}M3.BIN \n"
        "\nFile: M2.BIN 600000 byte(s) 9.1.2001 crc=" + std::string(crc) + "\n"
        "      {T}M2.BIN \n"
        "      {T}M4.BIN \n"
        "\nFile: N1.BIN 500000 byte(s) 9.1.2001 crc=" + std::string(ncrc) + "\n"
        "      {T}N1.BIN \n"
        "      {T}N2.BIN \n"
        "\nWas found 6 diplicate file(s).\n"
        "Loss 1700000 byte(s) in duplicate file(s).\n",
        t);
    // The text expected is one and the same for both settings: the number of threads may change
    // the speed, but neither the groups nor their order.
    for (const char* threads : {"1", "8"}) {
      SCOPED_TRACE(threads);
      RunOptions opt;
      opt.env = {std::string("TALVEN_THREADS=") + threads};
      RunResult r = run_talven_with(opt, {"/md"}, t.host);
      EXPECT_EQ(r.out, want);
      EXPECT_NE(r.err.find("\n\n\xFE Duplicate file finder ...\n"), std::string::npos);
      EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(t.read("M2.BIN"), other);  // nothing written
    }
  }
}

}  // namespace

// A group names files, not links: a host file reached by a symbolic link
// and by its own name is shown by its first name that is no link (in the
// walk's order), or by the name it has when every one is a link; /oj
// gives each member the other names of its file.
TEST(DffMode, GroupsNameFilesNotLinks) {
  SKIP_ON_WINDOWS("Windows listings do not tell which names are one file");
  // A tree of its own, so that X is never met under its own name in the walk. It is declared
  // before the cases, whose lambdas refer to it, and outlives them.
  TempTree outside;
  outside.file("X", "outside");
  outside.stamp();
  // The contents are 12 and 7 bytes long, and the loss expected at the end is told apart by these
  // sizes.
  const std::string one = "the one file", crc = crc_text(one), out_crc = crc_text("outside");
  // /oj has to be the first of args, since the loop below looks at args[0] to tell a JSON case.
  struct Case {
    const char* what;
    std::function<void(TempTree&)> make;
    std::vector<std::string> args;
    std::string out;  // {T}: the tree's DOS path, {H}: its host path; in JSON escaped
  } cases[] = {
      {"a link before its file, under /u",
       [&](TempTree& t) {
         // A symbolic link may be made before its target exists. Here the walk meets a, b, c: the
         // file takes the place of a, the name it was first reached by, but is shown as c, ahead
         // of b.
         ASSERT_EQ(symlink("c", t.path("a").c_str()), 0);
         t.file("b", one);
         t.file("c", one);
       },
       {"/u"},
       "\nFile: c 12 byte(s) 9.1.2001 crc=" + crc + "\n      {H}/c \n      {H}/b \n"},
      {"a link before its file",
       [&](TempTree& t) {
         ASSERT_EQ(symlink("C", t.path("A").c_str()), 0);
         t.file("B", one);
         t.file("C", one);
       },
       {},
       "\nFile: C 12 byte(s) 9.1.2001 crc=" + crc + "\n      {T}C \n      {T}B \n"},
      {"a link before its file, as JSON",
       [&](TempTree& t) {
         ASSERT_EQ(symlink("C", t.path("A").c_str()), 0);
         t.file("B", one);
         t.file("C", one);
       },
       {"/oj"},
       "{\"type\":\"group\",\"size\":12,\"crc\":\"" + crc + "\",\"members\":["
       "{\"path\":\"{H}/C\",\"dos\":\"{T}C\",\"links\":[{\"path\":\"{H}/A\",\"dos\":\"{T}A\"}]},"
       "{\"path\":\"{H}/B\",\"dos\":\"{T}B\"}]}\n"},
      {"a link in a directory walked first",
       [&](TempTree& t) {
         t.file("B", one);
         t.dir("A");
         // The target is taken from the link's own directory, so ../Z in A means Z at the top of
         // the tree.
         ASSERT_EQ(symlink("../Z", t.path("A/L").c_str()), 0);
         t.file("Z", one);
       },
       {"/s"},
       "\nFile: B 12 byte(s) 9.1.2001 crc=" + crc + "\n      {T}B \n      {T}Z \n"},
      {"a link, a hard link and their file",
       [&](TempTree& t) {
         t.file("Z", one);
         ASSERT_EQ(symlink("Z", t.path("A").c_str()), 0);
         // A hard link needs its file to exist, so Z is made first. H and Z are equally names of
         // the file and neither is a symbolic link; H comes earlier in the walk and stands for it,
         // with A and Z as its links.
         ASSERT_EQ(link(t.path("Z").c_str(), t.path("H").c_str()), 0);
         t.file("Y", one);
       },
       {"/oj"},
       "{\"type\":\"group\",\"size\":12,\"crc\":\"" + crc + "\",\"members\":["
       "{\"path\":\"{H}/H\",\"dos\":\"{T}H\",\"links\":[{\"path\":\"{H}/A\",\"dos\":\"{T}A\"},"
       "{\"path\":\"{H}/Z\",\"dos\":\"{T}Z\"}]},"
       "{\"path\":\"{H}/Y\",\"dos\":\"{T}Y\"}]}\n"},
      {"only links to a file outside the tree",
       [&](TempTree& t) {
         // L1 and L2 are one file and count once, under the first name. M is a real copy, so the
         // group has two members, not three.
         ASSERT_EQ(symlink(outside.path("X").c_str(), t.path("L1").c_str()), 0);
         ASSERT_EQ(symlink(outside.path("X").c_str(), t.path("L2").c_str()), 0);
         t.file("M", "outside");
       },
       {},
       "\nFile: L1 7 byte(s) 9.1.2001 crc=" + out_crc + "\n      {T}L1 \n      {T}M \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree t;
    c.make(t);
    t.stamp();
    std::vector<std::string> args = {"/md"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run_talven(args, t.host);
    const bool json = !c.args.empty() && c.args[0] == "/oj";
    std::string want = c.out;
    std::string dos = t.dos;
    if (json) {
      dos.clear();
      for (char ch : t.dos) dos += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
    }
    // Each turn replaces the first {T} left, three characters, until none is found; this ends
    // because the path put in holds no {T} itself.
    for (size_t at; (at = want.find("{T}")) != std::string::npos;) want.replace(at, 3, dos);
    for (size_t at; (at = want.find("{H}")) != std::string::npos;) want.replace(at, 3, t.host);
    if (json) {
      EXPECT_EQ(r.out, want + "{\"type\":\"summary\",\"duplicates\":2,\"loss\":12}\n");
    } else {
      // Each case has two members and so loses one file's size: 7 for the file outside the tree,
      // otherwise 12. The JSON cases all use the 12-byte file.
      const std::string loss = c.out.find(" 7 byte") != std::string::npos ? "7" : "12";
      EXPECT_EQ(r.out, want + "\nWas found 2 diplicate file(s).\nLoss " + loss + " byte(s) in duplicate file(s).\n");
    }
    EXPECT_EQ(r.status, 0) << r.err;
  }
}
