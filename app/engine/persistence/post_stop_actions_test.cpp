// A stopped recording's post-stop work delivering the meeting through the
// real post-meeting actions: a folder and a local web hook.
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include <fmt/core.h>

#include "app/engine/persistence/stop.h"
#include "app/engine/persistence/testing/stop_fixture.h"
#include "app/export/actions/testing/actions_fixture.h"
#include "app/http/testing/local_http_server.h"
#include "app/llm/summary_neighbours.h"
#include "app/settings/secret_store.h"
#include "platform/credentials/testing/memory_store.h"

namespace vorma::app::engine {
namespace {

namespace fs = std::filesystem;
using testing::stop::kMeeting;
using testing::stop::write_text;

// Serves both as the web hook action's id and as part of the name its secret is stored under.
constexpr std::string_view kHook = "c1d2e3f4-a5b6-4c7d-8e9f-a0b1c2d3e4f5";
constexpr std::string_view kShot = "d4c3b2a1-f6e5-4d8c-9b0a-1f2e3d4c5b6a";

// The summaries' side as a recording sees it, with the real post-meeting
// actions and a summary step that answers what the test says. It notes what
// had been delivered when the meeting's summary was queued.
class ActionsAfterMeeting final : public AfterMeetingWork {
public:
  ActionsAfterMeeting(AppHandle& app, std::function<std::string()> delivered)
      : real_(app), delivered_(std::move(delivered)) {}

  std::optional<std::uint64_t> claim_summarize_slot(std::string_view, std::uint8_t,
                                                    std::uint8_t) override {
    // A fixed token, so the slot always counts as free and the chain takes the claimed path.
    return 7;
  }
  int post_meeting_task(AppHandle&, std::string_view, std::optional<std::uint64_t>) override {
    // Makes no summary; the number alone decides which branch the chain takes.
    return answer;
  }
  void run_post_meeting_actions(AppHandle& app, std::string_view id) override {
    real_.run_post_meeting_actions(app, id);
  }
  void start_post_meeting_actions(AppHandle& app, std::string_view id) override {
    real_.start_post_meeting_actions(app, id);
  }
  void enqueue_summary(AppHandle&, std::string_view) override {
    // The chain's thread writes here while the test polls `queued_after`.
    std::lock_guard lock(mutex);
    queued_after = delivered_();
  }

  // Not guarded by the mutex, so a test must set it before it stops the recording.
  int answer = 0;
  std::mutex mutex;
  std::optional<std::string> queued_after;

private:
  llm::SummaryAfterMeetingWork real_;
  std::function<std::string()> delivered_;
};

class PostStopActions : public testing::stop::StopFixture {
protected:
  void SetUp() override {
    // Registered first, so the fixture's recording fake is not used.
    app.manage<AfterMeetingWork>(after);
    StopFixture::SetUp();
    auto options = std::make_shared<webhook::DeliveryOptions>();
    options->sleeper = &sleeper;
    app.manage(std::move(options));
    // The hook's secret is looked up by its action id; the first test expects this value back as
    // the request's authorization header.
    state->secrets = std::make_shared<settings::SecretStore>(credentials);
    credentials->put("Vorma", fmt::format("vorma-webhook-auth-{}", kHook), "Bearer s3cret");

    fs::create_directories(export_folder);
    settings::Settings value;
    settings::PostMeetingAction folder =
        exports::testing::folder_action("f1", export_folder.string());
    auto& destination = std::get<settings::FolderDestination>(folder.destination);
    // With both switched on the folder receives an .mp3 and a .png beside the .md, which
    // `delivered` counts one by one.
    destination.audio = true;
    destination.screenshots = true;
    settings::PostMeetingAction hook =
        exports::testing::webhook_action(std::string(kHook), server.url("/meetings"));
    value.post_meeting_actions = {folder, hook};
    use_settings(std::move(value));

    // Goes live only after the settings are in place; the rows below then belong to the live
    // meeting.
    go_live(kMeeting);
    exec(fmt::format("INSERT INTO segment (id, meetingId, source, text, startTime, endTime, "
                     "createdAt) VALUES ('s1', '{}', 'system', 'hi', 0, 1, 1)",
                     kMeeting));
    exec(fmt::format("INSERT INTO screenshot (id, meetingId, startTime, width, height, createdAt) "
                     "VALUES ('{}', '{}', 0.5, 4, 4, 1)",
                     kShot, kMeeting));
    // Named after the screenshot row's id, which ties the picture to the row.
    write_text(state->media_dir / fmt::format("{}.png", kShot), "png");
    // The audio.mp3 is what lets `post_stop_work` see a mix.
    engine->files = {{"audio.mp3", "mix"}, {"audio.data", "pcm"}};
    server.respond(200, "ok");
  }

  // Waits only for the post-stop slot. The after-meeting chain has a thread of its own and may
  // still be delivering when this returns, so the tests poll for its results.
  void stop() {
    StopHooks hooks;
    ASSERT_TRUE(handle_session_stopped(app, std::nullopt, StopReason::User, hooks));
    ASSERT_TRUE(post_stop_done(kMeeting));
  }

  // `extension` includes the dot, as `path::extension` returns it. The folder must exist, or the
  // iterator throws; `SetUp` creates it.
  std::vector<std::string> exported(std::string_view extension) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(export_folder))
      if (entry.path().extension() == extension) names.push_back(entry.path().filename().string());
    return names;
  }

  // "md mp3 png requests" counts, as the summary's queueing saw them.
  std::string delivered() const {
    return fmt::format("{} {} {} {}", exported(".md").size(), exported(".mp3").size(),
                       exported(".png").size(), server.requests().size());
  }

  // Waits (at most 10 s) until both actions have delivered.
  bool both_delivered() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      // An exact match, so a doubled delivery fails as well: two .md files give "2 1 1 1", which
      // never becomes equal, and the wait runs out.
      if (delivered() == "1 1 1 1") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // The callback names `server` and `export_folder`, which are declared further down. That holds
  // because it is only stored here and first called when a summary is queued, long after
  // construction.
  std::shared_ptr<ActionsAfterMeeting> after =
      std::make_shared<ActionsAfterMeeting>(app, [this] { return delivered(); });
  std::shared_ptr<credentials::testing::MemoryCredentialStore> credentials =
      std::make_shared<credentials::testing::MemoryCredentialStore>();
  exports::testing::RecordingSleeper sleeper;
  http::testing::LocalHttpServer server;
  fs::path export_folder = dir_.path() / "exports";
};

TEST_F(PostStopActions, AStoppedMeetingReachesTheFolderAndTheWebHook) {
  stop();
  ASSERT_TRUE(both_delivered()) << delivered();
  // Indexing the first request is covered by the wait above, which succeeds only with exactly one
  // request.
  const auto requests = server.requests();
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer s3cret");
  EXPECT_TRUE(events("actions:failed").empty());
}

TEST_F(PostStopActions, ABusySummarySlotQueuesTheSummaryAfterTheActionsEnded) {
  // The answer for a busy summary slot, which makes the chain run the actions itself and queue the
  // summary afterwards. Set before the stop, as the chain reads it on another thread.
  after->answer = 3;
  stop();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    {
      // Held in a scope of its own so that it is free during the sleep; otherwise
      // `enqueue_summary` could hardly get in.
      std::lock_guard lock(after->mutex);
      if (after->queued_after) break;
    }
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the summary was never queued";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::lock_guard lock(after->mutex);
  // This is the count taken at the moment of queueing, not now. A summary queued before the hook
  // was called would have left "1 1 1 0".
  EXPECT_EQ(*after->queued_after, "1 1 1 1");
}

} // namespace
} // namespace vorma::app::engine
