// The rules by which one call-app edit turns the settings' "callApps" section
// into a new one or is refused. Every function is pure and works on copies: a
// refusal leaves the section exactly as it was, nothing is applied in part.
//
// The rules keep a process id filed in at most one place (an own app's ids, a
// built-in app's additions, the ignored list), no additions list empty, and
// at most 48 own apps.
//
//   auto next = apply_call_apps_change(current.call_apps, change, drawn_key);
//   if (!next) log::info(target, "refused {}", refusal_code(next.error()));
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/recording/call_apps_change.h"
#include "app/settings/settings_call_apps.h"

namespace vorma::app::recording {

template <class T> using RuleResult = std::expected<T, CallAppsRefusal>;

// Trimmed (Unicode white space) and fully lower-cased; EmptyId when nothing is left.
RuleResult<std::string> normalize_process_id(std::string_view id);

// Trimmed, cut to 60 scalar values and trimmed again, in the case given;
// EmptyName when nothing is left, NameTaken when it equals (ignoring case) a
// built-in app's display or short name, or the name of an own app other than
// the one keyed `excluded_key`.
RuleResult<std::string> normalize_app_name(std::string_view name,
                                           const std::vector<settings::UserCallApp>& apps,
                                           std::optional<std::string_view> excluded_key);

// A built-in app (its index 0 to 14) or an own app (its position in the list).
struct FoundCallApp {
  bool builtin = false;
  std::size_t index = 0;
};

// The app keyed exactly `key`, built-in first; UnknownKey when none.
RuleResult<FoundCallApp> find_call_app(std::string_view key,
                                       const std::vector<settings::UserCallApp>& apps);

// A copy with `id` filed nowhere (own apps' ids, additions, ignored); an
// additions list left empty goes with its key.
settings::CallAppsSettings strip_process_id(const settings::CallAppsSettings& section,
                                            std::string_view id);

// The id one level up ("us.zoom.xos" -> "us.zoom"): TooBroad without a "." or
// when fewer than two non-empty parts remain; ShippedApp when the wider id
// ships with a built-in app.
RuleResult<std::string> wider_process_id(std::string_view id);

// When `list` holds `id`: `wider` followed by the entries not under it (those
// not beginning with `wider` and a "."), in order. Nothing otherwise.
std::optional<std::vector<std::string>> widen_id_list(const std::vector<std::string>& list,
                                                      std::string_view id, std::string_view wider);

// The section after `change`, or why it is refused. `drawn_key` is the key a
// new own app gets; only an assignment to a new app uses it.
RuleResult<settings::CallAppsSettings>
apply_call_apps_change(const settings::CallAppsSettings& section, const CallAppsChange& change,
                       std::string_view drawn_key);

} // namespace vorma::app::recording
