// What the fuzz targets found, kept as plain tests, and their catalogue,
// names-section and check-list seeds replayed in every build (the fuzz
// targets themselves need clang): each catalogue is refused, or loads
// sound and comes back whole from a save; no check list opens anything
// outside its directory.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "check/check.h"
#include "fuzz/fuzz_inputs.h"
#include "paths/paths.h"
#include "platform/hooks.h"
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
  // messages are swallowed.  Each load and save reads the disk afresh, as
  // a run of its own does.
  int load(RecordTable& table, const char* name, const std::string& bytes) {
    t.file(name, bytes);
    std::snprintf(fn_data, sizeof fn_data, "%s%s", t.dos.c_str(), name);
    DiskSnapshot disk;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    int st = readtab(table, fn_data, path_target, &start_host);
    dos_flush(dos_stderr());
    dos_flush(dos_stdout());
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return st;
  }
  int save(const RecordTable& table, const std::string& start_host = std::string()) {
    DiskSnapshot disk;
    testing::internal::CaptureStderr();
    int st = savetab(table, fn_data, path_target, false, start_host.c_str());
    dos_flush(dos_stderr());
    testing::internal::GetCapturedStderr();
    return st;
  }
  // The values readtab and savetab are given, and the host path readtab
  // gave last.
  char fn_data[NAME_CHARS + 1] = "";
  char path_target[NAME_CHARS + 1] = "";
  std::string start_host;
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
    ASSERT_EQ(save(table, start_host), 0) << seed;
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

// The names target's seeds behind its records: refused, or loaded with
// every host path below the start directory's and in its spelling (one
// in the Windows form holds no "/", whichever host reads it), and saved
// as the same bytes when some name is not its DOS name.
TEST_F(FuzzRegression, NamesSeedsRefusedOrBelowTheStartAndRoundTrip) {
  const std::vector<std::string> seeds = corpus_files("names");
  ASSERT_FALSE(seeds.empty()) << corpus_dir("names");
  size_t loaded = 0;
  for (const std::string& seed : seeds) {
    reset_process_state();
    RecordTable table;
    const std::string input = slurp(corpus_dir("names") + "/" + seed);
    const std::string bytes = fuzz_inputs::names_catalogue(
        reinterpret_cast<const uint8_t*>(input.data()), input.size());
    if (load(table, "IN.CRC", bytes) != TAB_LOADED) {
      EXPECT_EQ(table.reccount(), 0u) << seed;
      continue;
    }
    loaded++;
    EXPECT_TRUE(table_is_sound(table)) << seed;
    for (uint32_t i = 0; i < table.reccount(); i++) {
      const std::string path = host_path_of(table, start_host, i);
      EXPECT_EQ(path.compare(0, start_host.size(), start_host), 0) << seed << ": " << path;
      EXPECT_EQ(path.find("/../"), std::string::npos) << seed << ": " << path;
      if (start_host.size() >= 3 && start_host[1] == ':' && start_host[2] == '\\') {
        EXPECT_EQ(path.find('/'), std::string::npos) << seed << ": " << path;
      }
    }
    std::snprintf(fn_data, sizeof fn_data, "%sOUT.CRC", t.dos.c_str());
    ASSERT_EQ(save(table, start_host), 0) << seed;
    if (needs_section(table)) {
      const size_t prefix = fuzz_inputs::names_prefix(input.empty() ? 0 : input[0]).size();
      EXPECT_EQ(t.read("OUT.CRC"), fuzz_inputs::names_saved(bytes, prefix)) << seed;
    }
  }
  EXPECT_GE(loaded, 4u);  // the seeds of sound sections load
}

// The check-list target's seeds, in its tree: nothing outside the list's
// directory is opened or listed but the directories on the way to it.
std::vector<std::string> g_outside;
std::string g_list_dir;
void note_outside(const std::string& host) {
  if (!fuzz_inputs::within(host, g_list_dir) && !fuzz_inputs::within(g_list_dir, host))
    g_outside.push_back(host);
}

TEST(FuzzRegressionCheck, CheckListSeedsOpenNothingOutsideTheirDirectory) {
  const std::vector<std::string> seeds = corpus_files("checklist");
  ASSERT_FALSE(seeds.empty()) << corpus_dir("checklist");
  TempTree t;
  fuzz_inputs::make_check_tree(t.host);
  g_list_dir = t.host + "/L";
  for (const std::string& seed : seeds) {
    reset_process_state();
    t.file("L/LIST.SFV", slurp(corpus_dir("checklist") + "/" + seed));
    Options o;
    o.cmd = CMD_CHECK;
    o.sfv = t.dos + "L\\LIST.SFV";
    g_outside.clear();
    g_before_open = note_outside;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int st;
    {
      RunContext run(o);
      st = check_mode(o, run);
    }
    dos_flush(dos_stdout());
    dos_flush(dos_stderr());
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    g_before_open = nullptr;
    EXPECT_TRUE(st == 0 || st == 3) << seed;
    EXPECT_EQ(g_outside, std::vector<std::string>()) << seed;
    EXPECT_NE(out.find(" file(s): "), std::string::npos) << seed << "\n" << out;
  }
  reset_process_state();
}

}  // namespace
