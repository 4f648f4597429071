// What the fuzz targets found, kept as plain tests, and their catalogue
// seeds replayed in every build (the fuzz targets themselves need clang):
// each seed is refused, or loads sound and comes back whole from a save.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "platform/platform.h"
#include "shell/settings.h"
#include "support.h"
#include "table/table.h"

using namespace talven;

namespace {

std::string corpus_dir(const char* target) {
  std::string here = __FILE__;
  return here.substr(0, here.rfind('/')) + "/fuzz/corpus/" + target;
}

std::vector<std::string> corpus_files(const char* target) {
  std::vector<std::string> names;
  if (DIR* d = opendir(corpus_dir(target).c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::vector<Rec> records(const RecordTable& table) {
  std::vector<Rec> v;
  Rec* r;
  for (uint32_t i = 0; i < table.reccount(); i++)
    if (table.readrec(&r, i) == 0) v.push_back(*r);
  return v;
}

class FuzzRegression : public ::testing::Test {
 protected:
  void SetUp() override { reset_process_state(); }
  void TearDown() override { reset_process_state(); }
  // Writes bytes as `name` in the tree and loads it into table; the
  // messages are swallowed.
  int load(RecordTable& table, const char* name, const std::string& bytes) {
    t.file(name, bytes);
    std::snprintf(fn_data, sizeof fn_data, "%s%s", t.dos.c_str(), name);
    dos_forget_all();
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    int st = readtab(table, fn_data, path_target);
    dos_flush(dos_stderr());
    dos_flush(dos_stdout());
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return st;
  }
  int save(const RecordTable& table) {
    testing::internal::CaptureStderr();
    int st = savetab(table, fn_data, path_target, false);
    dos_flush(dos_stderr());
    testing::internal::GetCapturedStderr();
    return st;
  }
  // The values readtab and savetab are given.
  char fn_data[NAME_CHARS + 1] = "";
  char path_target[NAME_CHARS + 1] = "";
  TempTree t;
};

// Inputs that broke an invariant of the catalogue target, and what must
// happen to them now.
TEST_F(FuzzRegression, CataloguesThatOnceLoadedWrong) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      // An empty line 2 loaded with a line feed as the start path, and the
      // save of that table could not be read back.
      {"empty start path, no records", std::string("VOK CRC Ver. 1.05a \n\n") + '\0' + '\0'},
      {"empty start path, one record",
       std::string("VOK CRC Ver. 1.05a \n\n") + '\x01' + '\0' + "A          " +
           std::string(15, '\0')},
      {"empty start path, wide", std::string("VOK CRC Ver. 1.05W \n\n") + std::string(4, '\0')},
  };
  for (const Case& c : cases) {
    reset_process_state();
    RecordTable table;
    std::strcpy(path_target, "C:\\KEEP\\");
    EXPECT_EQ(load(table, "T.CRC", c.bytes), TAB_REFUSED) << c.what;
    EXPECT_EQ(table.reccount(), 0u) << c.what;
    EXPECT_STREQ(path_target, "C:\\KEEP\\") << c.what;
    EXPECT_EQ(t.read("T.CRC"), c.bytes) << c.what;
  }
}

TEST_F(FuzzRegression, CatalogueSeedsRefusedOrSoundAndRoundTrip) {
  const std::vector<std::string> seeds = corpus_files("catalogue");
  ASSERT_FALSE(seeds.empty()) << corpus_dir("catalogue");
  for (const std::string& seed : seeds) {
    reset_process_state();
    RecordTable table;
    const std::string bytes = slurp(corpus_dir("catalogue") + "/" + seed);
    int st = load(table, "IN.CRC", bytes);
    if (st != TAB_LOADED) {
      EXPECT_EQ(table.reccount(), 0u) << seed;
      continue;
    }
    EXPECT_TRUE(table_is_sound(table)) << seed;
    const std::vector<Rec> before = records(table);
    const std::string start = path_target;
    std::snprintf(fn_data, sizeof fn_data, "%sOUT.CRC", t.dos.c_str());
    ASSERT_EQ(save(table), 0) << seed;
    RecordTable again;
    path_target[0] = '\0';
    ASSERT_EQ(load(again, "OUT.CRC", t.read("OUT.CRC")), TAB_LOADED) << seed;
    EXPECT_EQ(path_target, start) << seed;
    const std::vector<Rec> after = records(again);
    ASSERT_EQ(after.size(), before.size()) << seed;
    for (size_t i = 0; i < before.size(); i++)
      EXPECT_EQ(std::memcmp(&after[i], &before[i], sizeof(Rec)), 0) << seed << " record " << i;
  }
}

}  // namespace
