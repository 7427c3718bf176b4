#include "app/agent_window/consent/consent_state.h"

// Stand-in bodies until the consent state is written.
namespace vorma::app::agent_window {

OrderedJson consent_request_json(const std::optional<ConsentRequest>&) { return nullptr; }
void ConsentState::set_grants(std::optional<RunGrants> grants) {
  std::lock_guard lock(grants_mutex_);
  grants_ = std::move(grants);
}
std::optional<RunGrants> ConsentState::grants() const {
  std::lock_guard lock(grants_mutex_);
  return grants_;
}
bool ConsentState::auto_allows_ask(const PermissionAsk&) const { return false; }
std::optional<ConsentRequest> ConsentState::queue_consent_request(std::string_view, PermissionAsk,
                                                                  const llm::cli_agent::CliAgent&,
                                                                  ReplySender) {
  return std::nullopt;
}
std::optional<ConsentRequest> ConsentState::front() const { return std::nullopt; }
Result<Decision> ConsentState::decide(std::string_view, std::string_view) {
  return fail(std::string(kNoLongerWaiting));
}
bool ConsentState::has_decision(std::string_view) const { return false; }
void ConsentState::clear_run() {}

} // namespace vorma::app::agent_window
