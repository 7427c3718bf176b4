/*
 * Decides whether a partial settings update may be stored, in three passes: closed sets of names,
 * numeric ranges, then text lengths. The first two go from a list of dotted paths to the members
 * the partial has there; the third walks the whole tree. All three look at the current document
 * too, since a value already stored at the same place is let through. The first refusal ends the
 * check, and neither tree is changed.
 */
#include "app/settings/write_checks.h"

#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/settings/settings.h"
#include "app/settings/validation.h"
#include "app/text/unicode.h"
#include "vorma-core/json.h"

namespace vorma::app::settings {

namespace {

// How much of a refused value its message repeats.
constexpr std::size_t kShownChars = 80;

// The names an enumeration reads, in order. Its to_string gives "unknown" past
// the last name and for the catch-all, which is never a value one may write.
template <class E> std::vector<std::string_view> choices_of() {
  // Relies on the enumerators running from 0 without gaps and on to_string answering "unknown"
  // just past the last; otherwise the loop would stop early or run on. For AsrModelVersion it
  // gathers v2, fast and v3.
  std::vector<std::string_view> out;
  for (int i = 0;; ++i) {
    const std::string_view name = to_string(static_cast<E>(i));
    if (name == "unknown") return out;
    out.push_back(name);
  }
}

// A setting holding one of a closed set of names; in `name`, "*" stands for
// every member of an object.
struct ChoiceSetting {
  std::string_view name;
  std::vector<std::string_view> (*choices)();
  bool nullable = false;
};

const ChoiceSetting kChoiceSettings[] = {
    {"autoStartPolicy", &choices_of<AutoStartPolicy>},
    {"asrModelVersion", &choices_of<AsrModelVersion>},
    {"colorSchemePreference", &choices_of<ColorSchemePreference>},
    {"knownSpeakerSuggestions", &choices_of<KnownSpeakerSuggestions>},
    {"assumeMeOnMic", &choices_of<AssumeMeOnMic>},
    {"notifications.position", &choices_of<NotificationPosition>},
    {"sidebarMode", &choices_of<SidebarMode>},
    {"insightsRange", &choices_of<InsightsRange>},
    {"insightsTab", &choices_of<InsightsTab>},
    {"transcriptLayout", &choices_of<TranscriptLayout>},
    {"dictationPanelMode", &choices_of<DictationPanelMode>},
    {"calendar.upcomingWindow", &choices_of<UpcomingWindow>, true},
    {"callApps.newApps", &choices_of<CallAppBehaviour>},
    {"callApps.behaviour.*", &choices_of<CallAppBehaviour>},
    {"warmPolicy.llm", &choices_of<LlmWarmPolicy>},
};

// Texts that may be as long as a document body rather than a name or a line;
// "[]" stands for any index.
constexpr std::string_view kBodyTexts[] = {"llm.prompts[].body", "documentTemplates[].body"};

std::vector<std::string_view> split_path(std::string_view name) {
  std::vector<std::string_view> out;
  for (std::size_t start = 0;;) {
    const std::size_t dot = name.find('.', start);
    // The pieces are views into `name`, which has to outlive them. `callApps.behaviour.*` gives
    // three pieces, and a name without a dot gives one.
    out.push_back(name.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

std::string join_path(const std::vector<std::string>& keys) {
  return fmt::format("{}", fmt::join(keys, "."));
}

// One member of the partial that a path names.
struct Found {
  std::vector<std::string> keys;
  const Json* value;
};

void find_at(const Json& tree, std::span<const std::string_view> path,
             std::vector<std::string>& keys, std::vector<Found>& out) {
  // The path is used up, so `tree` is the member it names. `keys` holds the real keys taken on the
  // way, with the actual member in place of "*".
  if (path.empty()) {
    out.push_back({keys, &tree});
    return;
  }
  if (!tree.is_object()) return; // the reader refuses the wrong shape itself
  for (const auto& [key, value] : tree.items()) {
    if (path.front() != "*" && path.front() != key) continue;
    // `keys` is one shared stack: the push is undone after the recursive call, or the next sibling
    // would inherit this key.
    keys.push_back(key);
    find_at(value, path.subspan(1), keys, out);
    keys.pop_back();
  }
}

std::vector<Found> find_all(const Json& partial, std::string_view name) {
  const auto path = split_path(name);
  std::vector<std::string> keys;
  std::vector<Found> out;
  find_at(partial, path, keys, out);
  return out;
}

// Follows concrete keys, not a pattern, and gives null as soon as a level is missing or is not an
// object; is_stored then counts the value as new.
const Json* stored_at(const Json& current, const std::vector<std::string>& keys) {
  const Json* node = &current;
  for (const auto& key : keys) {
    if (!node->is_object()) return nullptr;
    const auto member = node->find(key);
    if (member == node->end()) return nullptr;
    node = &*member;
  }
  return node;
}

bool is_stored(const Json& value, const Json* stored) { return stored && *stored == value; }

// The value as a refusal repeats it: a text bare, anything else as JSON; cut short.
std::string shown(const Json& value) {
  const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
  const std::string_view head = text::unicode_prefix(text, kShownChars);
  // The prefix is cut from `text`, so equal sizes mean nothing was lost. A text of 200 z's comes
  // out as 80 of them and an ellipsis.
  return head.size() == text.size() ? text : std::string(head) + "…";
}

std::unexpected<Error> refuse(std::string reason) { return fail("{}; settings unchanged", reason); }

Status check_choices(const Json& partial, const Json& current) {
  for (const ChoiceSetting& setting : kChoiceSettings) {
    for (const Found& found : find_all(partial, setting.name)) {
      const Json& value = *found.value;
      // Comes before the name test so that a stored value outside the known names, such as
      // `unknown`, can be sent back. A value that is not a text skips the name search and falls
      // through to the refusal.
      if (is_stored(value, stored_at(current, found.keys))) continue;
      if (value.is_null() && setting.nullable) continue;
      const auto choices = setting.choices();
      if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        bool known = false;
        for (const auto choice : choices)
          known = known || choice == text;
        if (known) continue;
      }
      return refuse(fmt::format("{}={} is not a known value (expected one of: {}{})",
                                join_path(found.keys), shown(value), fmt::join(choices, ", "),
                                setting.nullable ? ", or null" : ""));
    }
  }
  return {};
}

Status check_ranges(const Json& partial, const Json& current) {
  for (const SettingRange& range : clamped_setting_ranges()) {
    for (const Found& found : find_all(partial, range.name)) {
      const Json& value = *found.value;
      if (is_stored(value, stored_at(current, found.keys))) continue;
      if (value.is_null() && range.nullable) continue;
      const std::string expected = fmt::format("expected {} to {}{}", range.low, range.high,
                                               range.nullable ? ", or null" : "");
      if (!value.is_number())
        return refuse(
            fmt::format("{}={} is not a number ({})", range.name, shown(value), expected));
      // As the clamp does, a float within the double's epsilon of a bound is on it.
      const double number = value.get<double>();
      // The slack is absolute, about 2.2e-16, so it matters for small bounds such as 0.0316; at
      // 150 it is lost in rounding and the bound is exact.
      const double slack = std::numeric_limits<double>::epsilon();
      if (number < range.low - slack || number > range.high + slack)
        return refuse(
            fmt::format("{}={} is out of range ({})", range.name, shown(value), expected));
    }
  }
  return {};
}

bool is_body_text(std::string_view shape) {
  for (const auto body : kBodyTexts)
    if (body == shape) return true;
  return false;
}

std::string_view limit_text(std::size_t limit) {
  return limit == kMaxSettingBodyBytes ? "1 MiB" : "64 KiB";
}

// `stored` is the current value at the same place, when there is one; `shape`
// is the path with every index written "[]".
Status check_lengths(const Json& value, const Json* stored, const std::string& path,
                     const std::string& shape) {
  if (value.is_string()) {
    const std::size_t bytes = value.get_ref<const std::string&>().size();
    // `shape` picks the limit and `path` goes into the message: `llm.prompts[0].body` is looked up
    // as `llm.prompts[].body` and may hold 1 MiB.
    const std::size_t limit = is_body_text(shape) ? kMaxSettingBodyBytes : kMaxSettingTextBytes;
    if (bytes > limit && !is_stored(value, stored))
      return refuse(fmt::format("{} is longer than {} ({} bytes)",
                                path.empty() ? "the partial" : path, limit_text(limit), bytes));
    return {};
  }
  if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      // Elements are paired by index, so an over-long text passes only where the same index
      // already holds it; an element past the stored end has nothing to match.
      const Json* before =
          stored && stored->is_array() && i < stored->size() ? &(*stored)[i] : nullptr;
      VORMA_TRY(check_lengths(value[i], before, fmt::format("{}[{}]", path, i), shape + "[]"));
    }
    return {};
  }
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      const std::string where = path.empty() ? "the partial" : path;
      // The message names the object that holds the key and not the key, which is itself too long
      // to print.
      if (key.size() > kMaxSettingTextBytes)
        return refuse(fmt::format("a key in {} is longer than {} ({} bytes)", where,
                                  limit_text(kMaxSettingTextBytes), key.size()));
      const Json* before = nullptr;
      if (stored && stored->is_object())
        if (const auto it = stored->find(key); it != stored->end()) before = &*it;
      const auto child = [&](const std::string& base) {
        return base.empty() ? key : base + "." + key;
      };
      VORMA_TRY(check_lengths(member, before, child(path), child(shape)));
    }
  }
  return {};
}

} // namespace

Status check_settings_partial(const Json& partial, const Json& current) {
  // The order decides which message is given: an over-long text for a choice setting is refused as
  // an unknown value before its length is looked at. The length pass starts at both roots with
  // empty paths.
  VORMA_TRY(check_choices(partial, current));
  VORMA_TRY(check_ranges(partial, current));
  return check_lengths(partial, &current, "", "");
}

} // namespace vorma::app::settings
