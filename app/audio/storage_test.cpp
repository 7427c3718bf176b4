/*
 * Tests the audio folder functions and their commands against real files in a temporary directory.
 * The fixture registers a state that points at that directory and an opener that only records,
 * then calls command bodies directly with a hand-built context. Tests lay files down, run a
 * function or command, and compare the result with the disk, the events the fake shell collected
 * and the folders the opener was given.
 */
#include "app/audio/storage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/commands/command_context.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "platform/shell/opener.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/ids.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::audio {
namespace {
namespace fs = std::filesystem;

// Stands in for the file browser. A folder is recorded even when the call is then refused, and an
// empty refusal text means success.
class RecordingOpener final : public shell::Opener {
public:
  Status reveal_folder(const fs::path& folder) override {
    shown.push_back(folder);
    if (!refusal.empty()) return fail(refusal);
    return {};
  }
  std::vector<fs::path> shown;
  std::string refusal;
};

class AudioStorage : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(audio);
    state->audio_dir = audio;
    // The state is shared with the app, and its audio_dir is set before it is registered, so
    // commands find the temporary folder.
    app.register_state(state);
    app.manage<shell::Opener>(opener);
  }

  // A file in the meeting's folder (the folder made on the way).
  void put(const std::string& meeting, const std::string& name) {
    fs::create_directories(audio / meeting);
    vorma::testing::write_file(audio / meeting / name, "x");
  }

  // Runs the given body directly; the name only goes into the context and does not select which
  // command runs. The id is taken as Json so that any text can be passed.
  CommandResult call(const char* name, Json meeting, CommandResult (*body)(CommandContext&)) {
    CommandContext context(name, Json{{"meetingId", std::move(meeting)}}, "main", app);
    return body(context);
  }

  // Declaration order matters: audio is derived from dir, and app is built from shell and runtime,
  // so those must be constructed first and destroyed last.
  vorma::testing::TempFolder dir{"vorma-storage"};
  fs::path audio = dir.path() / "audio";
  std::string id = new_uuid_v4();
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
};

TEST_F(AudioStorage, HasAudioAndProcessingByTheFilesPresent) {
  // One row per folder content, with the expected answer to both questions. Raw files make both
  // true, while a manifest or an unnumbered recording makes only the first true.
  struct Case {
    const char* name;
    std::vector<std::string> files; // "-" alone: the folder exists, empty
    bool has_audio;
    bool processing;
  };
  const Case cases[] = {
      {"no folder", {}, false, false},
      {"empty folder", {"-"}, false, false},
      {"manifest only, its stretches not looked at", {"segments.json"}, true, false},
      {"unnumbered recording", {"audio.wav"}, true, false},
      {"older microphone recording", {"mic.m4a"}, true, false},
      {"system capture still raw", {"system.raw"}, true, true},
      {"both raw files", {"mic.raw", "system.raw"}, true, true},
      {"numbered stretch without a manifest", {"audio_1.mp3", "audio.data"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new id for each row gives it a folder of its own, so files from an earlier row cannot
    // change the answer.
    const std::string meeting = new_uuid_v4();
    for (const std::string& file : c.files) {
      if (file == "-")
        fs::create_directories(audio / meeting);
      else
        put(meeting, file);
    }
    // Each answer is checked twice, from the plain function and through its command, which must
    // wrap the same value as a JSON boolean.
    EXPECT_EQ(meeting_has_audio(audio, meeting), c.has_audio);
    EXPECT_EQ(meeting_audio_is_processing(audio, meeting), c.processing);
    auto has = call("audio_has_audio", meeting, audio_has_audio_command);
    ASSERT_TRUE(has) << has.error().message;
    EXPECT_EQ(*has, OrderedJson(c.has_audio));
    auto processing = call("audio_is_processing", meeting, audio_is_processing_command);
    ASSERT_TRUE(processing) << processing.error().message;
    EXPECT_EQ(*processing, OrderedJson(c.processing));
  }
}

TEST_F(AudioStorage, ProcessingEndsWhenTheRawFilesGo) {
  put(id, "system.raw");
  EXPECT_TRUE(meeting_audio_is_processing(audio, id));
  // With the raw file replaced by a finished recording, processing turns false while the meeting
  // still has audio.
  fs::remove(audio / id / "system.raw");
  put(id, "audio.mp3");
  EXPECT_FALSE(meeting_audio_is_processing(audio, id));
  EXPECT_TRUE(meeting_has_audio(audio, id));
}

TEST_F(AudioStorage, TextThatIsNoMeetingIdNamesNoFolder) {
  // Folders these texts would name if they were joined to the audio folder.
  put("x", "audio.mp3");
  // This lands beside the audio folder, still inside the temporary directory, where an id of two
  // dots would lead.
  put("..", "mic.raw");
  // With a manifest directly in the audio folder, an empty id or a single dot would seem to have
  // audio if it were simply joined to the path.
  vorma::testing::write_file(audio / "segments.json", "[]");
  // Shaped like a version 4 UUID but in upper case, so only the letter case makes it unacceptable.
  const std::string upper = "3F2B8C1E-9A4D-4E6F-B1C2-7D8E9F0A1B2C";
  put(upper, "audio.mp3");
  // The explicit length of 3 keeps the zero byte inside the string; without it the text would end
  // after the first letter.
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "x", "a/b", "..\\x",
                                                         "C:", std::string("m\0x", 3), upper}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(meeting_has_audio(audio, bad));
    EXPECT_FALSE(meeting_audio_is_processing(audio, bad));
    auto deleted = call("audio_delete_audio", bad, audio_delete_audio_command);
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().message, "Refusing to delete audio for unsafe id " + bad);
    auto opened = call("audio_open_folder", bad, audio_open_folder_command);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, "No audio files for meeting " + bad);
  }
  // The files planted above must survive the refused deletes, and neither an event nor an opened
  // folder may result.
  EXPECT_TRUE(fs::exists(audio / "x" / "audio.mp3"));
  EXPECT_TRUE(fs::exists(audio / upper / "audio.mp3"));
  EXPECT_TRUE(fs::exists(audio / "segments.json"));
  EXPECT_TRUE(shell.emitted().empty());
  EXPECT_TRUE(opener->shown.empty());
}

TEST_F(AudioStorage, DeleteRemovesTheWholeFolderAndTellsTheWindows) {
  // The second meeting shows that the delete stays within one folder.
  const std::string other = new_uuid_v4();
  put(id, "segments.json");
  put(id, "audio_0.mp3");
  // A nested folder makes sure the delete is recursive and not limited to the files directly
  // inside.
  fs::create_directories(audio / id / "nested");
  vorma::testing::write_file(audio / id / "nested" / "deep.bin", "x");
  put(other, "audio.mp3");

  auto deleted = call("audio_delete_audio", id, audio_delete_audio_command);
  ASSERT_TRUE(deleted) << deleted.error().message;
  EXPECT_TRUE(deleted->is_null());
  EXPECT_FALSE(fs::exists(audio / id));
  EXPECT_TRUE(fs::exists(audio / other / "audio.mp3"));
  // The payload is the id as a JSON string, hence the quotes around it in the expected text.
  EXPECT_EQ(shell.emitted_text(), (std::vector<std::string>{"audio:deleted \"" + id + "\""}));

  // Already gone: still a success, still told.
  auto again = call("audio_delete_audio", id, audio_delete_audio_command);
  ASSERT_TRUE(again) << again.error().message;
  // The count covers both deletes, since the one that found nothing sends the event as well.
  EXPECT_EQ(shell.emitted().size(), 2u);
}

TEST_F(AudioStorage, AFailedDeleteNamesTheFolderAndSendsNothing) {
  // An audio "folder" that is a file: the meeting's folder under it cannot be examined.
  fs::remove_all(audio);
  // With a plain file as the parent, removal fails for a reason other than a missing path, so it
  // is not taken for an already deleted folder.
  vorma::testing::write_file(audio, "not a folder");
  auto deleted = call("audio_delete_audio", id, audio_delete_audio_command);
  ASSERT_FALSE(deleted);
  // Only the start is compared, because the cause after the colon is the system's own wording.
  EXPECT_TRUE(deleted.error().message.starts_with("Failed to delete audio dir " +
                                                  (audio / id).string() + ": "))
      << deleted.error().message;
  EXPECT_TRUE(shell.emitted().empty());
}

TEST_F(AudioStorage, OpenFolderShowsTheMeetingsFolderOnlyWhenItHasAudio) {
  auto none = call("audio_open_folder", id, audio_open_folder_command);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "No audio files for meeting " + id);
  // An existing but empty folder is refused just like a missing one, before the opener is reached.
  fs::create_directories(audio / id);
  EXPECT_FALSE(call("audio_open_folder", id, audio_open_folder_command));
  EXPECT_TRUE(opener->shown.empty());

  put(id, "segments.json");
  auto shown = call("audio_open_folder", id, audio_open_folder_command);
  ASSERT_TRUE(shown) << shown.error().message;
  EXPECT_TRUE(shown->is_null());
  // Exactly one entry: the two refused calls above left nothing behind.
  EXPECT_EQ(opener->shown, (std::vector<fs::path>{audio / id}));

  // From here the opener refuses, and its message must come back behind the command's own prefix.
  opener->refusal = "No application is registered as handling this file";
  auto refused = call("audio_open_folder", id, audio_open_folder_command);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "Failed to open folder: No application is registered as handling this file");
}

} // namespace
} // namespace vorma::app::audio
