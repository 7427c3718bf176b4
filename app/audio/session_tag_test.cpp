#include "app/audio/session_tag.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "vorma-core/file_bytes.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::audio {
namespace {

constexpr std::string_view kId = "3f2b8c1e-9a4d-4e6f-b1c2-7d8e9f0a1b2c";

TEST(SessionTag, NamesTheMeetingOnlyWhenItHoldsAnId) {
  vorma::testing::TempFolder dir{"vorma-tag"};
  EXPECT_FALSE(read_session_tag(dir.path())); // no tag
  ASSERT_TRUE(write_session_tag(dir.path(), kId));
  EXPECT_EQ(read_session_tag(dir.path()), std::string(kId));

  struct Case {
    std::string text;
    bool named;
  };
  for (const Case& c :
       {Case{std::string(kId) + "\n", true}, Case{"", false}, Case{"../escape", false},
        Case{"3F2B8C1E-9A4D-4E6F-B1C2-7D8E9F0A1B2C", false},
        Case{std::string(kId) + std::string(kId), false}}) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(vorma::write_file_bytes(dir.path() / kSessionTagFile, c.text));
    EXPECT_EQ(read_session_tag(dir.path()).has_value(), c.named);
  }
}

TEST(SessionTag, RefusesToWriteAnythingButAnId) {
  vorma::testing::TempFolder dir{"vorma-tag"};
  auto written = write_session_tag(dir.path(), "../escape");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "unsafe meeting id ../escape");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / kSessionTagFile));
}

} // namespace
} // namespace vorma::app::audio
