/*
 * Exercises the permit counter, the running turn's stop slot, the command comparison and the warm
 * slot. The warm slot tests run against real shell processes, so a dropped child is checked by its
 * pid going away and an adopted one by its pid still running. They follow one path: a warm-up
 * begins and gets a generation, fills the slot with a child under that generation, and a run then
 * takes the child or something drops it. Stale request counts and generations are passed in on
 * purpose, to show that a late warm-up leaves the slot as it found it. Log lines are part of what
 * is checked, so rewording a message breaks tests here.
 */
#include "app/agent_window/exec/slots.h"

#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/process/testing/process_probe.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::agent_window {
namespace {

using namespace std::chrono_literals;
using ::vorma::testing::LogCapture;

TEST(RunPermits, OnePermitAtATimeAndItComesBack) {
  RunPermits permits(1);
  auto first = permits.acquire_for(0ms);
  ASSERT_TRUE(first);
  // With a zero wait a missing permit shows at once as none, so the test never sleeps.
  EXPECT_FALSE(permits.acquire_for(0ms));
  {
    // Moving a permit hands it on: it goes back once, when its last holder drops it.
    RunPermits::Permit moved = std::move(*first);
    // Destroys the moved-from permit. Its owner pointer must have been cleared by the move;
    // otherwise this would give the permit back while `moved` still holds it, and the next acquire
    // would succeed.
    first.reset();
    EXPECT_FALSE(permits.acquire_for(0ms));
  }
  // `moved` went out of scope just above, which returned the single permit.
  auto again = permits.acquire_for(0ms);
  ASSERT_TRUE(again);
  again.reset();

  // Permits point back at their `RunPermits` without owning it, so they must not outlive it. Here
  // they are declared after it and therefore destroyed first.
  RunPermits two(2);
  auto a = two.acquire_for(0ms), b = two.acquire_for(0ms);
  EXPECT_TRUE(a && b);
  EXPECT_FALSE(two.acquire_for(0ms));
}

TEST(RunSlot, AJobIsHeldOnlyWithAStopAndBothAreReachedTogether) {
  RunSlot slot;
  int ended = 0;
  // Counts the copies of the job's closure: each live closure holds one more reference, so a count
  // of 1 after `set_job` means the slot kept none.
  auto token = std::make_shared<int>(0);
  // No stop set: the job's means go at once.
  slot.set_job([&ended, token] { ++ended; });
  EXPECT_EQ(token.use_count(), 1);
  // With neither a stop nor a job held, this must do nothing rather than fail.
  slot.stop_and_end_job();
  EXPECT_EQ(ended, 0);

  auto first = std::make_shared<llm::CancelSource>();
  auto second = std::make_shared<llm::CancelSource>();
  slot.set_stop(first);
  slot.set_stop(second); // replaces the first
  slot.set_job([&ended] { ++ended; });
  // Only the sender set last is reached. A replaced sender is let go without being fired, so
  // whoever watches `first` sees no cancellation.
  slot.stop_and_end_job();
  EXPECT_FALSE(first->watch().cancelled());
  EXPECT_TRUE(second->watch().cancelled());
  EXPECT_EQ(ended, 1);

  // Clearing forgets the stop and the job without running them, so the later stop leaves `ended`
  // at 1.
  slot.clear();
  slot.stop_and_end_job();
  EXPECT_EQ(ended, 1);
}

// Fixes everything but the arguments, so two commands built here can differ only in those unless a
// test changes another field itself.
ChildCommand command_with(std::vector<std::string> args) {
  return {.program = "/bin/claude",
          .folder = "/work",
          .environment = {{"PATH", "/bin"}, {"A", "1"}},
          .args = std::move(args),
          .system_prompt = std::nullopt};
}

TEST(SameChildCommand, OnlyThePerRunPathsMayDiffer) {
  const auto base =
      command_with({"-p", "--system-prompt-file", "/tmp/p1", "--mcp-config", "/tmp/m1", "-v"});
  auto other_env = base;
  // The same two pairs in the other order. Environments are compared as sequences, so this counts
  // as a different command.
  other_env.environment = {{"A", "1"}, {"PATH", "/bin"}};
  auto other_folder = base;
  other_folder.folder = "/elsewhere";
  auto other_program = base;
  other_program.program = "/usr/bin/claude";
  auto prompted = base;
  prompted.system_prompt = "You are Ada.";
  auto other_prompt = base;
  other_prompt.system_prompt = "You are Bea.";
  struct Case {
    const char* name;
    ChildCommand other;
    bool mcp_may_differ;
    bool same;
  };
  // Most rows that expect a mismatch pass `mcp_may_differ` as true, to show that the looser rule
  // excuses nothing beyond the path after "--mcp-config". In "the flag moved" the arguments are
  // the same strings with two swapped: the exemption belongs to the position after the flag, so
  // "/tmp/p1" standing before it is compared like any other argument.
  const Case cases[] = {
      {"identical", base, false, true},
      {"another prompt file",
       command_with({"-p", "--system-prompt-file", "/tmp/p2", "--mcp-config", "/tmp/m1", "-v"}),
       false, true},
      {"another MCP file",
       command_with({"-p", "--system-prompt-file", "/tmp/p1", "--mcp-config", "/tmp/m2", "-v"}),
       false, false},
      {"another MCP file, allowed",
       command_with({"-p", "--system-prompt-file", "/tmp/p2", "--mcp-config", "/tmp/m2", "-v"}),
       true, true},
      {"another argument after the paths",
       command_with({"-p", "--system-prompt-file", "/tmp/p2", "--mcp-config", "/tmp/m1", "-x"}),
       true, false},
      {"one argument more",
       command_with({"-p", "--system-prompt-file", "/tmp/p1", "--mcp-config", "/tmp/m1"}), true,
       false},
      {"the flag moved",
       command_with({"-p", "/tmp/p1", "--system-prompt-file", "--mcp-config", "/tmp/m1", "-v"}),
       true, false},
      {"environment order", other_env, true, false},
      {"folder", other_folder, true, false},
      {"program", other_program, true, false},
      // The prompt file's path may differ, what it says may not.
      {"a system prompt against none", prompted, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_child_command(base, c.other, c.mcp_may_differ), c.same) << c.name;
    // Swapped operands must give the same answer, which also covers the longer list on either
    // side.
    EXPECT_EQ(same_child_command(c.other, base, c.mcp_may_differ), c.same) << c.name;
  }
  EXPECT_FALSE(same_child_command(prompted, other_prompt, true));
  EXPECT_TRUE(same_child_command(prompted, prompted, true));
}

TEST(ChildCommandOf, SplitsTheProgramFromItsArgumentsAndKeepsThePrompt) {
  PreparedCommand prepared;
  prepared.command = {"/bin/claude", "-p", "--verbose"};
  prepared.folder = "/work";
  prepared.environment = {{"PATH", "/bin"}};
  prepared.system_prompt = "You are Ada.";
  // Filled in field order: program, folder, environment, arguments, prompt. The first element of
  // `command` becomes the program and the remaining two become `args`.
  const ChildCommand expected{
      "/bin/claude", "/work", {{"PATH", "/bin"}}, {"-p", "--verbose"}, "You are Ada."};
  EXPECT_EQ(child_command_of(prepared), expected);

  // Both overloads must agree: a warm-up claims the slot with the invocation's command but stores
  // its child under the prepared one, and the two are later compared with each other.
  AgentInvocation invocation;
  invocation.command = prepared.command;
  invocation.folder = prepared.folder;
  invocation.environment = prepared.environment;
  invocation.system_prompt = prepared.system_prompt;
  EXPECT_EQ(child_command_of(invocation), expected);
}

// The two paths are only compared, never opened: the process behind the warm child is a shell
// script that ignores them.
const ChildCommand kWarmCommand =
    command_with({"-p", "--system-prompt-file", "/tmp/p1", "--mcp-config", "/tmp/m1"});

// A warm child: a real process that waits, started with `kWarmCommand` as far as
// the slot knows.
WarmChild warm_child(const std::string& script = "exec sleep 300") {
  PreparedCommand prepared;
  // `exec` lets the sleep replace the shell under the same pid, so the pid a test watches is the
  // waiting process itself and not a parent of it.
  prepared.command = {"/bin/sh", "-c", script};
  auto spawned = spawn_agent_child(prepared);
  // Throws because gtest's fatal assertions work only in functions that return void.
  if (!spawned) throw std::runtime_error(spawned.error().message);
  WarmChild warm;
  warm.command = kWarmCommand;
  warm.child = std::make_unique<SpawnedChild>(std::move(*spawned));
  return warm;
}

TEST(WarmSlot, FillsOnlyForTheWarmUpInProgress) {
  WarmSlot slot;
  EXPECT_EQ(slot.state(), WarmSlot::State::Empty);
  EXPECT_FALSE(slot.take_warm_child(kWarmCommand, std::nullopt));

  const auto first = slot.begin_warm_up();
  // Starting a second warm-up before the first has filled the slot makes the first one's
  // generation stale.
  const auto second = slot.begin_warm_up();
  EXPECT_EQ(slot.state(), WarmSlot::State::Spawning);
  // Nothing fills the slot during this wait, so the limit runs out and the answer is false.
  EXPECT_FALSE(slot.wait_while_spawning(1ms));

  auto stale = warm_child();
  // Read before the move, since `stale` gives its child away in the next call.
  const pid_t stale_pid = stale.child->process.pid();
  EXPECT_FALSE(slot.fill(first, std::move(stale)));
  EXPECT_TRUE(process::testing::wait_gone(stale_pid));
  // The refused child must not disturb the spawn that superseded it, which is still awaited under
  // `second`.
  EXPECT_EQ(slot.state(), WarmSlot::State::Spawning);

  EXPECT_TRUE(slot.fill(second, warm_child()));
  EXPECT_EQ(slot.state(), WarmSlot::State::Ready);
  EXPECT_TRUE(slot.wait_while_spawning(0ms));
}

TEST(WarmSlot, TakeOverOnlyForTheSameCommand) {
  WarmSlot slot;
  // `begin_warm_up` is evaluated before `fill` is entered, so the child arrives under the
  // generation now spawning.
  ASSERT_TRUE(slot.fill(slot.begin_warm_up(), warm_child()));

  LogCapture logs;
  const auto other_mcp =
      command_with({"-p", "--system-prompt-file", "/tmp/p2", "--mcp-config", "/tmp/m2"});
  // Neither side has an MCP set-up here, so nothing shows that "/tmp/m1" and "/tmp/m2" hold the
  // same servers, and the differing path counts as a mismatch.
  EXPECT_FALSE(slot.take_warm_child(other_mcp, std::nullopt));
  EXPECT_TRUE(logs.contains("agent: this run is not the warm child's command, so it starts cold"));
  // A mismatch leaves the child in place for a later run that does match.
  EXPECT_EQ(slot.state(), WarmSlot::State::Ready);

  const auto other_prompt =
      command_with({"-p", "--system-prompt-file", "/tmp/p2", "--mcp-config", "/tmp/m1"});
  auto taken = slot.take_warm_child(other_prompt, std::nullopt);
  ASSERT_TRUE(taken);
  ASSERT_TRUE(taken->child);
  EXPECT_TRUE(process::testing::running(taken->child->process.pid()));
  EXPECT_TRUE(logs.contains("agent: adopted the warm child"));
  EXPECT_EQ(slot.state(), WarmSlot::State::Empty);
  EXPECT_FALSE(slot.take_warm_child(other_prompt, std::nullopt));
}

// Every run writes its "mcp.json" afresh: a warm child is taken over with
// another file's path only when both files hold the same servers.
TEST(WarmSlot, TakeOverWithAnotherMcpFileOnlyForTheSameServers) {
  const std::string servers = R"({"mcpServers":{"vorma-library":{"command":"vorma_mcp"}}})";
  // Differs from `kWarmCommand` in both per-run paths, so the adoption hangs on the servers' JSON
  // alone.
  const auto run_command =
      command_with({"-p", "--system-prompt-file", "/tmp/p2", "--mcp-config", "/tmp/m2"});
  struct Case {
    const char* name;
    std::optional<std::string> warm_json;
    std::optional<std::string> run_json;
    bool adopted;
  };
  const Case cases[] = {
      {"the same servers", servers, servers, true},
      {"other servers", servers, R"({"mcpServers":{}})", false},
      {"the run has none", servers, std::nullopt, false},
      {"the warm child has none", std::nullopt, servers, false},
  };
  for (const Case& c : cases) {
    WarmSlot slot;
    auto warm = warm_child();
    // Without JSON the `mcp` member stays unset, which is how the slot sees a child started
    // without an MCP set-up.
    if (c.warm_json) {
      warm.mcp.emplace();
      warm.mcp->json = *c.warm_json;
    }
    ASSERT_TRUE(slot.fill(slot.begin_warm_up(), std::move(warm)));
    EXPECT_EQ(slot.take_warm_child(run_command, c.run_json).has_value(), c.adopted) << c.name;
    EXPECT_EQ(slot.state(), c.adopted ? WarmSlot::State::Empty : WarmSlot::State::Ready) << c.name;
  }
}

TEST(WarmSlot, AWarmChildThatEndedIsDropped) {
  WarmSlot slot;
  auto warm = warm_child("exit 0");
  ASSERT_TRUE(warm.child->process.wait()); // ended before the take-over
  // The wait above went straight to the process, so the test notes on the child itself that its
  // exit has been collected.
  warm.child->exit_collected = true;
  ASSERT_TRUE(slot.fill(slot.begin_warm_up(), std::move(warm)));

  LogCapture logs;
  // The command matches exactly, so only the ended process can be the reason for the refusal.
  // Unlike a mismatch, this empties the slot.
  EXPECT_FALSE(slot.take_warm_child(kWarmCommand, std::nullopt));
  EXPECT_TRUE(logs.contains("agent: the warm child had already exited, so this run starts cold"));
  EXPECT_EQ(slot.state(), WarmSlot::State::Empty);
}

TEST(WarmSlot, ReleasingEndsTheWarmChildAndCountsARequest) {
  WarmSlot slot;
  auto warm = warm_child();
  const pid_t pid = warm.child->process.pid();
  ASSERT_TRUE(slot.fill(slot.begin_warm_up(), std::move(warm)));
  const auto presses = slot.raise_press_count();

  LogCapture logs;
  slot.release_warm_wait("its spawn outlasted a run's wait");
  EXPECT_TRUE(logs.contains("agent: dropped the warm child: its spawn outlasted a run's wait"));
  EXPECT_EQ(slot.state(), WarmSlot::State::Empty);
  EXPECT_TRUE(process::testing::wait_gone(pid));

  logs.clear();
  slot.release_warm_wait("the assistant is not on screen");
  EXPECT_TRUE(logs.lines().empty()); // nothing was held
  // Each release raises the count even when the slot is empty: two releases and this raise make
  // `presses + 3`. That is how a drop supersedes a warm-up that was requested but has not yet
  // claimed the slot.
  EXPECT_EQ(slot.raise_press_count(), presses + 3);
}

TEST(WarmSlot, ANewWarmUpEndsTheReadyChild) {
  WarmSlot slot;
  auto warm = warm_child();
  const pid_t pid = warm.child->process.pid();
  ASSERT_TRUE(slot.fill(slot.begin_warm_up(), std::move(warm)));
  slot.begin_warm_up();
  EXPECT_EQ(slot.state(), WarmSlot::State::Spawning);
  EXPECT_TRUE(process::testing::wait_gone(pid));
}

// What each operation of a warm-up does to the slot, from each state it may
// find: the claim of a warm-up (bound to its request count), the clearing of
// a warm-up that failed (bound to its generation), and the drop of one that
// found nothing to start (bound to its request count, logged when the slot
// held something).
TEST(WarmSlot, ClaimClearAndDropAreBoundToTheirWarmUp) {
  enum class Start { Empty, Spawning, Ready };
  using State = WarmSlot::State;
  struct Ids {
    std::uint64_t request; // the current request count
    std::uint64_t generation;
  };
  auto other_folder = kWarmCommand;
  other_folder.folder = "/elsewhere";
  auto other_prompt = kWarmCommand;
  other_prompt.system_prompt = "You are Bea.";
  // The ready child runs `kWarmCommand` with no MCP servers.
  const auto claim = [](ChildCommand command, std::optional<std::string> json = std::nullopt,
                        std::uint64_t behind = 0) {
    return [=](WarmSlot& slot, Ids ids) {
      return slot.claim_warm_up(ids.request - behind, command, json).has_value();
    };
  };
  const auto clear = [](std::uint64_t behind) {
    return [=](WarmSlot& slot, Ids ids) {
      slot.clear_warm_if_mine(ids.generation - behind);
      // Clearing and dropping claim nothing, so they report false to fit the shared signature.
      return false;
    };
  };
  const auto drop = [](std::uint64_t behind) {
    return [=](WarmSlot& slot, Ids ids) {
      slot.drop_warm_if_current(ids.request - behind, "its backend is not installed");
      return false;
    };
  };
  struct Case {
    const char* name;
    Start start;
    std::function<bool(WarmSlot&, Ids)> operation;
    bool claimed;
    State after;
    // Looked at only when the case starts Ready, since the other starts have no process to check.
    bool child_kept; // the ready child still runs
    // When null, the case must log neither a drop nor a superseded warm-up.
    const char* logged = nullptr;
  };
  const Case cases[] = {
      {"claim an empty slot", Start::Empty, claim(kWarmCommand), true, State::Spawning, false},
      {"claim while another spawns", Start::Spawning, claim(kWarmCommand), false, State::Spawning,
       false},
      {"claim a slot ready with that child", Start::Ready, claim(kWarmCommand), false, State::Ready,
       true},
      {"claim a slot ready for another folder", Start::Ready, claim(other_folder), true,
       State::Spawning, false},
      {"claim a slot ready with another prompt", Start::Ready, claim(other_prompt), true,
       State::Spawning, false},
      {"claim a slot ready without the MCP servers", Start::Ready,
       claim(kWarmCommand, R"({"mcpServers":{}})"), true, State::Spawning, false},
      {"claim after a newer request", Start::Empty, claim(kWarmCommand, std::nullopt, 1), false,
       State::Empty, false, "agent: a newer warm-up superseded this one"},
      {"claim a ready slot after a newer request", Start::Ready,
       claim(other_folder, std::nullopt, 1), false, State::Ready, true,
       "agent: a newer warm-up superseded this one"},
      {"clear the own spawn", Start::Spawning, clear(0), false, State::Empty, false},
      {"clear the own ready child", Start::Ready, clear(0), false, State::Empty, false},
      {"clear another's spawn", Start::Spawning, clear(1), false, State::Spawning, false},
      {"clear another's ready child", Start::Ready, clear(1), false, State::Ready, true},
      {"drop a ready child, current", Start::Ready, drop(0), false, State::Empty, false,
       "agent: dropped the warm child: its backend is not installed"},
      {"drop a spawn, current", Start::Spawning, drop(0), false, State::Empty, false,
       "agent: dropped the warm child: its backend is not installed"},
      {"drop after a newer request", Start::Ready, drop(1), false, State::Ready, true},
      {"drop an empty slot, current", Start::Empty, drop(0), false, State::Empty, false},
  };
  for (const Case& c : cases) {
    WarmSlot slot;
    // A first press, so that a request one behind the current count is one that was really made.
    slot.raise_press_count();
    // Stays 0 for an empty start. No such case clears by generation, so subtracting `behind`
    // cannot wrap below zero.
    std::uint64_t generation = 0;
    pid_t pid = 0;
    if (c.start != Start::Empty) {
      // An older warm-up first, so that "another's" generation exists.
      slot.begin_warm_up();
      generation = slot.begin_warm_up();
    }
    if (c.start == Start::Ready) {
      auto warm = warm_child();
      pid = warm.child->process.pid();
      ASSERT_TRUE(slot.fill(generation, std::move(warm))) << c.name;
    }
    // Raised after the set-up, so this request is the newest when the operation runs. The
    // generation is not affected, as the two counters move independently.
    const std::uint64_t request = slot.raise_press_count();

    // Capturing starts only now, so lines logged while the slot was being set up cannot satisfy or
    // spoil the checks.
    LogCapture logs;
    EXPECT_EQ(c.operation(slot, {request, generation}), c.claimed) << c.name;
    EXPECT_EQ(slot.state(), c.after) << c.name;
    if (pid != 0) {
      if (c.child_kept)
        EXPECT_TRUE(process::testing::running(pid)) << c.name;
      else
        EXPECT_TRUE(process::testing::wait_gone(pid)) << c.name;
    }
    if (c.logged)
      EXPECT_TRUE(logs.contains(c.logged)) << c.name;
    else
      EXPECT_FALSE(logs.contains("agent: dropped the warm child") || logs.contains("superseded"))
          << c.name;
  }
}

// A run that gave up waiting dropped the spawn: the child that comes up
// afterwards is ended at once and never stored.
TEST(WarmSlot, AChildReadyAfterTheRunGaveUpIsEndedAtOnce) {
  WarmSlot slot;
  const auto generation = slot.begin_warm_up();
  // Empties the slot while it is still spawning, so `generation` no longer matches a spawn in
  // progress when the child arrives.
  slot.release_warm_wait("its spawn outlasted a run's wait");

  LogCapture logs;
  auto late = warm_child();
  const pid_t pid = late.child->process.pid();
  EXPECT_FALSE(slot.fill(generation, std::move(late)));
  EXPECT_TRUE(process::testing::wait_gone(pid));
  EXPECT_EQ(slot.state(), WarmSlot::State::Empty);
  // A refused child must not be announced as ready, since no run could take it.
  EXPECT_FALSE(logs.contains("agent: a warm child is ready"));
}

} // namespace
} // namespace vorma::app::agent_window
