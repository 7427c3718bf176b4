/*
 * Exercises a SyncCore built from fake parts, both directly and through the service made over it.
 * Some tests never start the core, so changes, kicks and pairing views run on the test's own
 * thread and can be checked at once. Others start it, let the scheduler and the watcher run, and
 * poll counters until the expected effect shows. Shutdown joins those threads, so counts read
 * after it are final. Objects that the core's functions capture are declared before the core and
 * therefore outlive it.
 */
#include "app/sync/real/sync_core.h"

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/sync/real/scheduler.h"
#include "app/sync/real/sync_service.h"
#include "app/sync/real/testing/scheduler_fakes.h"
#include "app/sync/status/refresh_status.h"

namespace vorma::app::sync {
namespace {

using testing::RecordingListener;
using testing::StepClock;

// Polls `done` for up to two seconds: for what another thread does.
template <class F> bool eventually(F done) {
  // 400 rounds of 5 ms make the two seconds; a condition that already holds returns without
  // sleeping.
  for (int i = 0; i < 400; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One more look after the last sleep, so that a condition met during it still counts.
  return done();
}

// Counts the forced and unforced status publications.
struct PublishCounts {
  // Atomic because the scheduler and the watcher publish from their own threads while the test
  // reads.
  std::atomic<int> forced{0};
  std::atomic<int> unforced{0};
  PublishStatus publish() {
    // The returned function keeps a pointer to this object, so the counts must outlive the core
    // that holds it.
    return [this](SyncCore&, bool force) { ++(force ? forced : unforced); };
  }
};

// The status refresh takes the writer, so nothing outside the core can ask
// for one: not through the core, its steps, nor the refresh itself.
template <class Core>
concept RefreshableThroughTheCore = requires(Core& core) {
  // Access is checked as part of substitution, so a private member makes the concept false instead
  // of stopping the build. That works only because the core's type is a template parameter.
  core.refresh_status(true);
};
template <class Steps>
concept RefreshableThroughTheSteps = requires(Steps& steps) {
  steps.publish_status;
};
template <class Refresh>
concept RefreshableDirectly = requires(SyncCore& core) {
  Refresh::run(core, true);
};
static_assert(!RefreshableThroughTheCore<SyncCore>);
static_assert(!RefreshableThroughTheSteps<SyncSteps>);
static_assert(!RefreshableDirectly<StatusRefresh>);

// The refreshes a core asked for, each with whether the writer was free then.
class ChangeThenRefreshTest : public database::testing::LibraryTest {
protected:
  // Opening the engine succeeds with a null engine, the answer for a computer where sync was never
  // turned on, so the operations run without a group. The vector needs no lock because these tests
  // never start the core and the refresh runs on the calling thread.
  std::shared_ptr<SyncCore> make_core() {
    return SyncCore::create(
        {.db = pool_,
         .open_engine = [](bool) { return EngineOpen(std::shared_ptr<SyncEngine>{}); },
         .publish_status =
             [this](SyncCore& core, bool forced) {
               EXPECT_TRUE(forced);
               // The writer taken here is a temporary that ends with this statement, so the probe
               // doesn't hold it into the next operation.
               writer_free.push_back(core.db->lock_writer().has_value());
             }});
  }
  std::vector<bool> writer_free;
};

TEST_F(ChangeThenRefreshTest, TheRefreshComesAfterTheChangeReleasedTheWriter) {
  auto core = make_core();
  // A failed ASSERT inside the lambda leaves only the lambda, so this flag shows afterwards that
  // the change ran to its end.
  bool changed = false;
  change_then_refresh(*core, [&] {
    auto writer = pool_->lock_writer();
    ASSERT_TRUE(writer);
    changed = true;
  });
  EXPECT_TRUE(changed);
  EXPECT_THROW(change_then_refresh(*core,
                                   [&] {
                                     // Held while the exception unwinds the lambda; the refresh
                                     // must find it free again before the exception reaches the
                                     // caller.
                                     auto writer = pool_->lock_writer();
                                     throw std::runtime_error("disk gone");
                                   }),
               std::runtime_error);
  EXPECT_EQ(writer_free, (std::vector<bool>{true, true})) << "a throwing change refreshes too";
}

TEST_F(ChangeThenRefreshTest, EveryOperationOfTheServiceRefreshesOnceWithTheWriterFree) {
  // The results are discarded: what counts is that an operation asks for its refresh even when it
  // is refused.
  const std::vector<std::pair<std::string, std::function<void(SyncService&)>>> operations = {
      {"turn_on", [](SyncService& sync) { (void)sync.turn_on("Desk"); }},
      {"remove_device", [](SyncService& sync) { (void)sync.remove_device("not-a-device"); }},
      {"reset", [](SyncService& sync) { (void)sync.reset(); }},
      {"leave", [](SyncService& sync) { (void)sync.leave(); }},
      {"notices_seen", [](SyncService& sync) { (void)sync.notices_seen(); }},
      {"join", [](SyncService& sync) { (void)sync.join("ABCD-2345", "000-005", "Desk"); }},
      {"offer_pairing", [](SyncService& sync) { (void)sync.offer_pairing(); }},
      {"offer_phone_pairing", [](SyncService& sync) { (void)sync.offer_phone_pairing(); }},
  };
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    // The vector belongs to the fixture and every core made here appends to it, so it is emptied
    // for each operation.
    writer_free.clear();
    auto core = make_core();
    auto service = make_sync_service(core);
    operation(*service);
    // Comparing the whole vector checks two things: one entry means one refresh, and true means
    // that the writer was free at that moment.
    EXPECT_EQ(writer_free, std::vector<bool>{true});
  }
}

TEST(SyncCoreTest, SpawnRunsThreadsOnlyBetweenStartAndShutdown) {
  auto core = SyncCore::create({});
  std::atomic<int> ran{0};
  EXPECT_FALSE(core->spawn("sync-test", [&] { ++ran; }));
  core->mark_started();
  // Keeps the first thread busy while the second one starts, so that spawn meets a thread it must
  // not wait for.
  std::atomic<bool> release{false};
  ASSERT_TRUE(core->spawn("sync-test", [&] {
    while (!release.load())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++ran;
  }));
  ASSERT_TRUE(core->spawn("sync-test", [&] { ++ran; }));
  // Has to come before the shutdown, whose join would otherwise wait forever for the first thread.
  release.store(true);
  core->shutdown();
  // Shutdown joined both threads.
  EXPECT_EQ(ran.load(), 2);
  EXPECT_FALSE(core->spawn("sync-test", [&] { ++ran; }));
  EXPECT_EQ(ran.load(), 2);
}

TEST(SyncCoreTest, AThreadWhoseWorkThrowsIsStillJoined) {
  auto core = SyncCore::create({});
  core->mark_started();
  // An exception that escaped the thread would end the whole test process, so reaching the end of
  // the test shows that it was caught.
  ASSERT_TRUE(core->spawn("sync-test", [] { throw std::runtime_error("boom"); }));
  // The finished thread is joined when the next one starts, and again at shutdown.
  ASSERT_TRUE(core->spawn("sync-test", [] {}));
  core->shutdown();
}

TEST(SyncCoreTest, ThePairingEnvironmentSharesTheCoresSlotAndThreads) {
  auto core =
      SyncCore::create({.endpoint = {.address = "http://127.0.0.1:9", .tls_required = false}});
  PairingEnv env = core->pairing_env();
  EXPECT_EQ(env.slot, core->pairing);
  EXPECT_EQ(env.group, core->group);
  EXPECT_EQ(env.endpoint.address, "http://127.0.0.1:9");
  std::atomic<bool> ran{false};
  EXPECT_FALSE(env.spawn("sync-pair-test", [&] { ran = true; })) << "refused before start";
  core->mark_started();
  EXPECT_TRUE(env.spawn("sync-pair-test", [&] { ran = true; }));
  // The join makes the check of the flag below certain without polling.
  core->shutdown();
  EXPECT_TRUE(ran.load());
  // The environment outlives the core here, so its spawn has to cope with a core that no longer
  // exists.
  core.reset();
  EXPECT_FALSE(env.spawn("sync-pair-test", [] {})) << "the core is gone";
}

TEST(SyncCoreTest, TheListenerCellIsSetOnce) {
  auto core = SyncCore::create({});
  auto first = std::make_shared<RecordingListener>();
  EXPECT_FALSE(core->listener());
  EXPECT_TRUE(core->attach(first));
  EXPECT_FALSE(core->attach(std::make_shared<RecordingListener>()));
  EXPECT_EQ(core->listener(), first);
}

TEST(SyncCoreTest, ASecondStartStartsNoSecondScheduler) {
  PublishCounts published;
  auto core = SyncCore::create({.publish_status = published.publish()});
  auto service = make_sync_service(core);
  auto first = std::make_shared<RecordingListener>();
  auto second = std::make_shared<RecordingListener>();
  service->start(first);
  service->start(second);
  // The scheduler's start-up attribution shows it runs; it then waits 10 s.
  ASSERT_TRUE(eventually([&] { return first->count("attribute_received") == 1; }));
  service->shutdown();
  // Read again after the join, when no thread can add a call: a second scheduler's start-up
  // attribution would have made it 2.
  EXPECT_EQ(first->count("attribute_received"), 1u);
  EXPECT_TRUE(second->calls().empty());
  EXPECT_EQ(core->listener(), first);
}

TEST(SyncCoreTest, ShutdownEndsASchedulerInTheMiddleOfItsWait) {
  auto core = SyncCore::create({});
  start_sync_core(*core, std::make_shared<RecordingListener>());
  // Returns instead of waiting out the scheduler's 10 s and the watcher's hour.
  core->shutdown();
  EXPECT_TRUE(core->stopping());
}

TEST(SyncCoreTest, AKickWakesTheRunningScheduler) {
  PublishCounts published;
  std::atomic<int> ticks{0};
  auto core = SyncCore::create({.tick_body =
                                    [&](SyncCore&) {
                                      ++ticks;
                                      return TickOutcome{NothingToDo{}};
                                    },
                                .publish_status = published.publish()});
  auto service = make_sync_service(core);
  service->start(std::make_shared<RecordingListener>());
  // The scheduler may not have reached its wait yet; the signal keeps the permit until then, so
  // the kick isn't lost.
  service->kick();
  // The two seconds of polling are shorter than the scheduler's 10 s wait, so a tick seen here
  // comes from the kick and not from the timer.
  ASSERT_TRUE(eventually([&] { return ticks.load() == 1; }));
  EXPECT_TRUE(core->kicked.load()) << "only a tick of the real body takes the kick";
  service->shutdown();
  EXPECT_EQ(ticks.load(), 1);
}

TEST(PairingWatcherTest, AChangedViewPublishesAndADoneViewWakesTheScheduler) {
  PublishCounts published;
  auto clock = std::make_shared<StepClock>();
  auto core = SyncCore::create({.clock = clock, .publish_status = published.publish()});
  auto ticket = core->pairing->begin(PairingRole::Joining, PairingView::connecting());
  ASSERT_TRUE(ticket);

  // Called directly, as the core was never started and no watcher thread competes for the counts.
  on_pairing_view_changed(*core);
  EXPECT_EQ(published.forced.load(), 1);
  EXPECT_FALSE(core->pairing_done_at.get());
  EXPECT_FALSE(core->kick_signal.take());

  ASSERT_TRUE(core->pairing->set_view(*ticket, PairingView::done()));
  on_pairing_view_changed(*core);
  EXPECT_EQ(published.forced.load(), 2);
  // The clock hasn't been moved since the call, so the stored instant equals the current one
  // exactly.
  EXPECT_EQ(core->pairing_done_at.get(), clock->now());
  EXPECT_TRUE(core->kick_signal.take());
  // A finished pairing gives the scheduler a permit but, unlike a kick, leaves this flag alone.
  EXPECT_FALSE(core->kicked.load());
}

TEST(PairingWatcherTest, TheWatcherPublishesOncePerViewChange) {
  PublishCounts published;
  std::atomic<int> ticks{0};
  auto core = SyncCore::create({.tick_body =
                                    [&](SyncCore&) {
                                      ++ticks;
                                      return TickOutcome{NothingToDo{}};
                                    },
                                .publish_status = published.publish()});
  start_sync_core(*core, std::make_shared<RecordingListener>());
  auto ticket = core->pairing->begin(PairingRole::Offering, PairingView::connecting());
  ASSERT_TRUE(ticket);
  // Each publication is awaited before the next view is set: the signal holds one permit at most,
  // so two quick changes could end in a single publication.
  ASSERT_TRUE(eventually([&] { return published.forced.load() == 1; }));
  ASSERT_TRUE(core->pairing->set_view(*ticket, PairingView::awaiting_confirm("123456", "Studio")));
  ASSERT_TRUE(eventually([&] { return published.forced.load() == 2; }));
  // Views short of done are published without waking the scheduler.
  EXPECT_EQ(ticks.load(), 0);

  ASSERT_TRUE(core->pairing->set_view(*ticket, PairingView::done()));
  ASSERT_TRUE(eventually([&] { return published.forced.load() == 3; }));
  // The finished pairing starts a tick at once instead of after the scheduler's 10 s.
  ASSERT_TRUE(eventually([&] { return ticks.load() == 1; }));
  EXPECT_TRUE(core->pairing_done_at.get());
  core->shutdown();
  // Only forced publications are counted here; unforced ones go to the other counter and can't
  // disturb the 3.
  EXPECT_EQ(published.forced.load(), 3);
}

TEST(SyncServiceTest, PairingAnswersGoToTheSlot) {
  auto core = SyncCore::create({});
  auto service = make_sync_service(core);
  auto nothing = service->confirm_pairing();
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().message, "There's nothing to confirm.");

  auto ticket = core->pairing->begin(PairingRole::Offering, PairingView::connecting());
  ASSERT_TRUE(ticket);
  ASSERT_TRUE(core->pairing->set_view(*ticket, PairingView::awaiting_confirm("123456", "Studio")));
  EXPECT_EQ(service->pairing_view(), PairingView::awaiting_confirm("123456", "Studio"));
  EXPECT_TRUE(service->confirm_pairing());
  // The confirmation is left in the slot as the answer, for the pairing attempt to pick up.
  EXPECT_EQ(core->pairing->answer().get(), kPairingConfirm);
  service->cancel_pairing();
  // A cancel that follows the confirmation is recorded separately.
  EXPECT_EQ(core->pairing->late_cancel().get(), 1);
}

TEST(SyncServiceTest, JoiningBeforeSyncStartedIsNotReadyWhateverWasTyped) {
  auto service = make_sync_service(SyncCore::create({}));
  // A six-digit and a five-digit code get the same sentence, which shows that the code isn't
  // examined before the start.
  for (auto code : {"123456", "12345"}) {
    auto refused = service->join("ABCD-2345", code, "Studio");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Sync isn't ready yet.");
  }
}

TEST(SyncServiceTest, KickAndNudgeWakeTheScheduler) {
  auto clock = std::make_shared<StepClock>();
  auto core = SyncCore::create({.clock = clock});
  auto service = make_sync_service(core);
  service->kick();
  EXPECT_TRUE(core->kicked.load());
  // Taking the permit also empties the signal, so the checks below see only what the nudges add.
  EXPECT_TRUE(core->kick_signal.take());
  core->last_tick_started.set(clock->now());
  service->nudge();
  EXPECT_FALSE(core->kick_signal.take());
  // The limit is inclusive: at 0 s after the tick's start the nudge was dropped, at exactly 10 s
  // it wakes the scheduler.
  clock->advance(std::chrono::seconds(10));
  service->nudge();
  EXPECT_TRUE(core->kick_signal.take());
}

} // namespace
} // namespace vorma::app::sync
