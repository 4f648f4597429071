// An entry of a listing looked up by a host name (an SFV list's names, the
// components of the current directory and of a host path typed): where the
// host compares names without case (Windows), a name spelt in another case
// finds its entry, but two names whose characters code page 866 lacks are
// not one name because both map to the same placeholders.
#include <gtest/gtest.h>

#include "platform/dosfs_internal.h"

using namespace talven;

namespace {

TEST(HostNameLookup, CaseBlindOnlyForNamesCodePage866HoldsWhole) {
  dosfs::DirCache d;
  // "日" sorts before "本" in bytes: the unguarded lookup of "本A" would
  // find "日a".
  for (const char* name : {"\xE6\x97\xA5" "a", "\xE6\x9C\xAC" "a", "Readme.TXT"}) {
    dosfs::Entry e;
    e.host = name;
    d.entries.push_back(e);
  }
  struct Case {
    const char* what;
    const char* name;
    bool case_blind;
    const char* found;  // null: none
  } cases[] = {
      {"the name as listed", "\xE6\x9C\xAC" "a", true, "\xE6\x9C\xAC" "a"},
      {"another case, the host ignoring it", "README.txt", true, "Readme.TXT"},
      {"another case, the host minding it", "README.txt", false, nullptr},
      {"unmappable characters are no case", "\xE6\x9C\xAC" "A", true, nullptr},
      {"nor do they stand for each other", "\xE6\x97\xA5" "A", true, nullptr},
  };
  for (const Case& c : cases) {
    const dosfs::Entry* e = dosfs::find_by_host(d, c.name, c.case_blind);
    if (!c.found)
      EXPECT_EQ(e, nullptr) << c.what;
    else
      EXPECT_TRUE(e && e->host == c.found) << c.what;
  }
}

}  // namespace
