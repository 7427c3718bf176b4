#include "app/agent_window/exec/slots.h"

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
  EXPECT_FALSE(permits.acquire_for(0ms));
  {
    // Moving a permit hands it on: it goes back once, when its last holder drops it.
    RunPermits::Permit moved = std::move(*first);
    first.reset();
    EXPECT_FALSE(permits.acquire_for(0ms));
  }
  auto again = permits.acquire_for(0ms);
  ASSERT_TRUE(again);
  again.reset();

  RunPermits two(2);
  auto a = two.acquire_for(0ms), b = two.acquire_for(0ms);
  EXPECT_TRUE(a && b);
  EXPECT_FALSE(two.acquire_for(0ms));
}

TEST(RunSlot, AJobIsHeldOnlyWithAStopAndBothAreReachedTogether) {
  RunSlot slot;
  int ended = 0;
  auto token = std::make_shared<int>(0);
  // No stop set: the job's means go at once.
  slot.set_job([&ended, token] { ++ended; });
  EXPECT_EQ(token.use_count(), 1);
  slot.stop_and_end_job();
  EXPECT_EQ(ended, 0);

  auto first = std::make_shared<llm::CancelSource>();
  auto second = std::make_shared<llm::CancelSource>();
  slot.set_stop(first);
  slot.set_stop(second); // replaces the first
  slot.set_job([&ended] { ++ended; });
  slot.stop_and_end_job();
  EXPECT_FALSE(first->watch().cancelled());
  EXPECT_TRUE(second->watch().cancelled());
  EXPECT_EQ(ended, 1);

  slot.clear();
  slot.stop_and_end_job();
  EXPECT_EQ(ended, 1);
}

ChildCommand command_with(std::vector<std::string> args) {
  return {.program = "/bin/claude",
          .folder = "/work",
          .environment = {{"PATH", "/bin"}, {"A", "1"}},
          .args = std::move(args)};
}

TEST(SameChildCommand, OnlyThePerRunPathsMayDiffer) {
  const auto base =
      command_with({"-p", "--system-prompt-file", "/tmp/p1", "--mcp-config", "/tmp/m1", "-v"});
  auto other_env = base;
  other_env.environment = {{"A", "1"}, {"PATH", "/bin"}};
  auto other_folder = base;
  other_folder.folder = "/elsewhere";
  auto other_program = base;
  other_program.program = "/usr/bin/claude";
  struct Case {
    const char* name;
    ChildCommand other;
    bool mcp_may_differ;
    bool same;
  };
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
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_child_command(base, c.other, c.mcp_may_differ), c.same) << c.name;
    EXPECT_EQ(same_child_command(c.other, base, c.mcp_may_differ), c.same) << c.name;
  }
}

TEST(ChildCommandOf, SplitsTheProgramFromItsArguments) {
  PreparedCommand prepared;
  prepared.command = {"/bin/claude", "-p", "--verbose"};
  prepared.folder = "/work";
  prepared.environment = {{"PATH", "/bin"}};
  EXPECT_EQ(child_command_of(prepared),
            (ChildCommand{"/bin/claude", "/work", {{"PATH", "/bin"}}, {"-p", "--verbose"}}));
}

const ChildCommand kWarmCommand =
    command_with({"-p", "--system-prompt-file", "/tmp/p1", "--mcp-config", "/tmp/m1"});

// A warm child: a real process that waits, started with `kWarmCommand` as far as
// the slot knows.
WarmChild warm_child(const std::string& script = "exec sleep 300") {
  PreparedCommand prepared;
  prepared.command = {"/bin/sh", "-c", script};
  auto spawned = spawn_agent_child(prepared);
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
  const auto second = slot.begin_warm_up();
  EXPECT_EQ(slot.state(), WarmSlot::State::Spawning);
  EXPECT_FALSE(slot.wait_while_spawning(1ms));

  auto stale = warm_child();
  const pid_t stale_pid = stale.child->process.pid();
  EXPECT_FALSE(slot.fill(first, std::move(stale)));
  EXPECT_TRUE(process::testing::wait_gone(stale_pid));
  EXPECT_EQ(slot.state(), WarmSlot::State::Spawning);

  EXPECT_TRUE(slot.fill(second, warm_child()));
  EXPECT_EQ(slot.state(), WarmSlot::State::Ready);
  EXPECT_TRUE(slot.wait_while_spawning(0ms));
}

TEST(WarmSlot, TakeOverOnlyForTheSameCommand) {
  WarmSlot slot;
  ASSERT_TRUE(slot.fill(slot.begin_warm_up(), warm_child()));

  LogCapture logs;
  const auto other_mcp =
      command_with({"-p", "--system-prompt-file", "/tmp/p2", "--mcp-config", "/tmp/m2"});
  EXPECT_FALSE(slot.take_warm_child(other_mcp, std::nullopt));
  EXPECT_TRUE(logs.contains("agent: this run is not the warm child's command, so it starts cold"));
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

TEST(WarmSlot, AWarmChildThatEndedIsDropped) {
  WarmSlot slot;
  auto warm = warm_child("exit 0");
  ASSERT_TRUE(warm.child->process.wait()); // ended before the take-over
  warm.child->exit_collected = true;
  ASSERT_TRUE(slot.fill(slot.begin_warm_up(), std::move(warm)));

  LogCapture logs;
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

} // namespace
} // namespace vorma::app::agent_window
