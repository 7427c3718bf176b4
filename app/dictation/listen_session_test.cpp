/*
 * Exercises listen sessions from both ends without audio hardware: the loop that runs a session,
 * and the checks that admit or refuse a request. For the loop, a fake opener registered on the
 * application handle hands out a fake microphone, and both read one shared struct, so a test
 * steers the session by setting its fields. The session blocks the test thread until it ends, so
 * anything that must happen midway is done from the microphone's drain callback, and the channels
 * are read afterwards. For requests, a driver is installed whose inbox nobody receives from, so
 * accepted commands stay there to be counted.
 */
#include "app/dictation/listen_session.h"

#include <cmath>

#include <gtest/gtest.h>

#include "app/dictation/testing/dictation_rig.h"
#include "app/dictation/testing/fixture_dictation_models.h"
#include "app/session/session_state.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::dictation {
namespace {

namespace ed = vorma::engine::dictation;
using Kind = ListenProgress::Kind;

// A microphone that delivers `per_pass` samples of silence each drain (none
// when 0) and counts its reopens.
struct FakeMicWorld {
  std::size_t per_pass = 0;
  int reopens = 0;
  bool fail_open = false;
  // Runs at the start of each drain, before any samples are produced. It is the way for a test to
  // send a stop or answer region jobs while the session holds the thread.
  std::function<void()> on_drain;
  // When set, the samples of each drain (instead of `per_pass` zeros).
  std::function<std::vector<float>()> source;
};

// Keeps no state of its own: settings and counters live in the referenced world, which must
// outlive the microphone and can still be read once the session has destroyed it.
class FakeListenMic final : public ListenMic {
public:
  explicit FakeListenMic(FakeMicWorld& world) : world_(world) {}
  void drain(std::vector<float>& out) override {
    if (world_.on_drain) world_.on_drain();
    if (world_.source) {
      const auto samples = world_.source();
      out.insert(out.end(), samples.begin(), samples.end());
      return;
    }
    // Zeros still count as captured samples. Only a `per_pass` of 0 makes the session see a
    // microphone that delivers nothing.
    out.insert(out.end(), world_.per_pass, 0.0f);
  }
  // The stream never reports an end, so a counted reopen comes from missing samples.
  bool stream_ended() override { return false; }
  bool reopen() override {
    // Reopening succeeds but changes no delivery setting, so a deaf microphone stays deaf
    // afterwards.
    ++world_.reopens;
    return true;
  }
  // Adds nothing, which keeps a session's sample total equal to what its drains delivered.
  void drain_final(std::vector<float>&) override {}

private:
  FakeMicWorld& world_;
};

class FakeOpener final : public ListenMicOpener {
public:
  explicit FakeOpener(FakeMicWorld& world) : world_(world) {}
  Result<std::unique_ptr<ListenMic>> open(AppHandle&, const std::optional<std::string>&) override {
    // This text should reach the log, while the requester gets the fixed sentence for users
    // instead.
    if (world_.fail_open) return fail("no such device");
    return std::unique_ptr<ListenMic>(std::make_unique<FakeListenMic>(world_));
  }

private:
  FakeMicWorld& world_;
};

class ListenSessionTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The assertion ends the test here if the fixture models cannot be loaded, because `run`
    // dereferences them unchecked. The opener must be registered before a session starts, or the
    // session would open the real capture.
    models = testing::fixture_dictation_models();
    ASSERT_TRUE(models);
    rig.app.manage<ListenMicOpener>(std::make_shared<FakeOpener>(mic));
  }

  struct Outcome {
    ListenResult reply;
    std::vector<ListenProgress> progress;
  };

  // Runs one session with the stop channel prepared by `before`.
  Outcome run(std::chrono::milliseconds bound,
              const std::function<void(channel::Sender<bool>&)>& before = {}) {
    auto [reply_tx, reply_rx] = channel::make_unbounded<ListenResult>();
    auto [progress_tx, progress_rx] = channel::make_unbounded<ListenProgress>();
    auto [stop_tx, stop_rx] = channel::make_unbounded<bool>();
    // Kept in the fixture rather than in this function so that drain callbacks can send on it
    // during the session. Each run replaces it.
    stop = std::move(stop_tx);
    ListenCommand command;
    command.reply = std::move(reply_tx);
    command.progress = std::move(progress_tx);
    command.stop = std::move(stop_rx);
    command.bound = bound;
    command.on_open = [this] { ++opened; };
    // Called before the session starts, so whatever it sends is already queued when the session
    // first looks.
    if (before) before(stop);
    // The job receiver also moves to the fixture, where a drain callback can take the cut regions
    // and play the part of the correcting worker.
    auto [jobs_tx, jobs_rx] = channel::make_unbounded<ed::RegionJob>();
    jobs = std::move(jobs_rx);
    auto bundle = std::make_shared<ed::DictationBundle>(std::move(jobs_tx));
    auto [commands_tx, commands_rx] = channel::make_bounded<vorma::engine::DictationCommandPtr>(8);
    DriverContext context{rig.app, rig.manager, *models, bundle, results, commands_rx};
    // The session is called directly, not through a request, so the waiter and the flag a request
    // would have set are put in place by hand. The session is expected to remove them.
    rig.manager->listen_queue.waiters.push_back(std::make_unique<ListenWaiter>());
    rig.manager->listening = true;
    run_listen_session(context, std::move(command));
    // The placeholder is a success with text, so a session that never replies fails the checks for
    // an empty reply instead of passing unnoticed.
    Outcome out{std::string("unanswered"), {}};
    if (auto got = reply_rx.try_recv()) out.reply = std::move(*got);
    while (auto p = progress_rx.try_recv())
      out.progress.push_back(std::move(*p));
    return out;
  }
  std::size_t warnings_with(const vorma::testing::LogCapture& logs, std::string_view text) {
    std::size_t n = 0;
    for (const auto& line : logs.lines())
      n += line.level == log::Level::Warn && line.message.find(text) != std::string::npos;
    return n;
  }

  testing::DictationRig rig;
  FakeMicWorld mic;
  std::optional<vorma::engine::DictationModels> models;
  // Must stay above `results`, which refers into it: members are initialised in the order they are
  // declared.
  channel::Pair<ed::RegionResult> result_pair = channel::make_unbounded<ed::RegionResult>();
  channel::Receiver<ed::RegionResult>& results = result_pair.receiver;
  channel::Receiver<ed::RegionJob> jobs;
  channel::Sender<bool> stop;
  int opened = 0;
};

// The value sent tells the two kinds of stop apart: false asks the session to finish, which still
// reports Closed, and true abandons it, which reports nothing. Both reply with empty text, and
// `opened` stays 0 over both runs because the microphone is never reached.
TEST_F(ListenSessionTest, AStopBeforeTheMicrophoneOpensRepliesEmpty) {
  const struct {
    bool abandon;
    std::vector<ListenProgress> progress;
  } cases[] = {{false, {{Kind::Closed, {}, false}}}, {true, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.abandon);
    vorma::testing::LogCapture logs;
    auto out = run(std::chrono::seconds(10), [&](auto& s) { s.send(c.abandon); });
    ASSERT_TRUE(out.reply);
    EXPECT_EQ(*out.reply, "");
    EXPECT_EQ(out.progress, c.progress);
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(logs.contains("[listen] session ended before the microphone opened"));
    EXPECT_FALSE(rig.manager->listening); // the waiter went
  }
}

TEST_F(ListenSessionTest, AMicrophoneThatWillNotOpenRepliesItsErrorWithoutClosed) {
  vorma::testing::LogCapture logs;
  mic.fail_open = true;
  auto out = run(std::chrono::seconds(10));
  ASSERT_FALSE(out.reply);
  EXPECT_EQ(out.reply.error().message, kListenNoMic);
  EXPECT_TRUE(out.progress.empty());
  EXPECT_EQ(warnings_with(logs, "[listen] mic start failed: no such device"), 1u);
}

// With `per_pass` at 0 the session hears nothing, reopens the device once and then gives up well
// before its 60 s bound. Giving up is not an error: the reply is an empty text and Closed is still
// reported.
TEST_F(ListenSessionTest, ADeafMicrophoneIsReopenedOnceThenStalls) {
  vorma::testing::LogCapture logs;
  const auto started = rig.clock->now();
  auto out = run(std::chrono::seconds(60));
  ASSERT_TRUE(out.reply);
  EXPECT_EQ(*out.reply, "");
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(mic.reopens, 1);
  EXPECT_EQ(warnings_with(logs, "[listen] no samples 3000 ms after the microphone opened: "
                                "reopened (1 of 1)"),
            1u);
  EXPECT_EQ(warnings_with(logs, "[listen] session closed by its own bound: Stalled after"), 1u);
  EXPECT_TRUE(logs.contains("(no samples)"));
  // The reopen at 3 s, then 5 s without samples (and the correction wait, 0 here).
  const auto took = rig.clock->now() - started;
  EXPECT_GE(took, std::chrono::seconds(8));
  EXPECT_LT(took, std::chrono::milliseconds(8100));
  EXPECT_EQ(out.progress, (std::vector<ListenProgress>{{Kind::Closed, {}, false}}));
}

TEST_F(ListenSessionTest, AnHourBoundRunsAtMostSixMinutes) {
  vorma::testing::LogCapture logs;
  // One sample per drain is enough to count as a live microphone, so neither the reopen nor the
  // stall ends the session and the ceiling decides: 3600 s asked, 360 s granted.
  mic.per_pass = 1;
  const auto started = rig.clock->now();
  auto out = run(std::chrono::hours(1));
  ASSERT_TRUE(out.reply);
  const auto took = rig.clock->now() - started;
  EXPECT_GE(took, std::chrono::seconds(360));
  EXPECT_LT(took, std::chrono::milliseconds(360100));
  EXPECT_TRUE(logs.contains("[listen] session closed by its own bound: Ceiling after"));
  EXPECT_EQ(mic.reopens, 0);
}

TEST_F(ListenSessionTest, AskedToStopDeliversAndAbandonedDoesNot) {
  const struct {
    bool abandon;
    bool closed;
    const char* log;
  } cases[] = {{false, true, "[listen] session closed after"},
               {true, false, "[listen] session closed by its own bound: Abandoned after"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.abandon);
    vorma::testing::LogCapture logs;
    mic.per_pass = 160;
    int drains = 0;
    // The stop goes out at the start of the 20th drain, which then still delivers its samples, so
    // the finished session counts 20 x 160 = 3200. The callback refers to this iteration's counter
    // and is replaced before the next run.
    mic.on_drain = [&] {
      if (++drains == 20) (void)stop.send(c.abandon);
    };
    auto out = run(std::chrono::seconds(60));
    ASSERT_TRUE(out.reply);
    EXPECT_EQ(*out.reply, "");
    // Compares the presence of a final Closed with the expected flag; the empty check comes first
    // because an abandoned session may have no progress at all.
    EXPECT_EQ(!out.progress.empty() && out.progress.back().kind == Kind::Closed, c.closed);
    EXPECT_TRUE(logs.contains(c.log));
    EXPECT_TRUE(logs.contains("3200 samples") || c.abandon);
  }
}

// A loud sine: the fixture voice activity model hears speech in it.
std::vector<float> tone(std::size_t samples, std::size_t& phase) {
  // The caller keeps `phase` between calls, so consecutive chunks join into one unbroken sine
  // whatever their length.
  std::vector<float> out(samples);
  for (auto& v : out)
    v = 0.3f * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 220.0 * phase++ / 16000.0));
  return out;
}

TEST_F(ListenSessionTest, SpeechIsCutCorrectedAndReportedAsItSettles) {
  // 1.5 s of tone, then silence; every cut region is answered with "Hello.".
  std::size_t phase = 0;
  int pass = 0;
  // Each pass delivers 1600 samples, 0.1 s at 16 kHz, so 15 passes make the 1.5 s of tone. The
  // silence after it lets the region be cut while the session is still running.
  mic.source = [&] {
    ++pass;
    return pass <= 15 ? tone(1600, phase) : std::vector<float>(1600, 0.0f);
  };
  int regions = 0;
  // Runs before `source` raises `pass`, so the value 40 is seen at the start of the 41st drain,
  // after 4 s of audio. Jobs are answered first, so corrections found in that drain are queued
  // before the stop.
  mic.on_drain = [&] {
    while (auto job = jobs.try_recv()) {
      ++regions;
      (void)result_pair.sender.send({"Hello.", job->region});
    }
    if (pass == 40) (void)stop.send(false);
  };
  auto out = run(std::chrono::seconds(60));
  ASSERT_TRUE(out.reply);
  // Just a lower limit, since the number of regions depends on where the fixture model hears
  // speech end.
  ASSERT_GE(regions, 1);
  EXPECT_NE(out.reply->find("Hello."), std::string::npos);
  ASSERT_FALSE(out.progress.empty());
  EXPECT_EQ(out.progress.front(), (ListenProgress{Kind::Speaking, {}, true}));
  EXPECT_EQ(out.progress.back(), (ListenProgress{Kind::Closed, {}, false}));
  std::string texts;
  for (const auto& p : out.progress)
    if (p.kind == Kind::Text) texts += (texts.empty() ? "" : " ") + p.text;
  // Text reports carry new pieces, not the whole text so far: joined with single spaces they must
  // give exactly the reply.
  EXPECT_EQ(texts, *out.reply);
  EXPECT_EQ(out.progress[out.progress.size() - 2], (ListenProgress{Kind::Speaking, {}, false}));
}

// --- requests

struct CountedWaiter final : ListenWaiter {
  explicit CountedWaiter(int& released) : released_(released) {}
  // Destruction is what releasing a waiter means here, so the count shows when the queue or a
  // refusal let one go.
  ~CountedWaiter() override { ++released_; }
  int& released_;
};

class ListenRequestTest : public ::testing::Test {
protected:
  // A small capacity lets a test fill the inbox. The receiver is kept in the fixture so that the
  // channel stays open and its length can be read.
  void install_driver(std::size_t capacity = 8) {
    auto [sender, inbox] = channel::make_bounded<vorma::engine::DictationCommandPtr>(capacity);
    inbox_ = std::move(inbox);
    rig.manager->driver.emplace(NamedThread{}, std::move(sender), inference::AsrVariant::V3);
  }
  Result<bool> request() {
    // The receiving ends die when this helper returns; these tests look at the admission result,
    // not at a session's reply.
    auto [reply_tx, reply_rx] = channel::make_unbounded<ListenResult>();
    auto [stop_tx, stop_rx] = channel::make_unbounded<bool>();
    auto command = std::make_unique<ListenCommand>();
    command->reply = std::move(reply_tx);
    command->stop = std::move(stop_rx);
    return request_listen_session(rig.app, std::move(command),
                                  std::make_unique<CountedWaiter>(released));
  }
  static std::string refusal(const Result<bool>& r) { return r ? "accepted" : r.error().message; }

  testing::DictationRig rig;
  channel::Receiver<vorma::engine::DictationCommandPtr> inbox_;
  int released = 0;
};

TEST_F(ListenRequestTest, RefusalsComeInTheirOrder) {
  install_driver();
  // Both obstacles are set at once, so the first answer proves that dictation is checked before a
  // meeting. They are then lifted one by one to uncover the next refusal.
  rig.manager->active = true;
  rig.state->session->lock_session()->starting_slot = session::StartRequest{};
  EXPECT_EQ(refusal(request()), kListenDictating);
  rig.manager->active = false;
  EXPECT_EQ(refusal(request()), kListenMeeting);
  rig.state->session->lock_session()->starting_slot.reset();
  rig.manager->driver.reset();
  EXPECT_EQ(refusal(request()), kListenNotReady);
  install_driver();
  // A closed queue refuses with the same text as an absent driver, even though a driver is
  // installed again.
  rig.manager->listen_queue.closed = true;
  EXPECT_EQ(refusal(request()), kListenNotReady);
  EXPECT_EQ(released, 4); // every refused waiter is let go
  EXPECT_EQ(inbox_.len(), 0u);
}

TEST_F(ListenRequestTest, TheThirdOfThreeQuickRequestsIsRefused) {
  install_driver();
  auto first = request();
  ASSERT_TRUE(first);
  // The value false means that nothing is ahead of this request.
  EXPECT_FALSE(*first);
  auto second = request();
  ASSERT_TRUE(second);
  EXPECT_TRUE(*second); // it waits behind the first
  EXPECT_EQ(refusal(request()), kListenCatchingUp);
  EXPECT_TRUE(rig.manager->listening);
  EXPECT_EQ(inbox_.len(), 2u);
  // Just the refused third waiter is gone; the two accepted ones stay queued with their commands.
  EXPECT_EQ(released, 1);
}

TEST_F(ListenRequestTest, ARunningDictationSessionMakesTheFirstWait) {
  install_driver();
  // `active` stays false, so the request is accepted, but the value must say that it waits.
  rig.manager->session_running = true;
  auto first = request();
  ASSERT_TRUE(first);
  EXPECT_TRUE(*first);
}

TEST_F(ListenRequestTest, ACommandThatCannotBeQueuedTakesItsWaiterBack) {
  // With room for one command, the first request fills the inbox and the second fails when posted.
  // Its waiter must be taken out again without disturbing the first, which is why one waiter
  // remains and `listening` stays true.
  install_driver(1);
  ASSERT_TRUE(request());
  EXPECT_EQ(refusal(request()), kListenNotReady);
  EXPECT_EQ(released, 1);
  EXPECT_EQ(rig.manager->listen_queue.waiters.size(), 1u);
  EXPECT_TRUE(rig.manager->listening);
}

} // namespace
} // namespace vorma::app::dictation
