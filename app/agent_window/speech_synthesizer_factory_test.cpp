/*
 * Checks the voice pack lookup and the synthesizer factory against temporary models folders, then
 * follows one sentence all the way to a sound device. The playback test synthesizes the sentence,
 * plays it into a test PulseAudio sink while recording that sink's monitor, and looks for the
 * fixture's tone in the recording. It is skipped when no test server is found.
 */
#include "app/agent_window/speech_synthesizer_factory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/audio_system.h"
#include "platform/audio/testing/pulse_test_env.h"
#include "platform/audio/testing/sink_recording.h"
#include "vorma-core/testing/prerequisite.h"
#include "vorma-core/testing/temp_dir.h"
#include "vorma-inference/testing/fixture_models.h"
#include "vorma-inference/tts/speech_synthesizer.h"

namespace vorma::app {
namespace {

namespace fs = std::filesystem;
// Must equal the id of the catalogue's PocketTts pack, because voice_pack_dir joins that id to the
// models folder.
constexpr std::string_view kPackFolder = "pocket-tts-english-3";

fs::path fixture_pack() { return inference::testing::fixture_model("tts"); }

TEST(VoicePackDir, IsThePacksFolderOnlyWhenItIsADirectory) {
  struct Case {
    std::string_view name;
    // A plain function pointer is enough, as the lambdas below capture nothing.
    void (*make)(const fs::path& folder);
    bool found;
  };
  for (const Case& c : {
           Case{"no folder", [](const fs::path&) {}, false},
           Case{"a file instead", [](const fs::path& f) { vorma::testing::write_file(f, "x"); },
                false},
           Case{"an empty folder", [](const fs::path& f) { fs::create_directory(f); }, true},
       }) {
    SCOPED_TRACE(c.name);
    vorma::testing::TempFolder models("vorma-models");
    c.make(models.path() / kPackFolder);
    const auto dir = voice_pack_dir(models.path());
    if (c.found)
      EXPECT_EQ(dir, models.path() / kPackFolder);
    else
      EXPECT_EQ(dir, std::nullopt);
  }
}

TEST(SpeechSynthesizerFactory, BuildsFromWhateverPackIsInstalledWhenCalled) {
  vorma::testing::TempFolder models("vorma-models");
  // Made while the models folder is still empty and used again after the pack appears, which shows
  // that the lookup happens at the call and not here.
  auto factory = speech_synthesizer_factory(models.path());
  auto none = factory();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "no voice pack is installed");

  // A link will do for an installed pack, because is_directory follows it to its target.
  fs::create_directory_symlink(fixture_pack(), models.path() / kPackFolder);
  auto built = factory();
  ASSERT_TRUE(built) << built.error().message;
  EXPECT_EQ((*built)->sample_rate(), 24000u);
  // `built` is still alive during the comparison, so a second synthesizer cannot reuse its
  // address.
  EXPECT_NE(factory()->get(), built->get()); // a new synthesizer on every call
}

TEST(SpeechSynthesizerPlayback, ASpokenSentenceReachesTheSinkWithTheFixturesTone) {
  auto env = audio::testing::PulseTestEnv::find();
  if (!env) VORMA_SKIP_MISSING("no test PulseAudio server (tests/services/start-pulse.sh)");
  auto audio_system = audio::connect_pulse("vorma-tests");
  ASSERT_TRUE(audio_system) << audio_system.error().message;

  vorma::testing::TempFolder models("vorma-models");
  fs::create_directory_symlink(fixture_pack(), models.path() / kPackFolder);
  auto synthesizer = speech_synthesizer_factory(models.path())();
  ASSERT_TRUE(synthesizer) << synthesizer.error().message;
  const std::uint32_t rate = (*synthesizer)->sample_rate();

  std::vector<float> speech;
  auto spoken = (*synthesizer)
                    ->start_synthesis((*synthesizer)->bind_voice("ash"), "Hello, how are you?",
                                      [&](std::span<const float> frame) {
                                        // Gathers the frames into one buffer, so the whole length
                                        // is known before playback starts.
                                        speech.insert(speech.end(), frame.begin(), frame.end());
                                        return false;
                                      });
  ASSERT_TRUE(spoken) << spoken.error().message;
  ASSERT_FALSE(speech.empty());

  // Recording starts before playback, so the beginning of the speech is not missed. It uses the
  // synthesizer's rate, so its sample counts can be compared with the speech's.
  auto recording =
      audio::testing::SinkRecording::start(**audio_system, env->system_sink + ".monitor", rate);
  ASSERT_TRUE(recording) << recording.error().message;

  std::atomic<std::size_t> written{0};
  audio::PlaybackRequest play;
  play.sink_id = env->system_sink;
  // With one channel a frame is one sample, which lets played_frames() be compared with
  // speech.size() below.
  play.spec = {audio::SampleFormat::F32, rate, 1};
  play.stream_name = "speech";
  // The callback refers to `speech` and `written`, so both are declared before the playback and
  // outlive it.
  play.on_write = [&](std::span<float> out) {
    const std::size_t from = written.load();
    // Never reads past the speech: with 1000 samples left and room for 1024 it copies 1000, and
    // later calls copy none.
    const std::size_t count = std::min(out.size(), speech.size() - from);
    std::copy_n(speech.begin() + static_cast<std::ptrdiff_t>(from), count, out.begin());
    written.store(from + count); // the rest of `out` stays silent
  };
  auto playback = (*audio_system)->open_playback(std::move(play));
  ASSERT_TRUE(playback) << playback.error().message;
  // What was recorded before the start is counted apart, so it does not pass for speech in the
  // wait below.
  const std::size_t before = (*recording)->size();
  ASSERT_TRUE((*playback)->start());

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Gives up after 20 seconds; the assertion after the loop tells a finished playback from a
  // timeout.
  while ((*playback)->played_frames() < speech.size() &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_GE((*playback)->played_frames(), speech.size());
  // The monitor trails the sink: wait for the speech and half a second after it.
  const std::size_t wanted = before + speech.size() + rate / 2;
  // At 24000 samples a second, the extra half second is 12000 samples.
  ASSERT_GE((*recording)->wait_for(wanted), wanted);
  playback->reset();
  (*recording)->stop();

  // The loudest tenth of a second holds the 440 Hz tone, well above another pitch.
  const std::vector<float> heard = (*recording)->samples();
  // An amplitude of 0.25 gives 0.125 squared, about 0.0156, so the floor of 0.005 leaves room for
  // a tone of roughly a third of that power. The other pitch must stay a hundred times weaker, so
  // loud noise alone does not pass.
  const auto [best, other] = audio::testing::loudest_tone(heard, 0, 440.0, rate);
  // A tone of amplitude about 0.25 gives a power of about (0.25 / 2)^2.
  EXPECT_GT(best, 0.005);
  EXPECT_LT(other, best / 100.0);
}

} // namespace
} // namespace vorma::app
