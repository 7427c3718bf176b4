// The controller after a meeting, for tests: an application state with an
// assistant named "Ada" in the workspace "ws-1" (a temporary folder; bash,
// commands run without asking), a session registry, a notification service
// that takes "agent.proposal" cards, the stand-in agent as `claude`, and
// helpers to hold the lines of a meeting and to seed kept write-ups.
//
//   AfterMeetingRig rig;
//   rig.hold_words("m-1", 150);
//   rig.agent.scenario("claude", {step::message(), step::text(R"({"proposals": []})"),
//                                 step::result()});
//   ASSERT_TRUE(rig.controller->start_end_of_meeting_turn(rig.app(), rig.profile, {"m-1", 1}));
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/agent_window/host/core.h"
#include "app/agent_window/host/testing/fake_turns.h"
#include "app/agent_window/runner/testing/stand_in_agent.h"
#include "app/notifications/testing/card_rig.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::agent_window::testing {

// `count` words on one line ("word word …").
inline std::string words(std::size_t count) {
  std::string text;
  for (std::size_t n = 0; n < count; ++n)
    text += n == 0 ? "word" : " word";
  return text;
}

inline settings::NotificationSettings proposal_cards() {
  settings::NotificationSettings cards;
  cards.types.agent_proposal = true;
  return cards;
}

class AfterMeetingRig {
public:
  AfterMeetingRig() : cards(proposal_cards()) {
    settings::Settings value = settings::default_settings();
    value.onboarding_completed = true;
    value.notifications = proposal_cards();
    settings::AgentIdentity identity;
    identity.name = "Ada";
    identity.speaks = false;
    settings::AgentWorkspace space;
    space.id = "ws-1";
    space.dir = workspace.path().string();
    space.tools = {settings::WorkspaceTool::Bash};
    space.commands = settings::WorkspaceCommands::JustRun;
    value.agents.identity = identity;
    value.agents.workspaces = {space};
    value.agents.active_id = "ws-1";
    state->settings = std::make_shared<settings::SettingsStore>(folder.path() / "settings.json",
                                                                std::move(value));
    state->session = std::make_shared<session::SessionRegistry>();
    app().register_state(state);
    profile = *settings::resolve_active_agent(state->settings->snapshot()->agents, "ws-1");

    AssistantCore::Parts parts;
    parts.events = events;
    parts.start_task = drives.starter();
    parts.run_environment = [this](AppHandle&) { return agent.environment(temp_base); };
    controller = std::make_shared<AssistantCore>(std::make_shared<WakeSignal>(), parts);
  }
  ~AfterMeetingRig() {
    controller->quit();
    drives.join();
  }

  AppHandle& app() { return cards.app; }
  // Runs the test finishes; they outlive the controller's quit, which ends
  // the job a run left registered.
  FakeRuns& runs() {
    if (!fake_runs) fake_runs = std::make_unique<FakeRuns>(core().run);
    return *fake_runs;
  }
  TurnCore& core() { return *controller->core(); }

  // Held lines of `meeting` adding up to `count` words, at most 50 a line.
  void hold_words(const std::string& meeting, std::size_t count) {
    for (std::size_t line = 0; count > 0; ++line) {
      const std::size_t here = count < 50 ? count : 50;
      core().held_lines.add({meeting, {"Ana", "system", words(here), 10.0 * line}});
      count -= here;
    }
  }
  // The recording side's session generation now.
  void set_session_generation(std::uint64_t generation) {
    state->session->lock_session()->generation = generation;
  }

  // A kept write-up "turn-{n}" of `meeting` with open steps "turn-{n}-step-1"….
  KeptWriteUp write_up(int n, const std::string& meeting, std::uint64_t generation,
                       std::size_t steps = 2) {
    AgentTurn turn = new_turn({.id = "turn-" + std::to_string(n),
                               .question = "The meeting ended. What now?",
                               .kind = TurnKind::Wrap},
                              TurnStatus::Answered, "Next, I could do two things", "claudeCode");
    for (std::size_t s = 1; s <= steps; ++s) {
      TurnNextStep step;
      step.id = turn.id + "-step-" + std::to_string(s);
      step.title = "Send the notes " + std::to_string(s);
      step.detail = "Mail them to Ana, as said at 00:01:0" + std::to_string(s) + ".";
      turn.next_steps.push_back(std::move(step));
    }
    return {turn, profile, meeting, generation};
  }
  void keep(KeptWriteUp write_up) {
    std::lock_guard lock(core().next_steps.mutex);
    auto& store = core().next_steps;
    store.generation = std::max(store.generation, write_up.generation);
    store.kept.push_back(std::move(write_up));
  }
  // A copy of the kept write-ups.
  std::vector<KeptWriteUp> kept() {
    std::lock_guard lock(core().next_steps.mutex);
    return {core().next_steps.kept.begin(), core().next_steps.kept.end()};
  }
  std::optional<TurnNextStep> step(const std::string& id) {
    std::lock_guard lock(core().next_steps.mutex);
    TurnNextStep* found = nullptr;
    if (!core().next_steps.holder_of(id, &found)) return std::nullopt;
    return *found;
  }
  // Waits until the step has `status`.
  bool step_becomes(const std::string& id, NextStepStatus status) {
    return events->wait_for([&](const RecordedEvents::Log&) {
      auto now = step(id);
      return now && now->status == status;
    });
  }
  // The records of `id` published with `status`, in order.
  std::vector<AgentTurn> published(const std::string& id, TurnStatus status) {
    std::vector<AgentTurn> out;
    for (const AgentTurn& turn : events->log().turns)
      if (turn.id == id && turn.status == status) out.push_back(turn);
    return out;
  }
  bool settles(const std::string& id) {
    return events->wait_for([&](const RecordedEvents::Log& log) {
      for (const AgentTurn& turn : log.turns)
        if (turn.id == id && turn.status != TurnStatus::Working &&
            turn.status != TurnStatus::Queued)
          return true;
      return false;
    });
  }
  // The "agent.proposal" cards shown.
  std::vector<notifications::NotificationCard> proposal_cards_shown() {
    std::vector<notifications::NotificationCard> out;
    for (const std::string& id :
         cards.windows().card_ids_where([](const notifications::NotificationCard& card) {
           return card.kind == notifications::NotificationKind::AgentProposal;
         }))
      if (auto card = cards.windows().card(id)) out.push_back(*card);
    return out;
  }

  StandInAgent agent;
  vorma::testing::TempFolder folder{"vorma-after-meeting"};
  vorma::testing::TempFolder workspace{"vorma-after-meeting-ws"};
  vorma::testing::TempFolder scratch{"vorma-after-meeting-tmp"};
  // Where runs make their scratch folders.
  std::filesystem::path temp_base = scratch.path();
  notifications::testing::CardRig cards;
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  settings::AgentProfile profile;
  std::shared_ptr<RecordedEvents> events = std::make_shared<RecordedEvents>();
  DriveThreads drives;
  std::shared_ptr<AssistantCore> controller;
  std::unique_ptr<FakeRuns> fake_runs;
};

} // namespace vorma::app::agent_window::testing
