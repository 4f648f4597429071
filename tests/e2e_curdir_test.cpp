// End to end: the current directory in DOS form.  Each of its components
// is named from its parent's names alone; the names must be the ones a
// listing of that parent gives, below parents of many entries whose names
// compete for one DOS name, among links a listing leaves out, and deep.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support.h"

using nlohmann::json;

namespace {

// The first line of a report that shows a start path: "C:\...\".
std::string path_line(const std::string& out) {
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    if (out.compare(at, 3, "C:\\") == 0) return out.substr(at, end - at);
    at = end + 1;
  }
  return "";
}

// The DOS path of every directory of a /oj listing (in code page 866, as
// a text report writes it), by host path.
std::map<std::string, std::string> dirs_of(const std::string& out) {
  std::map<std::string, std::string> dirs;
  for (size_t at = 0, end; at < out.size(); at = end + 1) {
    end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    json j = json::parse(out.substr(at, end - at));
    if (j["type"] == "entry" && j["dir"] == true) dirs[j["path"]] = talven::utf8_to_cp866(j["dos"], 0x7F);
  }
  return dirs;
}

void link(const std::string& target, const std::string& at) {
  ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0) << at;
}

// A parent of some 450 entries: files of one extension, clean names that
// differ in case alone, aliases that share their start, and links beside
// them: to a directory and dangling (a listing leaves those out, so they
// take no name), to a file (listed as that file: it takes one).
void make_crowd(TempTree& t, const std::string& p) {
  t.dir(p);
  for (int i = 0; i < 400; i++) t.file(p + "/file number " + std::to_string(i) + ".txt", "");
  for (const char* d : {"ABC", "abc", "abd", "abe", "abf", "deep level one", "my long directory",
                        "\xD0\x94\xD0\x9E\xD0\x9A", "\xD0\xB4\xD0\xBE\xD0\xBA"})  // ДОК, док
    t.dir(p + "/" + d);
  t.file(p + "/Abc", "");
  link("..", t.path(p + "/ABD"));
  link("nowhere", t.path(p + "/ABE"));
  link("file number 1.txt", t.path(p + "/ABF"));
  // "my long directory" loses ~1 to a file of that clean name, not ~2 to
  // a link to a directory.
  const std::string alias = "MY" + hash4("my long directory");
  t.file(p + "/" + alias + "~1", "");
  link("..", t.path(p + "/" + alias + "~2"));
  const std::vector<std::string> same = names_sharing_hash(10, 0xBEEF);
  link("..", t.path(p + "/" + same[0]));
  link("nowhere", t.path(p + "/" + same[1]));
  t.file(p + "/" + same[3], "");
  link(same[3], t.path(p + "/" + same[4]));
  for (size_t i : {2, 5, 6, 7, 8, 9}) t.dir(p + "/" + same[i]);
}

TEST(CurrentDir, NamedAsAListingOfItsParentNamesIt) {
  SKIP_ON_WINDOWS("Wine makes its own short names");
  TempTree t;
  make_crowd(t, "P");
  std::string deep = "P/deep level one";
  for (const char* d : {"deep level two", "deep level three", "deep level four", "deep level five"}) {
    deep += std::string("/") + d;
    t.dir(deep);
  }
  make_crowd(t, deep + "/Q");
  RunResult all = run_talven({"/mi", "/s", "/oj", t.path("P")}, "/");
  ASSERT_EQ(all.status, 0) << all.err;
  const std::map<std::string, std::string> dirs = dirs_of(all.out);
  ASSERT_EQ(dirs.size(), 35u);
  // A file in each, so that its report shows its path.
  for (const auto& d : dirs) t.file(d.first.substr(t.host.size() + 1) + "/F", "");
  for (const auto& d : dirs) {
    SCOPED_TRACE(d.first);
    const std::string want = d.second + "\\";
    RunResult here = run_talven({"/mi"}, d.first);
    EXPECT_EQ(path_line(here.out), want) << here.err;
    EXPECT_EQ(here.status, 0) << here.err;
    // Its host path names it so too, from anywhere.
    RunResult by_host = run_talven({"/mi", d.first}, t.host);
    EXPECT_EQ(path_line(by_host.out), want) << by_host.err;
  }
  // Up from the deepest: the parent by the names the current directory's
  // components have.
  const std::string deepest = t.path(deep + "/Q/deep level one");
  RunResult up = run_talven({"/mi", ".."}, deepest);
  EXPECT_EQ(path_line(up.out), dirs.at(t.path(deep + "/Q")) + "\\") << up.err;
  RunResult sub = run_talven({"/mi", "my long directory"}, t.path(deep + "/Q"));
  EXPECT_EQ(path_line(sub.out), dirs.at(t.path(deep + "/Q/my long directory")) + "\\") << sub.err;
}

// A parent that may be passed through but not listed names no entry: its
// child is written as its name maps, and a path through it is not found,
// as before a parent was read for its names alone.
TEST(CurrentDir, BelowAParentThatCannotBeListed) {
  SKIP_ON_WINDOWS("POSIX permissions");
  if (!can_make_unreadable()) GTEST_SKIP() << "permissions are not enforced here";
  TempTree t;
  t.dir("locked dir");
  t.dir("locked dir/Sub dir");
  t.file("locked dir/Sub dir/F", "");
  ASSERT_EQ(chmod(t.path("locked dir").c_str(), 0311), 0);
  RunResult r = run_talven({"/mi"}, t.path("locked dir/Sub dir"));
  chmod(t.path("locked dir").c_str(), 0755);
  EXPECT_EQ(errors_of(r.err), "** Error: Path not found: " + t.dos + "LO" + hash4("locked dir") +
                                  "~1\\SUB DIR\\\n");
  EXPECT_EQ(r.status, 1) << r.err;
}

}  // namespace
