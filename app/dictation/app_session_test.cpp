// A dictation run by the application's own session host, with the fixture
// models, a recording meeting's microphone tap, and the fake desktop and
// clipboard: the corrected text is pasted into the target process, one row is
// stored and the user's clipboard comes back.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "app/database/pool.h"
#include "app/database/testing/library_fixture.h"
#include "app/dictation/dictation_session.h"
#include "app/dictation/testing/dictation_rig.h"
#include "app/dictation/testing/fixture_dictation_models.h"
#include "app/session/session_state.h"
#include "platform/input/testing/fake_desktop.h"

extern char** environ;

namespace vorma::app::dictation {
namespace {

namespace ed = vorma::engine::dictation;
using namespace std::chrono_literals;

// A process of its own for the target window (this program is never a
// target); its image names the application.
class ChildProcess {
public:
  ChildProcess() {
    char program[] = "/bin/sleep";
    char seconds[] = "60";
    char* argv[] = {program, seconds, nullptr};
    if (posix_spawn(&pid_, program, nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~ChildProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

private:
  pid_t pid_ = -1;
};

// A loud sine: the fixture voice activity model hears speech in it.
std::vector<float> tone(std::size_t samples) {
  std::vector<float> out(samples);
  for (std::size_t i = 0; i < samples; ++i)
    out[i] = 0.3f * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 220.0 * i / 16000.0));
  return out;
}

TEST(DictationThroughTheAppHost, ADictationIsPastedIntoTheTargetStoredAndTheClipboardPutBack) {
  auto models = testing::fixture_dictation_models();
  ASSERT_TRUE(models);
  ChildProcess target;
  ASSERT_GT(target.pid(), 0);
  const auto pid = static_cast<std::uint32_t>(target.pid());

  testing::DictationRig rig;
  std::filesystem::create_directories(rig.dir.path() / "library");
  auto library = database::open_library_database(rig.dir.path() / "library");
  ASSERT_TRUE(library) << library.error().message;
  rig.state->db = *library;
  {
    auto s = rig.state->session->lock_session();
    s->meeting_id = "live";
    s->live_mark = 1700000000.0;
  }
  rig.set_settings([](settings::Settings& s) {
    s.asr_model_version = settings::AsrModelVersion::V3;
    s.dictation_auto_paste = true;
    s.dictation_restore_clipboard = true;
  });
  auto desktop = std::make_shared<input::testing::FakeDesktopWindows>();
  auto clipboard = std::make_shared<input::testing::FakeClipboard>();
  desktop->windows = {{.id = 7, .pid = pid, .switchable = true, .title = "Editor"}};
  desktop->foreground = 7;
  clipboard->set_foreign({{"UTF8_STRING", "before"}});
  int served = 0;
  desktop->on_paste = [&] { served += clipboard->read_promise(pid) ? 1 : 0; };
  rig.app.manage<input::DesktopWindows>(desktop);
  rig.app.manage<input::SystemClipboard>(clipboard);

  // The batch thread's stand-in answers every region with one text.
  auto [jobs_tx, jobs_rx] = channel::make_unbounded<ed::RegionJob>();
  auto [results_tx, results_rx] = channel::make_unbounded<ed::RegionResult>();
  auto bundle = std::make_shared<ed::DictationBundle>(std::move(jobs_tx));
  std::thread batch([jobs = std::move(jobs_rx), results = std::move(results_tx)]() mutable {
    while (auto job = jobs.recv())
      (void)results.send({"Hello there.", job->region});
  });
  auto [commands_tx, commands_rx] = channel::make_bounded<vorma::engine::DictationCommandPtr>(8);
  auto [tap_tx, tap_rx] = channel::make_unbounded<std::vector<float>>();

  rig.manager->active = true;
  StartDictation start;
  start.meeting_mic = engine::DictationHold{std::move(tap_rx), nullptr};
  // 1.5 s of tone and 0.5 s of silence, then the stop: what the tap still
  // holds is taken at the stop.
  (void)tap_tx.send(tone(24000));
  (void)tap_tx.send(std::vector<float>(8000, 0.0f));
  (void)commands_tx.send(std::make_unique<StopDictation>());
  DriverContext context{rig.app, rig.manager, *models, bundle, results_rx, commands_rx};
  run_dictation_session(context, std::move(start));
  bundle.reset();
  context.bundle.reset();
  batch.join();

  EXPECT_EQ(desktop->pastes, 1);
  EXPECT_EQ(served, 1); // the target process read the promised text
  auto stored = rig.state->db->lock_writer();
  ASSERT_TRUE(stored);
  EXPECT_EQ(database::testing::rows_text(stored->connection(),
                                         "SELECT text, cleanedText, targetApp FROM dictation"),
            "Hello there.|NULL|sleep");
  EXPECT_EQ(clipboard->current("UTF8_STRING"), "before");
  EXPECT_TRUE(clipboard->current(input::kRestoredMarkerTarget));
  const auto committed = rig.payloads("dictation:event");
  ASSERT_FALSE(committed.empty());
  EXPECT_NE(committed.back().find(R"("text":"Hello there.")"), std::string::npos)
      << committed.back();
}

} // namespace
} // namespace vorma::app::dictation
