/*
 * Drives claim_launch against real lock files, sockets, threads and forked processes in a
 * temporary folder. Most tests take the lock with first(), put some kind of holder behind the
 * socket and then claim again as a later launch. Pauses go through a replaceable sleeper, which
 * lets a test count them or make the holder end during one. Listeners are created after the lock
 * they depend on and go before it, as in a running program.
 */
#include "app/instance/single_instance.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/instance/second_launch_listener.h"
#include "platform/ipc/local_socket.h"
#include "vorma-core/owned_fd.h"
#include "vorma-core/testing/recording_sleeper.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::instance {
namespace {

namespace fs = std::filesystem;

const SecondLaunch kLaunch{{"vorma", "--ignored"}, "/home/ada"};
const std::string kPage = "http://127.0.0.1:4000/?token=abc";

class SingleInstanceTest : public ::testing::Test {
protected:
  InstanceLocation location() const { return {dir_.path() / "vorma.lock", socket_}; }

  // Both claims are usually made by this one process, so the lock has to conflict between two
  // takes within a process, not just between processes.
  FirstInstance first() {
    auto claim = claim_launch(location(), kLaunch);
    if (!claim || !std::holds_alternative<FirstInstance>(*claim)) {
      // Without a lock there is no FirstInstance to return, so the whole test program stops here.
      ADD_FAILURE() << "the first launch did not get the lock";
      std::abort();
    }
    return std::get<FirstInstance>(std::move(*claim));
  }

  // A listener that records each launch and answers with kPage.
  std::unique_ptr<SecondLaunchListener> serving(const FirstInstance& instance) {
    auto listener = SecondLaunchListener::bind(instance.lock, socket_);
    EXPECT_TRUE(listener) << listener.error().message;
    if (!listener) return nullptr;
    // The handler runs on the listener's thread while the test reads heard_ on its own, hence the
    // mutex. It also captures the fixture, which has to outlive the listener.
    EXPECT_TRUE((*listener)->serve([this](const SecondLaunch& launch) {
      std::lock_guard lock(mutex_);
      heard_.push_back(launch);
      return HandOverReply{kPage};
    }));
    return std::move(*listener);
  }

  std::vector<SecondLaunch> heard() {
    std::lock_guard lock(mutex_);
    return heard_;
  }

  // With one attempt, a launch that finds nobody listening fails at once. The limits for the reply
  // and for exiting answers keep their defaults.
  HandOverOptions once() {
    HandOverOptions options;
    options.attempts = 1;
    options.sleeper = &sleeper_;
    return options;
  }

  vorma::testing::TempFolder dir_{"vorma-instance"};
  // Built from dir_, so it has to stay declared after it.
  fs::path socket_ = dir_.path() / "instance.sock";
  vorma::testing::RecordingSleeper sleeper_;
  std::mutex mutex_;
  std::vector<SecondLaunch> heard_;
};

TEST_F(SingleInstanceTest, ALaterLaunchHandsItsCommandLineToTheFirstAndGetsItsPage) {
  FirstInstance running = first();
  auto listener = serving(running);

  auto later = claim_launch(location(), kLaunch, once());
  ASSERT_TRUE(later) << later.error().message;
  ASSERT_TRUE(std::holds_alternative<HandedOver>(*later));
  EXPECT_EQ(std::get<HandedOver>(*later).reply.page, kPage);
  // Comparing the whole list shows that the launch arrived unchanged and that it was handed over
  // once only.
  EXPECT_EQ(heard(), std::vector<SecondLaunch>{kLaunch});
}

TEST_F(SingleInstanceTest, ALaunchThatConnectsWhileTheFirstStillStartsIsAnsweredOnceItServes) {
  FirstInstance running = first();
  auto listener = SecondLaunchListener::bind(running.lock, socket_);
  ASSERT_TRUE(listener) << listener.error().message;
  // Needs its own thread, as claim_launch blocks until the reply. Nothing forces the connection to
  // come before serve(); both orders have to end in a hand-over.
  auto later = std::async(std::launch::async, [&] { return claim_launch(location(), kLaunch); });

  // A reply without a page still counts as a hand-over, because only the exiting flag makes the
  // launch go on trying.
  ASSERT_TRUE((*listener)->serve([](const SecondLaunch&) { return HandOverReply{}; }));
  auto claim = later.get();
  ASSERT_TRUE(claim) << claim.error().message;
  ASSERT_TRUE(std::holds_alternative<HandedOver>(*claim));
  EXPECT_EQ(std::get<HandedOver>(*claim).reply.page, std::nullopt);
}

TEST_F(SingleInstanceTest, TheLockHolderReplacesASocketLeftBehindAndRemovesItsOwnAtTheEnd) {
  {
    // Closing a listening Unix socket does not remove its file, so the end of this block leaves
    // the kind of file a crashed holder would.
    auto left = ipc::listen_private_socket(socket_);
    ASSERT_TRUE(left);
  }
  ASSERT_TRUE(fs::exists(socket_));
  FirstInstance running = first();
  {
    auto listener = serving(running);
    ASSERT_TRUE(listener);
    auto later = claim_launch(location(), kLaunch, once());
    ASSERT_TRUE(later) << later.error().message;
    EXPECT_TRUE(std::holds_alternative<HandedOver>(*later));
  }
  // The listener has gone but the lock is still held, so the file was removed before another
  // launch could have bound its own there.
  EXPECT_FALSE(fs::exists(socket_));
}

TEST_F(SingleInstanceTest, AKilledInstanceBlocksNeitherTheLockNorTheSocket) {
  // The child writes a byte once its socket is bound. Without that signal the kill could come
  // before there is a socket to leave behind.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t killed = ::fork();
  ASSERT_GE(killed, 0);
  // The child leaves through _exit on each path, so that destructors and exit handlers copied from
  // the parent do not run a second time.
  if (killed == 0) {
    auto claim = claim_launch(location(), kLaunch);
    if (!claim || !std::holds_alternative<FirstInstance>(*claim)) _exit(1);
    auto listener = SecondLaunchListener::bind(std::get<FirstInstance>(*claim).lock, socket_);
    if (!listener) _exit(2);
    (void)!::write(ready[1], "r", 1);
    ::pause();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  ::kill(killed, SIGKILL);
  ::waitpid(killed, nullptr, 0);
  // SIGKILL runs no destructor, so the file stays, while the system closed the child's descriptors
  // before waitpid returned and thereby freed its lock.
  ASSERT_TRUE(fs::exists(socket_)) << "a killed instance leaves its socket";

  FirstInstance next = first();
  auto listener = serving(next);
  auto later = claim_launch(location(), kLaunch, once());
  ASSERT_TRUE(later) << later.error().message;
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*later));
}

TEST_F(SingleInstanceTest, AHolderThatNeverListensIsAnErrorOnceTheAttemptsRunOut) {
  FirstInstance running = first();
  HandOverOptions options = once();
  // Attempts 1 and 2 find no socket and pause; attempt 3 reaches the limit and fails before its
  // pause. That makes two waits.
  options.attempts = 3;
  auto later = claim_launch(location(), kLaunch, options);
  ASSERT_FALSE(later);
  EXPECT_NE(later.error().message.find("vorma is already running but does not listen at"),
            std::string::npos)
      << later.error().message;
  EXPECT_EQ(sleeper_.waits().size(), 2u) << "a pause between attempts, none after the last";
}

TEST_F(SingleInstanceTest, AHolderWithoutASocketCannotBeReached) {
  FirstInstance running = first();
  // The socket error matters only once the lock is found taken, so a first launch would still run
  // without a runtime folder. Here it is returned at once, without a retry.
  const InstanceLocation nowhere{dir_.path() / "vorma.lock", fail("no runtime folder")};
  auto later = claim_launch(nowhere, kLaunch, once());
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().message,
            "vorma is already running but cannot be reached: no runtime folder");
}

TEST_F(SingleInstanceTest, TheLockHolderLettingGoMidWayMakesTheWaitingLaunchTheFirst) {
  std::optional<FirstInstance> running = first();
  HandOverOptions options = once();
  // The first attempt finds the lock held and pauses, and the second takes it. With only one
  // attempt the launch would fail before the pause in which the holder lets go.
  options.attempts = 2;
  // The holder ends while the later launch pauses between its attempts.
  struct LetGo final : Sleeper {
    std::optional<FirstInstance>* running;
    // Runs on the claiming thread itself, so the lock is free before the next attempt begins and
    // no synchronisation is needed.
    void sleep_for(std::chrono::milliseconds) override { running->reset(); }
  } let_go;
  let_go.running = &running;
  options.sleeper = &let_go;
  auto later = claim_launch(location(), kLaunch, options);
  ASSERT_TRUE(later) << later.error().message;
  EXPECT_TRUE(std::holds_alternative<FirstInstance>(*later));
}

// A holder that is ending says so; the later launch must not end on its word
// (there would be no program) but wait for the lock and run itself.
TEST_F(SingleInstanceTest, AHolderThatIsEndingIsWaitedForAndTheLaunchRunsOnceItLetsGo) {
  std::optional<FirstInstance> running = first();
  auto listener = SecondLaunchListener::bind(running->lock, socket_);
  ASSERT_TRUE(listener) << listener.error().message;
  ASSERT_TRUE((*listener)->serve(
      [](const SecondLaunch&) { return HandOverReply{.page = kPage, .exiting = true}; }));
  // The holder ends during the later launch's third pause.
  struct EndsLater final : Sleeper {
    std::function<void()> end;
    int pauses = 0;
    void sleep_for(std::chrono::milliseconds) override {
      if (++pauses == 3) end();
    }
  } ends_later;
  ends_later.end = [&] {
    // The socket goes before the lock, the order of a real exit. The other way round, a new holder
    // could bind its socket and have it removed by the old listener.
    listener->reset();
    running.reset();
  };
  // One attempt is enough, since each exiting answer starts the attempts afresh. Three answers
  // lead to three pauses, the holder ends in the third, and the fourth round takes the lock.
  HandOverOptions options = once();
  options.sleeper = &ends_later;
  auto later = claim_launch(location(), kLaunch, options);
  ASSERT_TRUE(later) << later.error().message;
  EXPECT_TRUE(std::holds_alternative<FirstInstance>(*later));
  EXPECT_EQ(ends_later.pauses, 3);
}

TEST_F(SingleInstanceTest, AHolderThatEndsWhileAskedLeavesTheLaunchTheFirst) {
  std::optional<FirstInstance> running = first();
  // A bare socket stands in for the listener, which would send a reply.
  auto listening = ipc::listen_private_socket(socket_);
  ASSERT_TRUE(listening) << listening.error().message;
  // Reads the launch, then ends without an answer, as a process that exits.
  std::thread holder([&] {
    OwnedFd peer(::accept4(listening->get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (peer) (void)receive_line(peer.get());
    // The lock is released before peer closes at the end of the lambda. The launch sees the
    // connection end only after that, so its second try at the lock finds it free.
    running.reset();
  });
  auto later = claim_launch(location(), kLaunch, once());
  // Joined before any assertion can return early, because destroying a thread that is still
  // joinable ends the program.
  holder.join();
  ASSERT_TRUE(later) << later.error().message;
  EXPECT_TRUE(std::holds_alternative<FirstInstance>(*later));
}

TEST_F(SingleInstanceTest, AHolderThatStaysEndingIsAnErrorOnceItsAnswersRunOut) {
  FirstInstance running = first();
  auto listener = SecondLaunchListener::bind(running.lock, socket_);
  ASSERT_TRUE(listener) << listener.error().message;
  ASSERT_TRUE((*listener)->serve(
      [](const SecondLaunch&) { return HandOverReply{.page = std::nullopt, .exiting = true}; }));
  HandOverOptions options = once();
  // Answers 1 to 3 are each followed by a pause; the fourth reaches the limit and fails without
  // one, which gives the three waits checked below.
  options.exiting_attempts = 4;
  auto later = claim_launch(location(), kLaunch, options);
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().message,
            "vorma is closing and did not finish in time; try again in a moment");
  EXPECT_EQ(sleeper_.waits().size(), 3u);
}

TEST_F(SingleInstanceTest, ALockThatCannotBeTakenAtAllLeavesTheLaunchUnguarded) {
  // A missing parent folder stops the lock file from being created even for root, whom permission
  // bits would not stop.
  const InstanceLocation unwritable{dir_.path() / "missing" / "vorma.lock", socket_};
  auto claim = claim_launch(unwritable, kLaunch, once());
  ASSERT_TRUE(claim) << claim.error().message;
  ASSERT_TRUE(std::holds_alternative<Unguarded>(*claim));
  EXPECT_NE(std::get<Unguarded>(*claim).reason.find("missing"), std::string::npos);
}

TEST_F(SingleInstanceTest, APeerThatSaysNothingUsefulIsClosedAndTheNextLaunchIsAnswered) {
  FirstInstance running = first();
  auto listener = serving(running);
  // The first line is not JSON at all; the second is valid JSON whose "arguments" has the wrong
  // type.
  for (const std::string_view junk : {"not json\n", "{\"arguments\":7}\n"}) {
    auto raw = ipc::connect_local_socket(socket_);
    // The outer check is for a failed connect, the inner one for nobody listening.
    ASSERT_TRUE(raw && *raw);
    ASSERT_TRUE(send_line((*raw)->get(), junk));
    char byte = 0;
    // Zero is an orderly end of the stream; a reply would give 1 and a socket error -1.
    EXPECT_EQ(::recv((*raw)->get(), &byte, 1, 0), 0) << "closed unanswered: " << junk;
  }
  auto later = claim_launch(location(), kLaunch, once());
  ASSERT_TRUE(later) << later.error().message;
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*later));
  // Only the real launch reached the handler, so neither junk line was passed on.
  EXPECT_EQ(heard().size(), 1u);
}

TEST_F(SingleInstanceTest, ALaunchOfAnotherUserIsClosedUnanswered) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a launch as nobody";
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  FirstInstance running = first();
  auto listener = serving(running);
  // Let the other user reach the socket, so that only the listener's own check refuses it.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  // Has to follow serving(), as bind sets the socket to 0600. Connecting to a Unix socket needs
  // write permission on its file.
  ASSERT_EQ(::chmod(socket_.c_str(), 0666), 0);
  const std::string line = write_second_launch(kLaunch);

  const pid_t launch = ::fork();
  ASSERT_GE(launch, 0);
  if (launch == 0) {
    // The group changes first: once the user is no longer root, the process may not change its
    // group.
    if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) _exit(3);
    auto raw = ipc::connect_local_socket(socket_);
    if (!raw || !*raw) _exit(2);
    // The listener may close the connection before the line is sent, or with
    // it unread (a reset): either way the launch went unanswered.
    if (!send_line((*raw)->get(), line)) _exit(0);
    char byte = 0;
    // Only a received byte counts as an answer; an end of stream and a reset both exit with 0.
    _exit(::recv((*raw)->get(), &byte, 1, 0) > 0 ? 1 : 0);
  }
  int status = 0;
  ::waitpid(launch, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered, 2: could not connect, 3: could not switch";
  // The exit status shows the launch's side; this shows that the handler was not called either.
  EXPECT_TRUE(heard().empty());
}

TEST(InstanceLocation, TheLockSitsInTheDataFolderAndTheSocketIsNamedAfterIt) {
  vorma::testing::TempFolder runtime("vorma-rt");
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  // Copied, because the setenv below may invalidate the pointer that getenv returned.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  const InstanceLocation a = instance_location("/data/a");
  const InstanceLocation b = instance_location("/data/b");
  // Restored before the assertions, since a failing ASSERT returns at once and would leave later
  // tests with the changed variable.
  if (saved)
    ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");

  EXPECT_EQ(a.lock_file, fs::path("/data/a/vorma.lock"));
  ASSERT_TRUE(a.socket) << a.socket.error().message;
  ASSERT_TRUE(b.socket);
  EXPECT_EQ(a.socket->parent_path(), runtime.path() / "vorma");
  EXPECT_TRUE(a.socket->filename().string().starts_with("vorma-instance-"));
  // Folder and prefix are the same, so the names can differ only by the part derived from the data
  // folder.
  EXPECT_NE(*a.socket, *b.socket);
}

} // namespace
} // namespace vorma::app::instance
