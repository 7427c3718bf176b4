// The permission asks of a running agent: which ones the workspace's
// always-allowed programs and tools cover (answered at once), the waiting list
// of the others (its front entry is what the bubble shows), and the user's
// decisions. Three locks: grants, waiting list, decisions. Only a decision
// holds two at once, always the waiting list first, then grants or decisions.
//
//   if (state.auto_allows_ask(ask)) send(agent.answer_consent(ask.request_id, true));
//   else notify(state.queue_consent_request(turn_id, std::move(ask), agent, replies));
//   auto front = state.decide("ask-1", "alwaysAllow");   // from agent_decide
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/agent_window/consent/server_entries.h"
#include "app/agent_window/programs/lex.h"
#include "app/llm/cli_agent/agent.h"
#include "vorma-core/channel.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::agent_window {

inline constexpr std::string_view kNoLongerWaiting = "That is no longer waiting for an answer.";

// The parsed ask of the agent (subject: the command line of a command ask,
// else the tool as the back end names it; blocked_path: outside the folder).
using PermissionAsk = llm::cli_agent::PermissionRequest;

// The line sender that feeds the agent child's standard input.
using ReplySender = channel::Sender<std::string>;

// The workspace permissions of the running turn.
struct RunGrants {
  std::vector<std::string> programs; // always-allowed programs
  std::vector<ServerEntry> servers;  // switched-on MCP servers with allowed tools
  std::string workspace_id;
  bool operator==(const RunGrants&) const = default;
};

struct ConsentTool {
  std::string server;
  std::string fingerprint;
  std::string tool;
};

// The front entry as the bubble sees it.
struct ConsentRequest {
  std::string turn;
  std::string id;
  std::string command;
  llm::cli_agent::SubjectKind kind = llm::cli_agent::SubjectKind::Command;
  std::optional<std::vector<std::string>> programs;
  std::optional<ConsentTool> tool;
  std::optional<ConsentRefusal> refusal;
  std::optional<std::string> outside;
  std::size_t queued = 0;
};

// {"turn","id","command","kind","programs","tool":{server,tool},"refusal","outside","queued"}.
OrderedJson consent_request_json(const std::optional<ConsentRequest>& request);

// The grant an always-allow carried (the ask's programs, or its tool on its
// server), for the workspace's settings.
struct AlwaysAllowGrant {
  std::string workspace_id;
  std::vector<std::string> programs;
  std::optional<ConsentTool> tool;
};

struct Decision {
  std::optional<ConsentRequest> front; // the new front entry, for "agent:consent"
  // Set by a successful "alwaysAllow" of an ask with programs or a tool.
  std::optional<AlwaysAllowGrant> grant;
};

// One waiting ask with the means to answer its asker.
struct PendingConsent {
  ConsentRequest request; // `queued` unused here
  std::string detail;     // the ask's tool-use id, carried, never shown
  // The grants' workspace, kept only when the ask has programs or a tool.
  std::optional<std::string> workspace_id;
  const llm::cli_agent::CliAgent* agent = nullptr;
  ReplySender replies;
};

class ConsentState {
public:
  // The running turn's permissions; none: the run has no grants.
  void set_grants(std::optional<RunGrants> grants);
  std::optional<RunGrants> grants() const;

  // Whether the grants already cover `ask` (never one with an outside path).
  bool auto_allows_ask(const PermissionAsk& ask) const;
  // Puts the ask on the waiting list (dropping entries of other turns and of
  // children that have gone) and answers a copy of the front entry.
  std::optional<ConsentRequest> queue_consent_request(std::string_view turn_id, PermissionAsk ask,
                                                      const llm::cli_agent::CliAgent& agent,
                                                      ReplySender replies);
  // A copy of the front entry with `queued` = length − 1; none when empty.
  std::optional<ConsentRequest> front() const;
  // Answers one waiting ask: "allow" or "alwaysAllow" allow, any other text declines.
  // Fails with `kNoLongerWaiting` for an unknown id or an asker that has gone.
  Result<Decision> decide(std::string_view id, std::string_view answer);

  // The declined asks of the running turn (their tool-use ids), so the
  // agent's report of one the user declined is not news.
  bool has_decision(std::string_view text) const;

  // The end of a run: its waiting asks, decisions and grants go.
  void clear_run();

private:
  std::optional<ConsentRequest> front_locked() const; // waiting_mutex_ held

  mutable std::mutex grants_mutex_;
  std::optional<RunGrants> grants_;
  mutable std::mutex waiting_mutex_;
  std::deque<PendingConsent> waiting_;
  mutable std::mutex decisions_mutex_;
  std::set<std::string, std::less<>> decisions_;
};

} // namespace vorma::app::agent_window
