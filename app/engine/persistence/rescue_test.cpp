/*
 * Drives the rescue against real files on disk and checks where each ends up, what is logged and
 * what enrolment is given. A test lays out the working folder and, for a resumed meeting, the
 * meeting's folder with its ".pending_offset", then calls the rescue, which runs on the calling
 * thread, so results can be checked as soon as it returns. Settings, wait times and the enrolment
 * outcome have to be in place before that call. The last two tests leave the rescue out and check
 * the reader of old raw files and the length calculation on their own.
 */
#include "app/engine/persistence/rescue.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/audio/codec.h"
#include "app/audio/segment_manifest.h"
#include "app/engine/persistence/testing/discard_fixture.h"
#include "vorma-core/file_bytes.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::discard::kMeeting;
using vorma::testing::LogCapture;

// Creates the parent folder first, so a test can name a file in a working or meeting folder that
// does not exist yet. An empty text still leaves a file of zero bytes, which the empty-mix test
// needs.
void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A raw file of `seconds` of a 440 Hz tone at `amplitude`.
std::vector<float> write_raw(const fs::path& path, double seconds, float amplitude) {
  // The count is cut to a whole number of samples: 1.5 seconds gives 24000, and 0 seconds gives an
  // empty file, not a missing one.
  std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * 440.0 * i / 16000.0));
  fs::create_directories(path.parent_path());
  // The floats go out as they lie in memory, four bytes a sample, which makes the 64000 bytes a
  // second that raw lengths are worked out from.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(samples.data()),
             static_cast<std::streamsize>(samples.size() * sizeof(float)));
  // Handed back so that a test can compare audio cut from the file with the exact samples written.
  return samples;
}

class Rescue : public testing::discard::DiscardTest {
protected:
  fs::path working() const { return state->audio_dir / ".active_session"; }
  fs::path folder() const { return state->audio_dir / std::string(kMeeting); }
  // A missing file reads as a marker text, so a comparison fails with a readable message instead
  // of dereferencing an empty result.
  std::string read(const fs::path& path) {
    auto bytes = vorma::read_file_bytes(path);
    return bytes ? *bytes : "<missing>";
  }
  // Replaces the whole settings store, so it has to run before the rescue reads the setting.
  void recording_disabled() {
    auto values = settings::default_settings();
    values.audio_recording_enabled = false;
    state->settings =
        std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json", values);
  }
  void rescue() { rescue_orphans(kMeeting, app); }
};

TEST_F(Rescue, StreamedOrphanJoinsAResumedMeeting) {
  // These bytes are no real MP3, so the length comes from the size: 16000 bytes are logged as
  // about 2.0 seconds, or 8000 bytes a second.
  write_text(working() / "audio.mp3", std::string(16000, 'n'));
  write_text(working() / "audio.mic.mp3", "new mic");
  write_text(working() / "audio.data", "voice");
  write_text(folder() / "audio.mp3", "old mix");
  // Where the new stretch starts on the meeting's timeline. The same 62.5 must reach the
  // manifest's last segment, the enrolment and the archive call, and the file must be gone
  // afterwards, or a later stretch could take the offset again.
  write_text(folder() / ".pending_offset", "62.5");
  LogCapture logs;

  rescue();

  EXPECT_EQ(read(folder() / "audio_0.mp3"), "old mix");
  EXPECT_EQ(read(folder() / "audio.mp3"), std::string(16000, 'n'));
  EXPECT_EQ(read(folder() / "audio.mic.mp3"), "new mic");
  EXPECT_EQ(read(folder() / "audio.data"), "voice");
  EXPECT_FALSE(fs::exists(working()));
  EXPECT_TRUE(logs.contains(fmt::format(
      "Rescue: migrated streamed orphan artifacts into {} (~2.0s)", folder().string())));
  auto manifest = audio::load_segment_manifest(folder() / "segments.json");
  ASSERT_TRUE(manifest) << manifest.error().message;
  ASSERT_FALSE(manifest->empty());
  EXPECT_EQ(manifest->back(), (audio::AudioSegment{"audio.mp3", 62.5}));
  EXPECT_FALSE(audio::read_pending_offset(folder()));

  const auto enrolments = speakers->enrolments();
  ASSERT_EQ(enrolments.size(), 1u);
  EXPECT_EQ(enrolments[0].audio.data_file, folder() / "audio.data");
  EXPECT_EQ(enrolments[0].offset, 62.5);
  EXPECT_EQ(speakers->calls.lines(),
            testing::discard::Lines{fmt::format("archive {} audio.data 62.5", kMeeting)});
  EXPECT_FALSE(state->recording->post_stop.post_stop_in_flight(kMeeting));
}

TEST_F(Rescue, EmptyMixStaysAndKeepsTheWorkingFolder) {
  // A mix of zero bytes is not moved, and its presence keeps the working folder in place, while
  // the voice data beside it still moves.
  write_text(working() / "audio.mp3", "");
  write_text(working() / "audio.data", "voice");
  LogCapture logs;
  rescue();
  EXPECT_EQ(read(folder() / "audio.data"), "voice");
  EXPECT_FALSE(fs::exists(folder() / "audio.mp3"));
  EXPECT_TRUE(fs::exists(working() / "audio.mp3"));
  EXPECT_TRUE(logs.contains("post-stop: no audio.mp3 present"));
  EXPECT_TRUE(logs.contains("engine cleanup will retry"));
}

TEST_F(Rescue, RecordingDisabledKeepsOnlyTheVoiceData) {
  recording_disabled();
  // With recording disabled the mix and the track go away with the working folder; the voice data
  // still moves, since enrolment needs it.
  write_text(working() / "audio.mp3", "mix");
  write_text(working() / "audio.system.mp3", "system");
  write_text(working() / "audio.data", "voice");
  write_text(folder() / ".pending_offset", "30");
  LogCapture logs;
  rescue();
  EXPECT_EQ(read(folder() / "audio.data"), "voice");
  EXPECT_FALSE(fs::exists(folder() / "audio.mp3"));
  EXPECT_FALSE(fs::exists(working()));
  EXPECT_FALSE(logs.contains("post-stop: no audio.mp3 present")); // handled as if mixed
}

// A resumed meeting's folder still holds the earlier stretch's files. A track
// file there is kept; the voice data is the newer stretch's, which its
// enrolment at the newer offset must read.
TEST_F(Rescue, AnExistingTrackStaysButTheEarlierStretchsVoiceDataGivesWay) {
  write_text(working() / "audio.mic.mp3", "orphan mic");
  write_text(working() / "audio.data", "orphan voice");
  write_text(folder() / "audio.mic.mp3", "first mic");
  write_text(folder() / "audio.data", "first voice");
  write_text(folder() / ".pending_offset", "40");
  LogCapture logs;
  rescue();
  EXPECT_EQ(read(folder() / "audio.mic.mp3"), "first mic");
  EXPECT_EQ(read(folder() / "audio.data"), "orphan voice");
  EXPECT_FALSE(fs::exists(working()));
  EXPECT_TRUE(logs.contains("already exists \u2014 leaving it, discarding the orphan copy"));
  EXPECT_TRUE(logs.contains("gives way to the orphan's"));
  const auto enrolments = speakers->enrolments();
  ASSERT_EQ(enrolments.size(), 1u);
  EXPECT_EQ(enrolments[0].audio.data_file, folder() / "audio.data");
  EXPECT_EQ(enrolments[0].offset, 40);
}

TEST_F(Rescue, OldRawsAreMixedNormalisedAndWrittenAsLanes) {
  // Both files hold the same tone in the same phase, so their peaks add up: 0.2 + 0.1 = 0.3 before
  // the level is raised. The tolerances on peak and length below allow for lossy MP3 coding.
  const auto mic = write_raw(working() / "mic.raw", 90, 0.2f);
  write_raw(working() / "system.raw", 90, 0.1f);
  LogCapture logs;

  rescue();

  EXPECT_TRUE(logs.contains(fmt::format("Audio mixed for {}: mic=90s, system=90s, output={}",
                                        kMeeting, (folder() / "audio.mp3").string())));
  auto mix = audio::decode_audio_path(folder() / "audio.mp3");
  ASSERT_TRUE(mix) << mix.error().message;
  float peak = 0;
  for (float s : *mix)
    peak = std::max(peak, std::fabs(s));
  EXPECT_NEAR(peak, 0.89f, 0.05f); // raised from 0.3
  EXPECT_NEAR(static_cast<double>(mix->size()) / 16000.0, 90.0, 0.2);

  for (std::string_view lane : {"mic", "system"}) {
    SCOPED_TRACE(lane);
    std::string content = read(state->voicerefs_dir / fmt::format("{}.{}.data", kMeeting, lane));
    // Guards the step past the first eight bytes below.
    ASSERT_GT(content.size(), 8u);
    // The stored lane is XORed with the meeting id, repeated over its length. Applying the same
    // XOR again gives the plain bytes: eight zeros, then the MP3.
    for (std::size_t i = 0; i < content.size(); ++i)
      content[i] = static_cast<char>(content[i] ^ kMeeting[i % kMeeting.size()]);
    EXPECT_EQ(content.substr(0, 8), std::string(8, '\0'));
    const std::vector<std::uint8_t> mp3(content.begin() + 8, content.end());
    auto samples = audio::decode_audio_file(mp3, "mp3");
    ASSERT_TRUE(samples) << samples.error().message;
    EXPECT_NEAR(static_cast<double>(samples->size()) / 16000.0, 90.0, 0.2);
  }
  EXPECT_FALSE(fs::exists(working()));

  // Enrolment cut its samples from the moved raws.
  const auto enrolments = speakers->enrolments();
  ASSERT_EQ(enrolments.size(), 1u);
  EXPECT_EQ(enrolments[0].offset, 0.0);
  ASSERT_TRUE(enrolments[0].audio.windows);
  const auto& window = enrolments[0].mic_sample;
  ASSERT_TRUE(window);
  // Samples 16000 to 24000 are the tone from 1.0 to 1.5 seconds. They match exactly because they
  // come from the raw file and not from the lossy mix.
  EXPECT_EQ(*window, std::vector<float>(mic.begin() + 16000, mic.begin() + 24000));
  // Once a mix exists the old raws are retired.
  EXPECT_FALSE(fs::exists(folder() / "mic.raw"));
  EXPECT_FALSE(fs::exists(folder() / "system.raw"));
}

TEST_F(Rescue, EmptyRawsAreLeftForCleanup) {
  write_raw(working() / "mic.raw", 90, 0.2f);
  // One empty file is enough to leave both: the full 90 seconds of mic stay put and the meeting's
  // folder is not even created.
  write_raw(working() / "system.raw", 0, 0.2f);
  LogCapture logs;
  rescue();
  EXPECT_TRUE(logs.contains("Rescue: orphan .active_session/ has empty raws (mic 90.0s, system "
                            "0.0s) \u2014 leaving for cleanup"));
  EXPECT_TRUE(fs::exists(working() / "mic.raw"));
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_TRUE(speakers->enrolments().empty());
}

TEST_F(Rescue, WaitsForAnotherHolderOfTheSlotThenProceeds) {
  // Retries every 5 ms and gives up after 50 ms, logged as 0.05s; the default wait would hold the
  // test for 30 seconds.
  app.manage(std::make_shared<RescueTiming>(RescueTiming{5ms, 50ms}));
  // Kept in a variable to the end of the test, so the slot stays taken throughout. The rescue goes
  // ahead without it and must not release a claim that is not its own.
  const auto other = state->recording->post_stop.claim_meeting_generation(kMeeting);
  ASSERT_TRUE(other);
  write_text(working() / "audio.data", "voice");
  LogCapture logs;
  rescue();
  EXPECT_TRUE(logs.contains(fmt::format(
      "Rescue: post-stop work slot for {} still held after 0.05s \u2014 proceeding", kMeeting)));
  EXPECT_EQ(read(folder() / "audio.data"), "voice");
  EXPECT_TRUE(state->recording->post_stop.post_stop_in_flight(kMeeting)); // still the other's
}

TEST_F(Rescue, EnrolmentOutcomeIsParkedOnlyWhenSomethingHappened) {
  for (bool created : {false, true}) {
    SCOPED_TRACE(created);
    speaker::store::VoiceReferenceInfo reference;
    reference.speaker_id = "ref-1";
    speakers->outcome =
        created ? speaker::AutoEnrolResult{{reference}, {}} : speaker::AutoEnrolResult{};
    write_text(working() / "audio.data", "voice");
    // Clears what the previous round moved, so both rounds start from the same state and differ
    // only in the enrolment outcome.
    fs::remove_all(folder());
    rescue();
    const auto parked = state->recording->enrol_receipts.drain();
    std::size_t told_main = 0;
    for (const auto& e : shell.emitted())
      if (e.event == "voice_reference:receipts_parked" && e.target == "main") ++told_main;
    if (created) {
      EXPECT_EQ(parked, (std::vector<EnrolReceipt>{{std::string(kMeeting), speakers->outcome}}));
      EXPECT_EQ(told_main, 1u);
    } else {
      EXPECT_TRUE(parked.empty());
      EXPECT_EQ(told_main, 0u);
    }
  }
}

TEST_F(Rescue, NothingMovesWithoutAStateOrASafeId) {
  write_text(working() / "audio.data", "voice");
  LogCapture logs;
  // A handle with no state registered: the rescue logs that and returns before touching the files.
  AppHandle bare{shell, runtime};
  rescue_orphans(kMeeting, bare);
  EXPECT_TRUE(logs.contains("Rescue: AppState not available \u2014 skipping migration"));
  // Joined to the audio folder, this id would lead to a sibling of it, which is the path checked
  // below.
  rescue_orphans("../escape", app);
  EXPECT_TRUE(fs::exists(working() / "audio.data"));
  EXPECT_FALSE(fs::exists(state->audio_dir.parent_path() / "escape"));
}

TEST(OldRawWindows, ReadsOnlyWhatTheWindowAndTheFilesAllow) {
  vorma::testing::TempFolder dir{"vorma-raws"};
  const auto system = write_raw(dir.path() / "system.raw", 2, 0.5f);
  // The file's 2 seconds cover meeting time 10.0 to 12.0.
  const speaker::ClipExtractor windows = old_raw_windows(dir.path(), 10.0);
  LogCapture logs;

  // Times are taken relative to the base offset: (10.5 - 10.0) * 16000 = 8000 up to (11.0 - 10.0)
  // * 16000 = 16000.
  auto inside = windows("system", 10.5, 11.0);
  ASSERT_TRUE(inside);
  EXPECT_EQ(speaker::samples_from_clip(*inside),
            std::vector<float>(system.begin() + 8000, system.begin() + 16000));
  // Starts at sample 24000 of 32000, so 8000 samples remain of the 24000 asked for, at four bytes
  // each.
  auto tail = windows("system", 11.5, 13.0); // past the end: what there is
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->size(), 8000u * 4);

  // Refused whole, although 10.0 to 10.5 is in the file: a window is shortened at its end but not
  // at its start.
  EXPECT_FALSE(windows("system", 9.0, 10.5));  // before the file starts
  EXPECT_FALSE(windows("system", 11.0, 11.0)); // empty
  EXPECT_FALSE(windows("speaker", 10.0, 11.0));
  EXPECT_TRUE(logs.contains("post-stop: unknown source 'speaker' \u2014 no audio"));
  EXPECT_FALSE(windows("microphone", 10.0, 11.0)); // no mic.raw
  // The same request again, to show that the failed open is remembered: one line is logged for the
  // two calls.
  EXPECT_FALSE(windows("microphone", 10.0, 11.0));
  std::size_t open_failures = 0;
  for (const auto& line : logs.lines())
    open_failures += line.message.starts_with("post-stop: cannot open");
  EXPECT_EQ(open_failures, 1u); // not retried
}

TEST(RawSeconds, IsTheSizeOfFloatSamplesAt16kHz) {
  vorma::testing::TempFolder dir{"vorma-raws"};
  // 1.5 * 16000 samples * 4 bytes = 96000 bytes, and 96000 / 64000 is exactly 1.5, so plain
  // equality holds.
  write_raw(dir.path() / "mic.raw", 1.5, 0.1f);
  EXPECT_EQ(raw_seconds(dir.path() / "mic.raw"), 1.5);
  EXPECT_FALSE(raw_seconds(dir.path() / "none.raw"));
}

} // namespace
} // namespace vorma::app::engine
