/*
 * Checks that generated ids pass the validator and do not repeat, then tries the validator on
 * accepted forms and on near misses.
 */
#include "vorma-core/ids.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace vorma {
namespace {

TEST(Ids, NewIdsAreLowercaseVersion4AndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    const std::string id = new_uuid_v4();
    ASSERT_TRUE(is_uuid_v4(id)) << id;
    seen.insert(id);
  }
  // The set drops duplicates, so a smaller size would mean a repeated id.
  EXPECT_EQ(seen.size(), 2000u);
}

TEST(Ids, RecognisesOnlyLowercaseVersion4Text) {
  struct Case {
    const char* text;
    bool valid;
  };
  // Rows of the right length get past the size check and test the later ones: with "1b/c" at the
  // end, a slash stands where a hex digit belongs.
  const Case cases[] = {
      {"3f2b8c1e-9a4d-4e6f-b1c2-7d8e9f0a1b2c", true},
      {"00000000-0000-4000-8000-000000000000", true},
      {"ffffffff-ffff-4fff-bfff-ffffffffffff", true},
      {"3f2b8c1e-9a4d-4e6f-92c2-7d8e9f0a1b2c", true},   // variant 9
      {"3f2b8c1e-9a4d-4e6f-a2c2-7d8e9f0a1b2c", true},   // variant a
      {"3F2B8C1E-9A4D-4E6F-B1C2-7D8E9F0A1B2C", false},  // uppercase
      {"3f2b8c1e-9a4d-4e6f-B1c2-7d8e9f0a1b2c", false},  // one uppercase digit
      {"3f2b8c1e-9a4d-1e6f-b1c2-7d8e9f0a1b2c", false},  // version 1
      {"3f2b8c1e-9a4d-5e6f-b1c2-7d8e9f0a1b2c", false},  // version 5
      {"3f2b8c1e-9a4d-4e6f-c1c2-7d8e9f0a1b2c", false},  // variant c
      {"3f2b8c1e-9a4d-4e6f-71c2-7d8e9f0a1b2c", false},  // variant 7
      {"3f2b8c1e9a4d4e6fb1c27d8e9f0a1b2c", false},      // no hyphens
      {"3f2b8c1e-9a4d-4e6f-b1c2-7d8e9f0a1b2", false},   // too short
      {"3f2b8c1e-9a4d-4e6f-b1c2-7d8e9f0a1b2c0", false}, // too long
      {"3f2b8c1e-9a4d-4e6f-b1c27-d8e9f0a1b2c", false},  // hyphen misplaced
      {"3f2b8c1g-9a4d-4e6f-b1c2-7d8e9f0a1b2c", false},  // not hex
      {"../../../../etc/passwd-xxxxxxxxxxxxxx", false},
      {"3f2b8c1e-9a4d-4e6f-b1c2-7d8e9f0a1b/c", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_uuid_v4(c.text), c.valid) << c.text;
  // The explicit length keeps the NUL as the 36th character. Passed as a plain C string, the text
  // would end at 35 and only test the length check.
  EXPECT_FALSE(is_uuid_v4(std::string_view("3f2b8c1e-9a4d-4e6f-b1c2-7d8e9f0a1b2\0", 36)));
}

} // namespace
} // namespace vorma
