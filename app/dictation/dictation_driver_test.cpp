/*
 * Runs the real driver loop on its own thread over fixture models and checks how it handles sends,
 * listen sessions, reinstallation and shutdown. A gated microphone holds a listen session at a
 * known point, so a test can fill the channel or swap the driver while the old one is busy. Such a
 * test registers the opener before it listens, waits until the microphone is entered, sends the
 * stop and only then opens the gate and waits for the reply.
 */
#include "app/dictation/dictation_driver.h"

#include <condition_variable>

#include <gtest/gtest.h>

#include "app/dictation/listen_session.h"
#include "app/dictation/testing/dictation_rig.h"
#include "app/dictation/testing/fixture_dictation_models.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::dictation {
namespace {

using vorma::engine::DictationCommandPtr;

// A microphone whose first drain waits until the test opens the gate, so a
// listen session keeps the driver busy; afterwards it delivers nothing.
struct Gate {
  std::mutex mutex;
  // Serves both directions: the test waits for `entered`, the microphone for `open`. Each wait has
  // its own predicate, so a wakeup meant for the other side does no harm.
  std::condition_variable changed;
  // Neither flag is set back, so once the gate is open later drains pass straight through.
  bool entered = false, open = false;
  void wait_entered() {
    std::unique_lock lock(mutex);
    // Returns at once if the drain came first, since the flag stays set.
    changed.wait(lock, [&] { return entered; });
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

// Blocks the driver's thread inside drain, which is where a listen session collects its samples.
class GatedMic final : public ListenMic {
public:
  explicit GatedMic(Gate& gate) : gate_(gate) {}
  void drain(std::vector<float>&) override {
    std::unique_lock lock(gate_.mutex);
    // Announced before the wait, so the test goes on while the driver is still held here. The wait
    // gives up the mutex, which lets release() take it.
    gate_.entered = true;
    gate_.changed.notify_all();
    gate_.changed.wait(lock, [&] { return gate_.open; });
  }
  // The stream never reports an end, so the microphone is not what finishes a session.
  bool stream_ended() override { return false; }
  bool reopen() override { return true; }
  void drain_final(std::vector<float>&) override {}

private:
  Gate& gate_;
};

// Gives each session a fresh microphone on the same gate and ignores both arguments, so no real
// device is opened.
class GatedOpener final : public ListenMicOpener {
public:
  explicit GatedOpener(Gate& gate) : gate_(gate) {}
  Result<std::unique_ptr<ListenMic>> open(AppHandle&, const std::optional<std::string>&) override {
    return std::unique_ptr<ListenMic>(std::make_unique<GatedMic>(gate_));
  }

private:
  Gate& gate_;
};

struct CountedWaiter final : ListenWaiter {
  explicit CountedWaiter(std::atomic<int>& released) : released_(released) {}
  // Releasing a waiter means destroying it, so counting destructions shows when the queue has let
  // go.
  ~CountedWaiter() override { ++released_; }
  std::atomic<int>& released_;
};

class DictationDriverTest : public ::testing::Test {
protected:
  // Starts a real driver over the fixture models and installs it.
  void start_driver() {
    auto models = testing::fixture_dictation_models();
    ASSERT_TRUE(models);
    auto [commands, inbox] =
        channel::make_bounded<DictationCommandPtr>(vorma::engine::kDictationChannelCapacity);
    // The closure holds a pointer because its captures are const: the receiver and the models can
    // still be moved out through it, once, when the thread starts.
    auto body = std::make_shared<
        std::pair<channel::Receiver<DictationCommandPtr>, vorma::engine::DictationModels>>(
        std::move(inbox), std::move(*models));
    auto thread = NamedThread::spawn("dictation-driver", [this, body] {
      run_dictation_driver(rig.app, std::move(body->first), std::move(body->second));
    });
    ASSERT_TRUE(thread);
    install_dictation_driver(
        rig.app, DriverHandle(std::move(*thread), std::move(commands), inference::AsrVariant::V3));
  }
  // A listen request whose reply the test can wait for.
  channel::Receiver<ListenResult>
  listen(std::chrono::milliseconds bound = std::chrono::seconds(1)) {
    auto [reply_tx, reply_rx] = channel::make_unbounded<ListenResult>();
    auto [stop_tx, stop_rx] = channel::make_unbounded<bool>();
    // Kept in the order of the calls: stops[0] belongs to the first listen and stops.back() to the
    // latest.
    stops.push_back(std::move(stop_tx));
    auto command = std::make_unique<ListenCommand>();
    command->reply = std::move(reply_tx);
    command->stop = std::move(stop_rx);
    command->bound = bound;
    EXPECT_TRUE(request_listen_session(rig.app, std::move(command),
                                       std::make_unique<CountedWaiter>(released)));
    return std::move(reply_rx);
  }

  testing::DictationRig rig;
  Gate gate;
  std::vector<channel::Sender<bool>> stops;
  std::atomic<int> released{0};
};

TEST_F(DictationDriverTest, WithoutADriverEverySendIsFalseAndSilent) {
  vorma::testing::LogCapture logs;
  EXPECT_FALSE(send_dictation_command(*rig.manager, std::make_unique<StopDictation>()));
  EXPECT_FALSE(send_dictation_command(*rig.manager, std::make_unique<StartDictation>()));
  // Having no driver is an ordinary state, so it must not log the warning a full channel does.
  EXPECT_TRUE(logs.lines().empty());
}

TEST_F(DictationDriverTest, NineCommandsIntoABusyDriverLoseTheNinthWithAWarning) {
  rig.app.manage<ListenMicOpener>(std::make_shared<GatedOpener>(gate));
  start_driver();
  auto reply = listen();
  gate.wait_entered(); // the driver is inside the listen session
  vorma::testing::LogCapture logs;
  int queued = 0;
  // The listen command has already left the channel, so all its slots are free, and the held
  // driver takes nothing more. Each true adds one: eight sends fit, the ninth is refused, and
  // queued ends at 8.
  for (int i = 0; i < 9; ++i)
    queued += send_dictation_command(*rig.manager, std::make_unique<StopDictation>());
  EXPECT_EQ(queued, 8);
  EXPECT_TRUE(logs.contains("[dictation] command dropped — control channel full (driver wedged?)"));
  (void)stops.front().send(false);
  // The stop was sent first, so it is already waiting when the blocked drain returns.
  gate.release();
  auto got = reply.recv_for(std::chrono::seconds(30));
  // The first check is for a reply in time, the second for a session that succeeded. The
  // microphone delivered nothing, so the text is empty.
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, "");
}

TEST_F(DictationDriverTest, IdleSwitchesAreDroppedAndTheNextListenRuns) {
  // Opened before the driver starts, so no drain blocks in this test.
  gate.release();
  rig.app.manage<ListenMicOpener>(std::make_shared<GatedOpener>(gate));
  start_driver();
  // True means queued, not acted on: with no dictation running the driver takes both commands,
  // drops them and goes on to the listen.
  EXPECT_TRUE(send_dictation_command(*rig.manager, std::make_unique<StopDictation>()));
  EXPECT_TRUE(send_dictation_command(
      *rig.manager, std::make_unique<SetDictationVariant>(DictationVariant::Refined)));
  auto reply = listen();
  (void)stops.front().send(false);
  auto got = reply.recv_for(std::chrono::seconds(30));
  ASSERT_TRUE(got && *got);
  // The driver sets this flag around a dictation only; a listen session leaves it alone.
  EXPECT_FALSE(rig.manager->session_running);
}

TEST_F(DictationDriverTest, ReinstallingReleasesWaitersReopensAndEndsTheOldDriver) {
  rig.app.manage<ListenMicOpener>(std::make_shared<GatedOpener>(gate));
  vorma::testing::LogCapture logs;
  start_driver();
  auto first = listen();
  gate.wait_entered();
  auto second = listen(); // waits behind the first
  // Both waiters are still in the queue, the one of the running session included.
  EXPECT_EQ(released.load(), 0);
  start_driver(); // the next model load
  // The install drains the queue before it returns, so both are released although the first
  // session is still held at the gate.
  EXPECT_EQ(released.load(), 2);
  EXPECT_FALSE(rig.manager->listening);
  EXPECT_FALSE(rig.manager->listen_queue.closed); // open again for the new driver
  // The old driver finishes its session, then ends.
  (void)stops[0].send(false);
  gate.release();
  EXPECT_TRUE(first.recv_for(std::chrono::seconds(30)));
  // The install gave the old handle to the clock instead of waiting for it, and the job runs here.
  // Dropping the handle joins the thread, so the gate must be open by now or this call would not
  // return. The join also ensures that the exit line is logged before the next check.
  rig.clock->run_spawned(); // drops the old handle, waiting for its thread
  EXPECT_TRUE(logs.contains("Dictation driver exiting (control channel closed)"));
  auto third = listen(); // the new driver serves it
  (void)stops.back().send(false);
  EXPECT_TRUE(third.recv_for(std::chrono::seconds(30)));
}

TEST_F(DictationDriverTest, ShutdownClosesTheQueueForGood) {
  start_driver();
  stop_dictation_driver(rig.app);
  EXPECT_FALSE(rig.manager->driver);
  EXPECT_TRUE(rig.manager->listen_queue.closed);
  // The manager is already marked as shut down, so the install returns before it drains or reopens
  // anything, and the new handle is dropped.
  start_driver(); // a load racing the exit is dropped
  EXPECT_FALSE(rig.manager->driver);
  EXPECT_TRUE(rig.manager->listen_queue.closed);
}

TEST_F(DictationDriverTest, WithoutAStateTheNewDriverEndsAtOnce) {
  testing::DictationRig bare(/*register_state=*/false);
  auto [commands, inbox] = channel::make_bounded<DictationCommandPtr>(8);
  auto thread = NamedThread::spawn("dictation-driver",
                                   [inbox = std::make_shared<decltype(inbox)>(std::move(inbox))] {
                                     // The handle owns the only sender, so dropping it closes the
                                     // channel and ends this loop, which lets the thread be
                                     // joined.
                                     while ((*inbox).recv()) {
                                     }
                                   });
  ASSERT_TRUE(thread);
  install_dictation_driver(
      bare.app, DriverHandle(std::move(*thread), std::move(commands), inference::AsrVariant::V3));
  EXPECT_FALSE(bare.manager->driver);
}

} // namespace
} // namespace vorma::app::dictation
