/*
 * Checks the bubble's events against a fake shell with captured logs, and the host tick against a
 * scripted clock. The BubbleEvents tests emit through a real AppHandle and compare what the shell
 * received, what was logged and which hooks ran. The TickTest fixture runs the task body inside
 * start_host_once(), so a test sets its script and flags first, starts the tick once, and then
 * reads the recorded waits and refreshes. The last test uses a real thread and the default waits.
 */
#include "app/agent_window/host/events.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::agent_window {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using Instant = std::chrono::steady_clock::time_point;

class BubbleEvents : public ::testing::Test {
protected:
  std::vector<shell::testing::FakeShell::Emitted> emitted() const { return shell.emitted(); }
  // Collects the error lines' messages and checks on the way that each was logged under the host's
  // target.
  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    for (const auto& line : logs.lines())
      if (line.level == log::Level::Error) {
        EXPECT_EQ(line.target, "vorma_app::agent_window::host");
        out.push_back(line.message);
      }
    return out;
  }

  ::vorma::testing::LogCapture logs;
  // The handle is built from the shell and the runtime, so both must be declared before it.
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
};

TEST_F(BubbleEvents, GoToTheBubbleOnlyAndNeedNoWindowToBeQuiet) {
  emit_to_bubble(app, "agent:consent", OrderedJson{{"id", "c1"}, {"a", 1}});
  emit_text_to_bubble(app, "agent:delta", R"({"id":"turn-1","text":"Hi","restart":false})");
  const auto sent = emitted();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].event, "agent:consent");
  EXPECT_EQ(sent[0].target, "agent");
  EXPECT_EQ(sent[0].payload.dump(), R"({"id":"c1","a":1})");
  EXPECT_EQ(sent[1].target, "agent");
  EXPECT_EQ(sent[1].text, R"({"id":"turn-1","text":"Hi","restart":false})");
  EXPECT_TRUE(logs.lines().empty());
}

// Covers four ways to fail: a name with a space and '!', an empty name, a payload with the byte
// 0xff, which UTF-8 does not allow, and a shell that refuses the send. Each leaves one error line
// and no exception.
TEST_F(BubbleEvents, FailuresAreLoggedAndNeverReachTheCaller) {
  emit_to_bubble(app, "agent state!", OrderedJson::object());
  emit_text_to_bubble(app, "", "{}");
  emit_to_bubble(app, "agent:profile", OrderedJson{{"dir", "/tmp/caf\xff"}});
  EXPECT_TRUE(emitted().empty());
  shell.fail_text_emits("the page is gone");
  emit_agent_turn(app, AgentTurn{});
  const auto lines = errors();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[0].starts_with("Failed to emit agent state!: Invalid event name")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("Failed to emit : Invalid event name")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("Failed to emit agent:profile: ")) << lines[2];
  EXPECT_EQ(lines[3], "Failed to emit agent:turn: the page is gone");
  // 0xc3 opens a two-byte UTF-8 sequence that nothing completes, so writing the payload fails and
  // the Status is returned to the caller.
  EXPECT_FALSE(try_emit_to_bubble(app, "agent:profile", OrderedJson{{"dir", "\xc3"}}));
}

TEST_F(BubbleEvents, TurnsAreSentWholeAndListsInOrder) {
  AgentTurn first = new_turn({.id = "turn-1", .question = "a"}, TurnStatus::Answered, "A", "codex");
  AgentTurn second = new_turn({.id = "turn-2", .question = "b"}, TurnStatus::Silent, "", "codex");
  emit_agent_turn(app, first);
  emit_agent_turns(app, {turn_json(first), turn_json(second)});
  // An empty list is still sent, as "[]", so the bubble hears that there are no turns.
  emit_agent_turns(app, {});
  const auto sent = emitted();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].event, "agent:turn");
  EXPECT_EQ(sent[0].text, turn_json_text(first));
  EXPECT_EQ(sent[1].event, "agent:turns");
  EXPECT_EQ(sent[1].target, "agent");
  EXPECT_EQ(sent[1].payload.dump(),
            OrderedJson::array({turn_json(first), turn_json(second)}).dump());
  EXPECT_EQ(sent[2].payload.dump(), "[]");
}

TEST_F(BubbleEvents, StatesGoInSequenceAndOnlyIdleOrStoppedRunTheAfterIdleHook) {
  std::vector<std::string> hooks;
  StateEmitter states([&](AppHandle&) { hooks.push_back("idle"); },
                      [&] { hooks.push_back("sent"); });
  // Without a registered state the after-idle hook would be skipped and no "idle" entry would
  // appear below.
  app.register_state(std::make_shared<AppState>());

  states.emit_agent_state(app, TurnState::working(TurnKind::Asked), 5);
  states.emit_agent_state(app, TurnState::running(TurnKind::Asked, 2), 7);
  states.emit_agent_state(app, TurnState::idle(), 6); // stale: dropped
  states.emit_agent_state(app, TurnState::idle(), 7); // equal: sent again
  states.emit_agent_state(app, TurnState::stopped(), 8);

  std::vector<std::string> sent;
  for (const auto& e : emitted()) {
    EXPECT_EQ(e.event, "agent:state");
    EXPECT_EQ(e.target, "agent");
    sent.push_back(e.payload.dump());
  }
  EXPECT_EQ(sent, (std::vector<std::string>{R"({"kind":"working","turn":"asked"})",
                                            R"({"kind":"queued","turn":"asked","pending":2})",
                                            R"({"kind":"idle"})", R"({"kind":"stopped"})"}));
  // Numbers 5 and 7 are busy states and give "sent" alone; 6 is dropped and runs no hook; the
  // second 7 and 8 each give "sent" and then "idle".
  EXPECT_EQ(hooks, (std::vector<std::string>{"sent", "sent", "sent", "idle", "sent", "idle"}));
}

TEST_F(BubbleEvents, WithoutTheApplicationStateTheAfterIdleHookIsSkipped) {
  int idle_hooks = 0;
  StateEmitter states([&](AppHandle&) { ++idle_hooks; });
  // Number 0 equals the emitter's starting value, and because just lower numbers are stale it
  // still goes out.
  states.emit_agent_state(app, TurnState::idle(), 0);
  EXPECT_EQ(emitted().size(), 1u);
  EXPECT_EQ(idle_hooks, 0);
}

TEST(NextTickDelay, RefreshesAtTheMarksTheLookShowsAndWhileAReplyWindowIsOpen) {
  using Kind = TickDelay::Kind;
  struct Case {
    TickReading reading;
    TickDelay delay;
  };
  // With a clock word the delay runs to the next mark: 19.9 s leaves 100 ms to 20 s, and 20.3 s
  // leaves 700 ms to 21 s. A reply window caps it at 500 ms but does not delay a nearer mark, so
  // 4.7 s still gives 300 ms. Without a running time the clock word counts for nothing.
  const std::vector<Case> cases = {
      {{true, 3000ms, false}, {Kind::After, 2000ms}},
      {{true, 0ms, false}, {Kind::After, 5000ms}},
      {{true, 5000ms, false}, {Kind::After, 15000ms}},
      {{true, 19900ms, false}, {Kind::After, 100ms}},
      {{true, 20000ms, false}, {Kind::After, 1000ms}},
      {{true, 20300ms, false}, {Kind::After, 700ms}},
      {{true, 21000ms, false}, {Kind::After, 1000ms}},
      {{true, 3000ms, true}, {Kind::After, 500ms}},
      {{true, 4700ms, true}, {Kind::After, 300ms}},
      {{true, 20800ms, true}, {Kind::After, 200ms}},
      {{false, 3000ms, true}, {Kind::After, 500ms}},
      {{true, std::nullopt, true}, {Kind::After, 500ms}},
      {{false, 3000ms, false}, {Kind::PokeOnly, 0ms}},
      {{true, std::nullopt, false}, {Kind::None, 0ms}},
      {{false, std::nullopt, false}, {Kind::None, 0ms}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(next_tick_delay(c.reading), c.delay)
        << c.reading.clock_word << " " << (c.reading.elapsed ? c.reading.elapsed->count() : -1)
        << " " << c.reading.reply_window;
}

// A tick over a scripted clock: each wait takes the next step of the script,
// either letting its deadline pass or a poke arriving some time later. With
// the script used up the application state goes, and the task ends.
class TickTest : public ::testing::Test {
protected:
  struct Step {
    std::optional<milliseconds> poke_after; // none: the deadline passes
  };

  // The start function calls the body directly, so start_host_once() returns after the task has
  // ended. Each refresh is recorded as the turn's running time at that moment.
  HostTick make_tick() {
    return HostTick([this] { return read(); }, [this] { refreshes.push_back(elapsed()); },
                    [this](std::function<void()> body) {
                      ++starts;
                      body();
                    },
                    nullptr, TickWaits{[this] { return now; }, [this](auto d) { return wait(d); }});
  }

  std::optional<TickReading> read() const {
    if (gone) return std::nullopt;
    return TickReading{clock_word, working ? std::optional(elapsed()) : std::nullopt, reply};
  }
  // Stands in for the real wait: it notes how far off the deadline was, then moves the clock. An
  // empty script sets `gone`, so the next reading is none, the plan is None and run() returns;
  // without this the loop would not end.
  bool wait(std::optional<Instant> deadline) {
    waits.push_back(deadline
                        ? std::optional(std::chrono::duration_cast<milliseconds>(*deadline - now))
                        : std::nullopt);
    if (script.empty()) {
      gone = true;
      return true;
    }
    const Step step = script.front();
    script.pop_front();
    // A wait with no deadline has nothing to let pass, so any step ends it as a poke, after 0 ms
    // if the step names no time.
    if (step.poke_after || !deadline) {
      now += step.poke_after.value_or(0ms);
      return true;
    }
    now = *deadline;
    return false;
  }
  milliseconds elapsed() const { return std::chrono::duration_cast<milliseconds>(now - start); }

  Instant start = Instant{} + std::chrono::hours(1);
  // The turn is already 3 s old when a test starts, which is why the first refresh is recorded at
  // 3 s.
  Instant now = start + 3s;
  bool clock_word = true;
  bool working = true;
  bool reply = false;
  bool gone = false;
  std::deque<Step> script;
  std::vector<milliseconds> refreshes;
  std::vector<std::optional<milliseconds>> waits;
  int starts = 0;
};

TEST_F(TickTest, AClockWordIsRefreshedAtFiveAndTwentySecondsThenEverySecond) {
  // The refresh at 3 s comes from the start itself; the four passed deadlines give 5, 20, 21 and
  // 22 s, and a fifth wait finds the script empty.
  script = {{}, {}, {}, {}};
  HostTick tick = make_tick();
  tick.start_host_once();
  EXPECT_EQ(refreshes, (std::vector<milliseconds>{3s, 5s, 20s, 21s, 22s}));
  EXPECT_EQ(starts, 1);
}

TEST_F(TickTest, AReplyWindowRefreshesEveryHalfSecondAndStillMeetsTheFiveSecondMark) {
  reply = true;
  // Five deadlines pass, 500 ms apart. At 4.5 s the half-second step and the five-second mark fall
  // together at 5 s, giving one refresh there.
  script = {{}, {}, {}, {}, {}};
  HostTick tick = make_tick();
  tick.start_host_once();
  EXPECT_EQ(refreshes, (std::vector<milliseconds>{3000ms, 3500ms, 4000ms, 4500ms, 5000ms, 5500ms}));
}

TEST_F(TickTest, PokesDoNotPushADueRefreshAway) {
  clock_word = false;
  reply = true;
  // The first deadline is 500 ms away. A poke after 400 ms leaves 100 ms, another after 50 ms
  // leaves 50 ms, and then the deadline passes at 3.5 s as first planned.
  script = {{400ms}, {50ms}, {}};
  HostTick tick = make_tick();
  tick.start_host_once();
  EXPECT_EQ(refreshes, (std::vector<milliseconds>{3000ms, 3500ms}));
  ASSERT_GE(waits.size(), 3u);
  EXPECT_EQ(waits[0], 500ms);
  EXPECT_EQ(waits[1], 100ms);
  EXPECT_EQ(waits[2], 50ms);
}

TEST_F(TickTest, NothingTimedEndsTheTaskAndALaterStartRunsItAgain) {
  // With no running time and no reply window the plan is None, even though the clock word is set,
  // so the body returns without waiting.
  working = false;
  HostTick tick = make_tick();
  tick.start_host_once();
  EXPECT_TRUE(waits.empty());
  EXPECT_EQ(starts, 1);
  // A second body can start because run() cleared the started flag before it returned.
  tick.start_host_once();
  EXPECT_EQ(starts, 2);
  EXPECT_EQ(refreshes.size(), 2u); // each start refreshes the look once
}

TEST_F(TickTest, AWorkingTurnWithoutAClockWordWaitsForAPokeOnly) {
  clock_word = false;
  script = {{1000ms}};
  HostTick tick = make_tick();
  tick.start_host_once();
  // The first wait ends by the scripted poke and the second by the empty script. Neither
  // refreshes, so the one refresh is that of the start.
  ASSERT_EQ(waits.size(), 2u);
  EXPECT_EQ(waits[0], std::nullopt);
  EXPECT_EQ(refreshes.size(), 1u);
}

TEST(HostTickTask, StoppingEndsAWaitForAPoke) {
  std::thread task;
  auto tick = std::make_unique<HostTick>(
      [] {
        // A running time without a clock word or reply window plans PokeOnly, the wait that has no
        // deadline to end it.
        return std::optional(TickReading{false, 1000ms, false});
      },
      [] {}, [&](std::function<void()> body) { task = std::thread(std::move(body)); });
  tick->start_host_once();
  tick.reset(); // stops the task it started
  ASSERT_TRUE(task.joinable());
  // The join returns once the task has seen the stop. The body holds the shared block itself, so
  // it can finish after the tick is destroyed.
  task.join();
}

} // namespace
} // namespace vorma::app::agent_window
