/*
 * Runs remove_meeting_files against a real temporary folder tree and fetch_screenshot_ids against
 * a test library. The file tests create small files, call the removal through the fixture and look
 * at what is left on disk. Between them they fix three outcomes: missing files count as success,
 * an unsafe meeting id or a failed removal returns an error, and an unsafe screenshot id is passed
 * over.
 */
#include "app/meetings/meeting_files.h"

#include <fstream>

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "vorma-core/ids.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::meetings {
namespace {
namespace fs = std::filesystem;

class MeetingFiles : public ::testing::Test {
protected:
  void SetUp() override {
    for (const fs::path& d : {media, audio, voicerefs})
      fs::create_directories(d);
  }

  static void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }

  Status remove(std::string_view id, std::vector<std::string> shots = {}) {
    return remove_meeting_files(media, audio, voicerefs, id, shots);
  }

  // Declared first because members are initialised in order and the three folders below take their
  // paths from it.
  vorma::testing::TempFolder dir{"vorma-files"};
  fs::path media = dir.path() / "media";
  fs::path audio = dir.path() / "audio";
  fs::path voicerefs = dir.path() / "voicerefs";
  std::string id = new_uuid_v4();
  std::string other = new_uuid_v4();
};

TEST_F(MeetingFiles, RemovesTheMeetingsFilesOnly) {
  const std::string shot1 = new_uuid_v4(), shot2 = new_uuid_v4(), kept_shot = new_uuid_v4();
  for (const auto& s : {shot1, shot2, kept_shot})
    touch(media / (s + ".png"));
  for (const char* name :
       {".0.mixed.data", ".1.mixed.data", ".12.mixed.data", ".mic.data", ".system.data"})
    touch(voicerefs / (id + name));
  touch(voicerefs / (other + ".0.mixed.data"));
  // Shares the meeting's id but not a lane suffix, so it has to survive: matching on the id alone
  // would delete it.
  touch(voicerefs / (id + ".notes.txt"));
  touch(audio / id / "mic.wav");
  touch(audio / id / "sub" / "deep.bin");
  touch(audio / other / "mic.wav");

  ASSERT_TRUE(remove(id, {shot1, shot2}));
  EXPECT_FALSE(fs::exists(media / (shot1 + ".png")));
  EXPECT_FALSE(fs::exists(media / (shot2 + ".png")));
  EXPECT_TRUE(fs::exists(media / (kept_shot + ".png")));
  EXPECT_FALSE(fs::exists(voicerefs / (id + ".12.mixed.data")));
  EXPECT_FALSE(fs::exists(voicerefs / (id + ".mic.data")));
  EXPECT_TRUE(fs::exists(voicerefs / (other + ".0.mixed.data")));
  EXPECT_TRUE(fs::exists(voicerefs / (id + ".notes.txt")));
  EXPECT_FALSE(fs::exists(audio / id));
  EXPECT_TRUE(fs::exists(audio / other / "mic.wav"));
}

TEST_F(MeetingFiles, MissingFilesAndFoldersAreNoError) {
  EXPECT_TRUE(remove(id, {new_uuid_v4()}));
  fs::remove_all(voicerefs);
  EXPECT_TRUE(remove(id));
}

TEST_F(MeetingFiles, UnsafeIdsTouchNothing) {
  // Bait for the id "../x": joined onto voicerefs it leads to x.mic.data beside the folders,
  // joined onto audio to the folder x.
  touch(dir.path() / "x.mic.data");
  touch(dir.path() / "x" / "keep");
  touch(media / "evil.png");
  // The explicit length 3 keeps the NUL inside the string. The last id is a UUID in upper case,
  // which is refused as well.
  for (const std::string& bad :
       std::vector<std::string>{"../x", "", ".", "..", "a/b", std::string("m\0x", 3),
                                "3F2B8C1E-9A4D-4E6F-B1C2-7D8E9F0A1B2C"}) {
    auto removed = remove(bad);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().message, "Refusing to delete audio for unsafe id " + bad);
  }
  EXPECT_TRUE(fs::exists(dir.path() / "x.mic.data"));
  EXPECT_TRUE(fs::exists(dir.path() / "x" / "keep"));
  // An unsafe screenshot id is skipped, the rest goes on.
  touch(audio / id / "a.wav");
  // Joined onto media with ".png" added, this id would lead back to evil.png.
  EXPECT_TRUE(remove(id, {"../media/evil"}));
  EXPECT_TRUE(fs::exists(media / "evil.png"));
  EXPECT_FALSE(fs::exists(audio / id));
}

TEST_F(MeetingFiles, AFailureStopsWithThePath) {
  // A folder where a lane file should be cannot be removed as a file.
  touch(voicerefs / (id + ".mic.data") / "inner");
  touch(audio / id / "a.wav");
  auto removed = remove(id);
  ASSERT_FALSE(removed);
  const std::string path = (voicerefs / (id + ".mic.data")).string();
  EXPECT_TRUE(removed.error().message.starts_with("Failed to remove voiceref shard " + path + ": "))
      << removed.error().message;
  // Lane files go before the audio folder, so a failure on one leaves the audio in place.
  EXPECT_TRUE(fs::exists(audio / id / "a.wav"));
}

class ScreenshotIds : public database::testing::LibraryTest {};

TEST_F(ScreenshotIds, InTimeOrder) {
  // 'late' has the smallest createdAt of m1 and still comes last, so startTime decides; 'early'
  // and 'early2' tie at 2 and follow createdAt, 5 before 6.
  exec("INSERT INTO meeting (id, startedAt) VALUES ('m1', 1), ('m2', 1);"
       "INSERT INTO screenshot (id, meetingId, startTime, width, height, createdAt) VALUES "
       "('late', 'm1', 9, 1, 1, 1), ('early', 'm1', 2, 1, 1, 5), ('early2', 'm1', 2, 1, 1, 6), "
       "('other', 'm2', 1, 1, 1, 1);");
  auto ids = fetch_screenshot_ids(pool(), "m1");
  ASSERT_TRUE(ids);
  EXPECT_EQ(*ids, (std::vector<std::string>{"early", "early2", "late"}));
}

} // namespace
} // namespace vorma::app::meetings
