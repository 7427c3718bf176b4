#include "app/agent_window/window/places.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "app/agent_window/window/ear_state.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::agent_window {
namespace {

using vorma::testing::LogCapture;
using vorma::testing::read_file;
using vorma::testing::TempFolder;
using vorma::testing::write_file;

constexpr const char* kTwoPlaces =
    R"({"version":1,"places":[{"display":"A 0,0 1920x1080","anchor":"right","end":1904.0,"y":1004.0},)"
    R"({"display":"B 1920,0 1920x1080","anchor":"left","end":1936.0,"y":16.0}]})";

const Places kRead{1,
                   {{"A 0,0 1920x1080", EarSide::Right, 1904, 1004},
                    {"B 1920,0 1920x1080", EarSide::Left, 1936, 16}}};

TEST(EarPlaces, ReadsTheFileInItsForms) {
  struct Case {
    const char* text;
    Places places;
  };
  const Case cases[] = {
      {kTwoPlaces, kRead},
      {"{}", {0, {}}},
      {R"({"version":1})", {1, {}}},
      // Only files this system wrote hold places it can use.
      {R"({"version":0,"places":[["A",  "left", 1, 2], ["B", "right", 3, 4]]})", {0, {}}},
      {R"({"places":[["A", "left", 1, 2]]})", {0, {}}},
      {R"([1, [["A 0,0 1920x1080", "right", 1904, 1004]]])",
       {1, {{"A 0,0 1920x1080", EarSide::Right, 1904, 1004}}}},
      {R"({"version":1,"places":[{"y":2,"end":1,"anchor":"left","display":"A","note":"x"}]})",
       {1, {{"A", EarSide::Left, 1, 2}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto places = parse_places(c.text);
    ASSERT_TRUE(places) << places.error().message;
    EXPECT_EQ(*places, c.places);
  }
}

TEST(EarPlaces, OnePlaceThatDoesNotReadRejectsTheFile) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {R"({"version":1,"places":[{"display":"A","anchor":"left","end":1}]})",
       "place 0: missing field `y`"},
      {R"({"version":1,"places":[{"display":"A","anchor":"up","end":1,"y":2}]})",
       "place 0: unknown variant `up`, expected `left` or `right`"},
      {R"({"version":1,"places":[["A","left",1]]})",
       "place 0: invalid length 3, expected a place of 4 values"},
      {R"({"version":1,"places":[{"display":"A","anchor":"left","end":"1","y":2}]})",
       "place 0: invalid type for `end`: expected a number, got a string"},
      {R"({"version":-1})", "invalid value for `version`: -1 is negative"},
      {R"({"version":1,"places":{}})",
       "invalid type for `places`: expected an array, got an object"},
      {R"([1])", "invalid length 1, expected [version, places]"},
      {R"("places")", "invalid type for the places: expected an object or an array, got a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto places = parse_places(c.text);
    ASSERT_FALSE(places);
    EXPECT_EQ(places.error().message, c.error);
  }
  EXPECT_FALSE(parse_places(R"({"version":1,"version":1})"));
  EXPECT_FALSE(parse_places("{"));
}

TEST(EarPlaces, IsWrittenCompactlyInItsOrderAndReadsBack) {
  EXPECT_EQ(places_json(kRead), kTwoPlaces);
  EXPECT_EQ(parse_places(places_json(kRead)), kRead);
}

class EarPlacesFile : public ::testing::Test {
protected:
  std::filesystem::path file() const { return dir.path() / "assistant-ear.json"; }
  TempFolder dir{"vorma-ear-places"};
  EarState ear;
  LogCapture logs;
};

TEST_F(EarPlacesFile, AMissingFileIsSilentAndItsPathIsRecorded) {
  load_ear_places(ear, dir.path());
  EXPECT_EQ(ear.places_path, file());
  EXPECT_TRUE(ear.places.empty());
  EXPECT_EQ(ear.version, 0u);
  EXPECT_TRUE(logs.lines().empty());
}

TEST_F(EarPlacesFile, IsReadOnceAndOnlyWithADataDirectory) {
  load_ear_places(ear, std::nullopt);
  EXPECT_FALSE(ear.places_path);
  write_file(file(), kTwoPlaces);
  load_ear_places(ear, dir.path());
  EXPECT_EQ(ear.places, kRead.places);
  EXPECT_EQ(ear.version, 1u);
  write_file(file(), "{}");
  load_ear_places(ear, dir.path());
  EXPECT_EQ(ear.places, kRead.places);
}

TEST_F(EarPlacesFile, AFileThatDoesNotParseGivesNoPlacesAndIsLogged) {
  write_file(file(), R"({"version":1,"places":[{"display":"A","anchor":"left","end":1}]})");
  load_ear_places(ear, dir.path());
  EXPECT_TRUE(ear.places.empty());
  EXPECT_EQ(ear.places_path, file());
  EXPECT_TRUE(logs.contains("agent ear places: parsed=no err=place 0: missing field `y`"));
}

TEST_F(EarPlacesFile, AFileThatCannotBeReadIsLogged) {
  std::filesystem::create_directory(file());
  load_ear_places(ear, dir.path());
  EXPECT_TRUE(ear.places.empty());
  EXPECT_TRUE(logs.contains("agent ear places: read=no err="));
}

TEST_F(EarPlacesFile, OnlyChangedPlacesWithAKnownFileAreSaved) {
  ear.places = kRead.places;
  ear.version = 1;
  EXPECT_FALSE(places_to_save(ear)); // not dirty
  ear.places_dirty = true;
  EXPECT_FALSE(places_to_save(ear)); // no file recorded
  ear.places_path = dir.path() / "more" / "assistant-ear.json";
  auto save = places_to_save(ear);
  ASSERT_TRUE(save);
  write_places(ear, *save);
  EXPECT_EQ(read_file(*ear.places_path), kTwoPlaces);
  EXPECT_FALSE(ear.places_dirty);
  EXPECT_EQ(std::filesystem::status(dir.path() / "more").permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

TEST_F(EarPlacesFile, PlacesChangedDuringTheWriteStayDirty) {
  ear.places = kRead.places;
  ear.version = 1;
  ear.places_dirty = true;
  ear.places_path = file();
  auto save = places_to_save(ear);
  ear.places.pop_back();
  write_places(ear, *save);
  EXPECT_TRUE(ear.places_dirty);
}

TEST_F(EarPlacesFile, AFailedSaveIsLoggedAndWaitsForTheNextChange) {
  write_file(dir.path() / "blocker", "");
  ear.places = kRead.places;
  ear.version = 1;
  ear.places_dirty = true;
  ear.places_path = dir.path() / "blocker" / "assistant-ear.json";
  write_places(ear, *places_to_save(ear));
  EXPECT_TRUE(logs.contains("agent ear places: saved=no err="));
  EXPECT_FALSE(ear.places_dirty);
}

} // namespace
} // namespace vorma::app::agent_window
