/*
 * Runs the microphone poller against scripted readings instead of a sound server, and checks the
 * snapshots it hands back, its log lines and how often it connects. `poller_from` derives both the
 * endpoint records and the last sent snapshot from one baseline reading, so the first turn is
 * compared with that baseline. The script is shared by the fixture, the connector and the
 * enumerators, so a reconnect goes on with the next reading. The last poller tests run the whole
 * thread body on the test's own thread, with a sleeper that returns at once.
 */
#include "app/recording/mic_poller.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

#include "vorma-core/testing/log_capture.h"

namespace vorma::app::recording {
namespace {

using vorma::testing::LogCapture;

// A present but empty set means the endpoint was read and nobody holds it; `bad` leaves the set
// absent, which is what counts as a failure.
EndpointRead good(std::string id, std::set<std::string> apps) {
  return EndpointRead{std::move(id), std::move(apps), {}};
}
EndpointRead bad(std::string id, std::string error) {
  return EndpointRead{std::move(id), std::nullopt, std::move(error)};
}

// Readings handed out in turn by every connection; the last one repeats.
struct Script {
  std::deque<Result<CaptureRead>> reads;
  // Counts attempts, so refused connections are included.
  int connects = 0;
  int failed_connects = 0; // the next connections that fail
  // Kept for comparing addresses between turns; the sets themselves are not looked into.
  std::vector<const std::set<std::string>*> logged_seen;
  bool throw_on_read = false;
};

class ScriptedEnumerator final : public CaptureEnumerator {
public:
  explicit ScriptedEnumerator(std::shared_ptr<Script> script) : script_(std::move(script)) {}
  Result<CaptureRead> read(std::set<std::string>* logged) override {
    script_->logged_seen.push_back(logged);
    if (script_->throw_on_read) throw std::runtime_error("sound server library fault");
    if (script_->reads.empty()) return CaptureRead{};
    // A copy, because the pop below destroys the front element.
    Result<CaptureRead> next = script_->reads.front();
    // With three readings queued, the first two calls pop theirs and the third reading stays for
    // every later call. A test with a single reading can therefore take as many turns as it likes.
    if (script_->reads.size() > 1) script_->reads.pop_front();
    return next;
  }

private:
  std::shared_ptr<Script> script_;
};

CaptureConnector connector(std::shared_ptr<Script> script) {
  return [script]() -> Result<std::unique_ptr<CaptureEnumerator>> {
    ++script->connects;
    // A refused connection uses up no reading: one refusal ahead of two queued failures makes
    // three failing turns.
    if (script->failed_connects > 0) {
      --script->failed_connects;
      return fail("Connection refused");
    }
    return std::make_unique<ScriptedEnumerator>(script);
  };
}

// The process set is filled from the map's keys before the map is moved away, so the two parts of
// an expected snapshot agree.
MicUsersSnapshot snapshot(std::map<std::string, std::string> endpoints) {
  MicUsersSnapshot s;
  for (const auto& [process, endpoint] : endpoints)
    s.processes.insert(process);
  s.endpoints = std::move(endpoints);
  return s;
}

// Matches part of a message, so a text may leave out the prefix; the level must be equal.
std::size_t count_lines(const LogCapture& logs, log::Level level, std::string_view text) {
  std::size_t n = 0;
  for (const auto& line : logs.lines())
    n += line.level == level && line.message.find(text) != std::string::npos;
  return n;
}

class PollerTest : public ::testing::Test {
protected:
  // A poller whose baseline was `baseline`.
  PollerState poller_from(const CaptureRead& baseline) {
    EndpointMap endpoints = endpoint_map_of(baseline);
    // Has to come before the return, which moves `endpoints` into the poller.
    MicUsersSnapshot first = snapshot_of(endpoints);
    return PollerState(connector(script), std::move(endpoints), std::move(first));
  }
  // Replaces the whole queue but leaves the counters, so a test can change the readings halfway
  // and still check that no new connection was made.
  void reads(std::initializer_list<Result<CaptureRead>> list) { script->reads = list; }

  std::shared_ptr<Script> script = std::make_shared<Script>();
  LogCapture logs;
};

TEST_F(PollerTest, ANewProcessIsSentOnceWithItsEndpoint) {
  PollerState poller = poller_from({good("mic", {})});
  reads({CaptureRead{good("mic", {"zoom"})}});

  EXPECT_EQ(poller.turn(), snapshot({{"zoom", "mic"}}));
  EXPECT_EQ(poller.turn(), std::nullopt);
  EXPECT_EQ(count_lines(logs, log::Level::Info, R"([session-monitor] mic users changed: {"zoom"})"),
            1u);
  // One connection serves every reading, and the reader keeps one log memory.
  EXPECT_EQ(script->connects, 1);
  ASSERT_EQ(script->logged_seen.size(), 2u);
  EXPECT_NE(script->logged_seen[0], nullptr);
  EXPECT_EQ(script->logged_seen[0], script->logged_seen[1]);
}

TEST_F(PollerTest, AReadingLikeTheBaselineSendsNothing) {
  const CaptureRead baseline{good("mic", {"zoom", "firefox"}), good("usb", {})};
  PollerState poller = poller_from(baseline);
  reads({baseline});
  EXPECT_EQ(poller.turn(), std::nullopt);
  EXPECT_EQ(count_lines(logs, log::Level::Info, "mic users changed"), 0u);
}

TEST_F(PollerTest, TheUsersOfSeveralEndpointsAreOneSetInOneMessage) {
  PollerState poller = poller_from({});
  // "zoom" is listed under "usb" first but is expected on "mic", the smaller id, so the order of
  // the reading does not decide. The log line names the processes sorted.
  reads({CaptureRead{good("usb", {"zoom", "firefox"}), good("mic", {"zoom"}), good("bt", {})}});

  // A process on two endpoints is one element, mapped to the smaller id.
  EXPECT_EQ(poller.turn(), snapshot({{"firefox", "usb"}, {"zoom", "mic"}}));
  EXPECT_EQ(count_lines(logs, log::Level::Info, R"(mic users changed: {"firefox", "zoom"})"), 1u);
}

TEST_F(PollerTest, AnEndpointMissingFromTheReadingTakesItsAppsAway) {
  PollerState poller = poller_from({good("usb", {"zoom"})});
  // "usb" is absent from a reading that worked, which is not a failed read: its record goes at
  // once, without the ten turns of patience.
  reads({CaptureRead{good("mic", {})}});
  EXPECT_EQ(poller.turn(), snapshot({}));
  EXPECT_FALSE(poller.endpoints().contains("usb"));
}

TEST_F(PollerTest, AnEndpointKeepsItsAppsForTenFailuresAndDropsThemAtTheEleventh) {
  PollerState poller = poller_from({good("mic", {"zoom"}), good("usb", {"firefox"})});
  // This reading repeats, so turn n is the nth failure of "mic" in a row while "usb" keeps being
  // read.
  reads({CaptureRead{bad("mic", "device busy"), good("usb", {"firefox"})}});

  for (int i = 1; i <= 10; ++i)
    EXPECT_EQ(poller.turn(), std::nullopt) << "failure " << i;
  EXPECT_EQ(poller.endpoints().at("mic").failures, 10u);
  EXPECT_EQ(count_lines(logs, log::Level::Warn, "still failing"), 0u);

  // Failure 11 is past the limit of 10: "zoom" leaves the snapshot, and "firefox" stays because
  // failures are counted per endpoint.
  EXPECT_EQ(poller.turn(), snapshot({{"firefox", "usb"}}));
  EXPECT_EQ(count_lines(logs, log::Level::Warn,
                        "[session-monitor] endpoint mic still failing (device busy), dropping its "
                        "apps"),
            1u);

  // Later failures change and log nothing more; a good read restores the app.
  EXPECT_EQ(poller.turn(), std::nullopt);
  EXPECT_EQ(poller.turn(), std::nullopt);
  EXPECT_EQ(count_lines(logs, log::Level::Warn, "still failing"), 1u);
  reads({CaptureRead{good("mic", {"zoom"}), good("usb", {"firefox"})}});
  EXPECT_EQ(poller.turn(), snapshot({{"firefox", "usb"}, {"zoom", "mic"}}));
  // Back at zero, so the next run of failures gets the full ten turns again.
  EXPECT_EQ(poller.endpoints().at("mic").failures, 0u);
  // Whole readings never failed.
  EXPECT_EQ(script->connects, 1);
}

TEST_F(PollerTest, AnEmptyEndpointFailingElevenTimesIsNotWarnedAbout) {
  PollerState poller = poller_from({good("mic", {})});
  reads({CaptureRead{bad("mic", "device busy")}});
  // Twelve turns go past the eleventh failure, where an endpoint with apps would have warned; here
  // there is nothing to drop.
  for (int i = 1; i <= 12; ++i)
    EXPECT_EQ(poller.turn(), std::nullopt);
  EXPECT_EQ(count_lines(logs, log::Level::Warn, "still failing"), 0u);
}

TEST_F(PollerTest, FailedReadingsWarnOnceReconnectAndRecoverOnce) {
  PollerState poller = poller_from({good("mic", {"zoom"})});
  script->failed_connects = 1;
  // Turn 1 meets the refused connection, turns 2 and 3 take the two failures, and turn 4 gets the
  // good reading, which then repeats.
  reads({fail("server not answering"), fail("server not answering"),
         CaptureRead{good("mic", {"zoom"})}});

  // A refused connection, then two failed reads: nothing sent, one warning.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(poller.turn(), std::nullopt);
  EXPECT_TRUE(poller.failing());
  EXPECT_EQ(count_lines(logs, log::Level::Warn,
                        "[session-monitor] capture session read failing: Connection refused"),
            1u);
  EXPECT_EQ(count_lines(logs, log::Level::Warn, "capture session read failing"), 1u);
  // Each failure dropped the connection, so each turn connected again.
  EXPECT_EQ(script->connects, 3);

  // The users the monitor saw last still stand: recovering sends nothing.
  EXPECT_EQ(poller.turn(), std::nullopt);
  EXPECT_FALSE(poller.failing());
  EXPECT_EQ(script->connects, 4);
  EXPECT_EQ(poller.turn(), std::nullopt);
  EXPECT_EQ(script->connects, 4);
  EXPECT_EQ(count_lines(logs, log::Level::Info, "[session-monitor] capture session read recovered"),
            1u);
  // Failures of the whole reading left the endpoint's record alone.
  EXPECT_EQ(poller.endpoints().at("mic").apps, std::set<std::string>{"zoom"});
}

// ---- The thread body --------------------------------------------------------

TEST_F(PollerTest, TheBodyTurnsUntilTheRunningFlagIsClearedAndThenDropsTheSender) {
  auto [tx, rx] = channel::make_unbounded<MicUsersSnapshot>();
  auto running = std::make_shared<std::atomic<bool>>(true);
  reads({CaptureRead{good("mic", {"zoom"})}, CaptureRead{good("mic", {"zoom"})},
         CaptureRead{good("mic", {})}});
  std::vector<std::chrono::milliseconds> sleeps;
  // Capturing by reference works because the body runs on this thread and returns before the
  // locals go away.
  session_read_health(std::move(tx), running, poller_from({}), [&](std::chrono::milliseconds d) {
    sleeps.push_back(d);
    // Cleared in the third pause, after three turns: "zoom" appears, stays, then leaves. That
    // makes two messages, as the middle turn changes nothing.
    if (sleeps.size() == 3) running->store(false);
  });

  EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(500)));
  EXPECT_EQ(rx.try_recv(), snapshot({{"zoom", "mic"}}));
  EXPECT_EQ(rx.try_recv(), snapshot({}));
  EXPECT_EQ(rx.try_recv(), std::nullopt);
  EXPECT_TRUE(rx.disconnected());
}

TEST_F(PollerTest, TheBodyEndsWhenTheMonitorIsGone) {
  auto pair = channel::make_unbounded<MicUsersSnapshot>();
  pair.receiver = {}; // the monitor ended
  auto running = std::make_shared<std::atomic<bool>>(true);
  reads({CaptureRead{good("mic", {"zoom"})}});
  int sleeps = 0;
  session_read_health(std::move(pair.sender), running, poller_from({}),
                      [&](std::chrono::milliseconds) { ++sleeps; });
  // No pause at all: the closed channel ends the body within its first pass, and the running flag
  // is left as it was.
  EXPECT_EQ(sleeps, 0);
  EXPECT_TRUE(running->load());
}

TEST_F(PollerTest, AFaultInTheBodyEndsItAndClosesTheChannel) {
  auto [tx, rx] = channel::make_unbounded<MicUsersSnapshot>();
  auto running = std::make_shared<std::atomic<bool>>(true);
  script->throw_on_read = true;
  // The exception has to be caught inside the body, since one that escapes a thread's function
  // ends the whole process.
  session_read_health(std::move(tx), running, poller_from({}), [](std::chrono::milliseconds) {});
  EXPECT_TRUE(rx.disconnected());
  EXPECT_EQ(count_lines(logs, log::Level::Error, "sound server library fault"), 1u);
}

TEST(QuotedListTest, QuotesAndEscapesEachItem) {
  const std::vector<std::string> items{"zoom", R"(odd "name")"};
  EXPECT_EQ(quoted_list(items, "{}"), R"({"zoom", "odd \"name\""})");
  EXPECT_EQ(quoted_list({}, "[]"), "[]");
}

} // namespace
} // namespace vorma::app::recording
