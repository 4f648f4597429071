// DOS names on a host that keeps short names of its own (Windows): those
// are kept, and the names made for the other entries never take one.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support.h"

using namespace talven;

namespace {

TEST(DosNamesWithShortNames, ShortNamesAreKeptAndAvoided) {
  const std::string xy = "XY" + hash4("x y.txt") + "~1.TXT";
  struct Case {
    const char* what;
    std::vector<std::string> host, fixed, dos;
  } cases[] = {
      {"a short name stands for a long name",
       {"My Document.docx", "readme.txt"},
       {"MYDOCU~1.DOC", ""},
       {"MYDOCU~1.DOC", "README.TXT"}},
      {"a clean name another entry's short name holds gets an alias",
       {"ab.txt", "long name.txt"},
       {"", "AB.TXT"},
       {"AB" + hash4("ab.txt") + "~1.TXT", "AB.TXT"}},
      {"an alias a short name holds is passed over",
       {"x y.txt", "other name.txt"},
       {"", xy},
       {"XY" + hash4("x y.txt") + "~2.TXT", xy}},
  };
  for (const Case& c : cases) EXPECT_EQ(dos_names(c.host, c.fixed), c.dos) << c.what;
}

TEST(DosNamesWithShortNames, NoShortNamesIsTheAliasRule) {
  const std::vector<std::string> host = {"my document.docx", "a.txt", "A.TXT", ".bashrc"};
  EXPECT_EQ(dos_names(host, std::vector<std::string>(host.size())), dos_names(host));
}

}  // namespace
