/*
 * Carries the permission asks of a run from queueing to answer. A new ask is matched against the
 * run's grants to find what an always-allow of it would cover, then joins the waiting list. A
 * decision takes it off the list and sends the agent's answer line; an always-allow also widens
 * the grants and releases the waiting asks they now cover. Grants must be set before an ask is
 * queued, since an ask queued without them carries no programs or tool and cannot yield a grant.
 */
#include "app/agent_window/consent/consent_state.h"

#include <algorithm>
#include <utility>
#include <variant>

namespace vorma::app::agent_window {

namespace {

using Programs = std::vector<std::string>;

bool contains(const std::vector<std::string>& list, std::string_view text) {
  return std::ranges::find(list, text) != list.end();
}

// Byte-equal: "Git" is not covered by an allowed "git".
bool covers_programs(const Programs& allowed, const Programs& programs) {
  // One uncovered program is enough to fail: with {git, make} allowed, {make, ctest} is not
  // covered.
  return std::ranges::all_of(programs, [&](const std::string& p) { return contains(allowed, p); });
}

// The server entry an ask's (server, tool) pair names, by its full tool name.
std::optional<ServerMatch> find_ask_tool(const std::vector<ServerEntry>& servers,
                                         const std::pair<std::string, std::string>& tool) {
  // The pair ("docs", "search") is looked up as "mcp__docs__search".
  return find_server_entry(servers, "mcp__" + tool.first + "__" + tool.second);
}

// Whether the live grants already allow a granted tool on the server as it
// was defined when the question was asked.
bool covers_tool(const std::vector<ServerEntry>& servers, const ConsentTool& tool) {
  return std::ranges::any_of(servers, [&](const ServerEntry& entry) {
    return entry.name == tool.server && entry.fingerprint == tool.fingerprint &&
           contains(entry.allowed_tools, tool.tool);
  });
}

// Whether the live grants now cover a waiting ask that carries a grant of its own.
bool covers_entry(const RunGrants& grants, const PendingConsent& entry) {
  const ConsentRequest& request = entry.request;
  // An ask that reaches outside the folder is never released by a grant. An entry without a
  // workspace id compares unequal to any id, so it fails here too.
  if (request.outside || entry.workspace_id != grants.workspace_id) return false;
  if (request.programs) return covers_programs(grants.programs, *request.programs);
  if (request.tool) return covers_tool(grants.servers, *request.tool);
  return false;
}

// Adds a grant to the live permissions without duplicates. The caller holds the grants lock and
// has checked that the workspace matches.
void widen(RunGrants& grants, const AlwaysAllowGrant& grant) {
  for (const std::string& program : grant.programs)
    if (!contains(grants.programs, program)) grants.programs.push_back(program);
  // Leaving early when the tool is already allowed keeps it from being listed twice. If no entry
  // has both the same name and fingerprint, the loop below adds nothing.
  if (!grant.tool || covers_tool(grants.servers, *grant.tool)) return;
  for (ServerEntry& entry : grants.servers)
    if (entry.name == grant.tool->server && entry.fingerprint == grant.tool->fingerprint)
      entry.allowed_tools.push_back(grant.tool->tool);
}

// Answers, as allowed, every waiting ask the widened grants now cover. One
// whose answer cannot be built stays; one whose child has gone leaves too.
void release_covered(const RunGrants& grants, std::deque<PendingConsent>& waiting) {
  std::deque<PendingConsent> kept;
  for (PendingConsent& entry : waiting) {
    if (covers_entry(grants, entry)) {
      auto line = entry.agent ? entry.agent->answer_consent(entry.request.id, true) : std::nullopt;
      if (line) {
        entry.replies.send(std::move(*line));
        continue;
      }
    }
    kept.push_back(std::move(entry));
  }
  waiting = std::move(kept);
}

// Prefers the server and tool names of the matched entry over the pair the ask came with, and
// falls back to the raw subject when there is neither.
std::string shown_command(const PermissionAsk& ask, const std::optional<ConsentTool>& matched) {
  if (matched) return matched->tool + " (" + matched->server + ")";
  if (ask.mcp_tool) return ask.mcp_tool->second + " (" + ask.mcp_tool->first + ")";
  return ask.subject;
}

} // namespace

OrderedJson consent_request_json(const std::optional<ConsentRequest>& request) {
  if (!request) return nullptr;
  OrderedJson out = OrderedJson::object();
  out["turn"] = request->turn;
  out["id"] = request->id;
  out["command"] = request->command;
  out["kind"] = request->kind == llm::cli_agent::SubjectKind::Command ? "command" : "tool";
  out["programs"] = optional_json(request->programs);
  out["tool"] = request->tool
                    ? OrderedJson{{"server", request->tool->server}, {"tool", request->tool->tool}}
                    : OrderedJson(nullptr);
  out["refusal"] =
      request->refusal ? OrderedJson(json_name(*request->refusal)) : OrderedJson(nullptr);
  out["outside"] = optional_json(request->outside);
  out["queued"] = request->queued;
  return out;
}

void ConsentState::set_grants(std::optional<RunGrants> grants) {
  std::lock_guard lock(grants_mutex_);
  grants_ = std::move(grants);
}

std::optional<RunGrants> ConsentState::grants() const {
  std::lock_guard lock(grants_mutex_);
  return grants_;
}

bool ConsentState::auto_allows_ask(const PermissionAsk& ask) const {
  if (ask.blocked_path) return false;
  if (ask.is_shell) {
    // Lexed before the lock is taken, as this needs only the ask. A command the lexer refuses
    // yields no program list and is never allowed automatically.
    const LexedCommand lexed = lex_command_line(ask.subject);
    const auto* programs = std::get_if<Programs>(&lexed);
    if (programs == nullptr) return false;
    std::lock_guard lock(grants_mutex_);
    return grants_ && covers_programs(grants_->programs, *programs);
  }
  if (!ask.mcp_tool) return false;
  std::lock_guard lock(grants_mutex_);
  if (!grants_) return false;
  const auto match = find_ask_tool(grants_->servers, *ask.mcp_tool);
  return match && contains(match->entry->allowed_tools, match->tool);
}

std::optional<ConsentRequest>
ConsentState::queue_consent_request(std::string_view turn_id, PermissionAsk ask,
                                    const llm::cli_agent::CliAgent& agent, ReplySender replies) {
  PendingConsent entry;
  ConsentRequest& request = entry.request;
  std::optional<LexedCommand> lexed;
  if (ask.is_shell) lexed = lex_command_line(ask.subject);
  {
    std::lock_guard lock(grants_mutex_);
    if (grants_) {
      if (lexed) {
        if (auto* programs = std::get_if<Programs>(&*lexed))
          request.programs = std::move(*programs);
        else
          request.refusal = std::get<ConsentRefusal>(*lexed);
      }
      if (ask.mcp_tool) {
        // Copied while the lock is held, because the match refers into the live server entries,
        // which `set_grants` may replace.
        if (auto match = find_ask_tool(grants_->servers, *ask.mcp_tool))
          request.tool = ConsentTool{match->entry->name, match->entry->fingerprint, match->tool};
      }
      // Without this id an "alwaysAllow" acts as a plain allow: `decide` answers the ask but makes
      // no grant. That is the case for a command the lexer refused.
      if (request.programs || request.tool) entry.workspace_id = grants_->workspace_id;
    }
  }
  request.turn = std::string(turn_id);
  request.id = std::move(ask.request_id);
  request.command = shown_command(ask, request.tool);
  request.kind = ask.subject_kind;
  request.outside = std::move(ask.blocked_path);
  entry.detail = ask.tool_use_id.value_or("");
  entry.agent = &agent;
  entry.replies = std::move(replies);

  std::deque<PendingConsent> gone; // their senders go after the lock is released
  std::lock_guard lock(waiting_mutex_);
  std::deque<PendingConsent> kept;
  for (PendingConsent& waiting : waiting_) {
    // An ask of a new turn clears out those of earlier turns. The others keep their order, so the
    // front changes only when the front entry itself goes.
    const bool stays = waiting.request.turn == turn_id && !waiting.replies.disconnected();
    (stays ? kept : gone).push_back(std::move(waiting));
  }
  waiting_ = std::move(kept);
  waiting_.push_back(std::move(entry));
  return front_locked();
}

std::optional<ConsentRequest> ConsentState::front() const {
  std::lock_guard lock(waiting_mutex_);
  return front_locked();
}

std::optional<ConsentRequest> ConsentState::front_locked() const {
  if (waiting_.empty()) return std::nullopt;
  ConsentRequest front = waiting_.front().request;
  // The front entry does not count itself: three waiting asks give 2.
  front.queued = waiting_.size() - 1;
  return front;
}

Result<Decision> ConsentState::decide(std::string_view id, std::string_view answer) {
  const bool always = answer == "alwaysAllow";
  const bool allow = always || answer == "allow"; // anything else declines
  // Held to the end, so removing the entry, releasing covered asks and reading the new front form
  // one step for other users of the list. The grants and decisions locks are taken inside it, and
  // the reverse order could deadlock.
  std::lock_guard waiting_lock(waiting_mutex_);
  const auto found = std::ranges::find_if(
      waiting_, [&](const PendingConsent& entry) { return entry.request.id == id; });
  if (found == waiting_.end()) return fail(std::string(kNoLongerWaiting));
  // Out of the list whatever happens next: an asker that has gone cannot be answered later.
  const PendingConsent entry = std::move(*found);
  waiting_.erase(found);
  auto line = entry.agent ? entry.agent->answer_consent(entry.request.id, allow) : std::nullopt;
  if (!line) return fail(std::string(kNoLongerWaiting));
  if (!allow && !entry.detail.empty()) {
    // Noted before the child hears the answer, so its report of the decline
    // always finds it.
    std::lock_guard decisions_lock(decisions_mutex_);
    decisions_.insert(entry.detail);
  }
  // Returning here comes before the grant is made, so an always-allow whose answer could not be
  // delivered neither widens the run nor reaches the settings.
  if (!entry.replies.send(std::move(*line))) return fail(std::string(kNoLongerWaiting));

  Decision decision;
  if (always && entry.workspace_id) {
    // Filled in even when the run's grants have since moved to another workspace: the grant
    // belongs to the workspace that asked and can still be recorded there.
    decision.grant = AlwaysAllowGrant{
        *entry.workspace_id, entry.request.programs.value_or(Programs{}), entry.request.tool};
    std::lock_guard grants_lock(grants_mutex_);
    // Only the run of the asking workspace gains the grant.
    if (grants_ && grants_->workspace_id == *entry.workspace_id) {
      widen(*grants_, *decision.grant);
      // Must follow the widening, as it compares the waiting asks with the new grants. The decided
      // ask has already left the list, so it is not answered twice.
      release_covered(*grants_, waiting_);
    }
  }
  decision.front = front_locked();
  return decision;
}

bool ConsentState::has_decision(std::string_view text) const {
  std::lock_guard lock(decisions_mutex_);
  return decisions_.contains(text);
}

void ConsentState::clear_run() {
  // Declared outside the lock scopes so that the entries and their senders are destroyed after
  // every lock is released. The locks are taken one after another, never nested.
  std::deque<PendingConsent> dropped;
  {
    std::lock_guard lock(waiting_mutex_);
    dropped.swap(waiting_);
  }
  {
    std::lock_guard lock(decisions_mutex_);
    decisions_.clear();
  }
  std::lock_guard lock(grants_mutex_);
  grants_.reset();
}

} // namespace vorma::app::agent_window
