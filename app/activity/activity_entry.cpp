#include "app/activity/activity_entry.h"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>

#include "app/activity/internal/text_measure.h"

namespace vorma::app::activity {
namespace {

// Each list is in the order of its enumeration.
constexpr std::array<std::string_view, 2> kKindNames = {"llm", "mcp"};
constexpr std::array<std::string_view, 21> kReasonNames = {
    "summary-manual",
    "summary-auto",
    "summary-queued",
    "metadata",
    "chapters-regenerate",
    "dictation-cleanup",
    "dictation-refine",
    "server-start-prewarm",
    "server-start-settings",
    "server-start-download",
    "server-start-summary",
    "server-start-dictation",
    "server-stop-idle",
    "server-stop-recording",
    "server-stop-settings",
    "mcp-tool",
    "mcp-prompt",
    "mcp-resource-read",
    "mcp-resource-list",
    "mcp-import",
    "unknown",
};
constexpr std::array<std::string_view, 3> kOutcomeNames = {"ok", "error", "cancelled"};
constexpr std::array<std::string_view, 6> kErrorCodeNames = {
    "provider-error", "network", "not-ready", "bad-request", "not-found", "unknown",
};
constexpr std::array<std::string_view, 4> kDataFlowNames = {"local", "external", "hosted",
                                                            "unclassified"};

template <class E, std::size_t N>
std::optional<E> from_name(const std::array<std::string_view, N>& names, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == text) return static_cast<E>(i);
  return std::nullopt;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  for (std::string_view needle : needles)
    if (text.find(needle) != std::string_view::npos) return true;
  return false;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A status code stands as a number of its own: the 400 in "HTTP 400" is one,
// the one in a port such as 34001 or a size of 4000 is not.
bool contains_number(std::string_view text, std::initializer_list<std::string_view> numbers) {
  for (std::string_view number : numbers)
    for (auto at = text.find(number); at != std::string_view::npos;
         at = text.find(number, at + 1)) {
      const auto end = at + number.size();
      if ((at == 0 || !is_digit(text[at - 1])) && (end == text.size() || !is_digit(text[end])))
        return true;
    }
  return false;
}

} // namespace

std::string_view activity_kind_name(ActivityKind kind) {
  return kKindNames[static_cast<std::size_t>(kind)];
}
std::string_view activity_reason_name(ActivityReason reason) {
  return kReasonNames[static_cast<std::size_t>(reason)];
}
std::string_view activity_outcome_name(ActivityOutcome outcome) {
  return kOutcomeNames[static_cast<std::size_t>(outcome)];
}
std::string_view activity_error_code_name(ActivityErrorCode code) {
  return kErrorCodeNames[static_cast<std::size_t>(code)];
}
std::string_view data_flow_name(DataFlow flow) {
  return kDataFlowNames[static_cast<std::size_t>(flow)];
}

std::optional<ActivityKind> activity_kind_from_name(std::string_view text) {
  return from_name<ActivityKind>(kKindNames, text);
}
std::optional<ActivityReason> activity_reason_from_name(std::string_view text) {
  return from_name<ActivityReason>(kReasonNames, text);
}
std::optional<ActivityOutcome> activity_outcome_from_name(std::string_view text) {
  return from_name<ActivityOutcome>(kOutcomeNames, text);
}
std::optional<ActivityErrorCode> activity_error_code_from_name(std::string_view text) {
  return from_name<ActivityErrorCode>(kErrorCodeNames, text);
}
std::optional<DataFlow> data_flow_from_name(std::string_view text) {
  return from_name<DataFlow>(kDataFlowNames, text);
}

ActivityEntry local_server_entry(ActivityReason reason, double at) {
  ActivityEntry entry;
  entry.kind = ActivityKind::Llm;
  entry.started_at = at;
  entry.reason = reason;
  entry.label = std::string(kBuiltInProvider);
  entry.provider = std::string(kBuiltInProvider);
  entry.data_flow = DataFlow::Local;
  return entry;
}

ActivityErrorCode classify_error_code(std::string_view message) {
  const std::string lower = ascii_lower(message);
  if (contains_any(lower, {"still loading", "not ready"})) return ActivityErrorCode::NotReady;
  if (lower.starts_with("no ") || contains_any(lower, {"not found"}))
    return ActivityErrorCode::NotFound;
  if (contains_any(lower, {"timed out", "connect", "network"})) return ActivityErrorCode::Network;
  if (contains_number(lower, {"400", "422"}) || contains_any(lower, {"invalid"}))
    return ActivityErrorCode::BadRequest;
  return ActivityErrorCode::ProviderError;
}

} // namespace vorma::app::activity
