/*
 * Applies one edit to a call-app section and returns either a changed copy or the code of the
 * first check that failed. apply_call_apps_change picks a rule by the type the variant holds; the
 * rules normalise the id or name they are given, look up the app, test what is barred and only
 * then edit a copy. An id about to be filed elsewhere goes through strip_process_id, which keeps
 * the own apps in number and order, so a position found in the original section still fits the
 * copy. The order of checks decides which refusal is reported when several apply.
 */
#include "app/recording/call_apps_rules.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "app/recording/known_call_apps.h"
#include "app/settings/validation.h"
#include "app/text/unicode.h"

namespace vorma::app::recording {

namespace {

using namespace call_apps;
using settings::CallAppsSettings;
using settings::UserCallApp;
using text::unicode_lower;

// Counted in characters, not bytes: 61 letters of two bytes each are cut to 60 letters.
constexpr std::size_t kMaxNameChars = 60;

// std::unexpected converts to an expected of any value type, so one helper serves the rules
// returning a section, a string or a position.
std::unexpected<CallAppsRefusal> refuse(CallAppsRefusal refusal) {
  return std::unexpected(refusal);
}

// The match is exact, so an id has to be normalised first: "Zoom.exe" would not find a stored
// "zoom.exe".
bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// `value` must not be a view into `list` itself, since erasing moves the strings while they are
// still being compared with it.
void erase_all(std::vector<std::string>& list, std::string_view value) {
  std::erase_if(list, [&](const std::string& entry) { return entry == value; });
}

// The built-in app a normalised id ships with.
std::optional<std::size_t> shipped_app_of_id(std::string_view id) {
  if (auto key = known_app_for_process(id)) return known_app_index(*key);
  return std::nullopt;
}

// Only assign asks this; ignore accepts a shared host such as "electron.exe".
bool is_shared_host(std::string_view id) {
  return contains(settings::generic_host_processes(), id);
}

// An own app may take a shipped id, while a built-in app may take only ids that ship with no app,
// kept under `additions`. Shared hosts are refused before the target is looked at, so they win
// over an unknown key.
RuleResult<CallAppsSettings> assign(const CallAppsSettings& section, const Assign& change,
                                    std::string_view drawn_key) {
  VORMA_ASSIGN_OR_RETURN(auto id, normalize_process_id(change.id));
  if (is_shared_host(id)) return refuse(CallAppsRefusal::SharedHost);

  if (const auto* existing = std::get_if<ExistingTarget>(&change.to)) {
    VORMA_ASSIGN_OR_RETURN(auto found, find_call_app(existing->key, section.apps));
    if (!found.builtin) {
      // Stripping comes before the push: it takes the id from its former place, and when this app
      // already holds it, the id moves to the end instead of appearing twice.
      CallAppsSettings next = strip_process_id(section, id);
      next.apps[found.index].ids.push_back(std::move(id));
      return next;
    }
    // Empty for an id that ships with no app; an empty optional equals no index, so the comparison
    // below is false for it.
    const auto shipped = shipped_app_of_id(id);
    // A shipped id goes back to its own app by being filed nowhere else.
    if (shipped == found.index) return strip_process_id(section, id);
    // Here the id ships with some other built-in app: "zoom.exe" to "teams" ends here, "zoom.exe"
    // to "zoom" returned above.
    if (shipped) return refuse(CallAppsRefusal::ShippedApp);
    CallAppsSettings next = strip_process_id(section, id);
    // The subscript creates the list when the app has no additions yet; the push right after keeps
    // it from staying empty.
    next.additions[existing->key].push_back(std::move(id));
    return next;
  }

  const auto& target = std::get<NewTarget>(change.to);
  // Checked before the cap, so a blank name is reported as such even when the list is full.
  VORMA_ASSIGN_OR_RETURN(auto name, normalize_app_name(target.name, section.apps, std::nullopt));
  if (section.apps.size() >= settings::kMaxUserCallApps) return refuse(CallAppsRefusal::Cap);
  CallAppsSettings next = strip_process_id(section, id);
  // The key is stored as given and not compared with existing ones; find_call_app returns the
  // first match, so the caller has to supply one not in use.
  next.apps.push_back(UserCallApp{std::string(drawn_key), std::move(name), target.browser, {id}});
  next.behaviour[std::string(drawn_key)] = target.behaviour.value_or(CallAppBehaviour::Ask);
  return next;
}

// Removing an id the app does not hold succeeds and changes nothing. From a built-in app only
// additions can go; an id that ships with that very app is refused.
RuleResult<CallAppsSettings> remove_id(const CallAppsSettings& section, const RemoveId& change) {
  VORMA_ASSIGN_OR_RETURN(auto id, normalize_process_id(change.id));
  VORMA_ASSIGN_OR_RETURN(auto found, find_call_app(change.key, section.apps));
  CallAppsSettings next = section;
  if (!found.builtin) {
    erase_all(next.apps[found.index].ids, id);
    return next;
  }
  if (shipped_app_of_id(id) == found.index) return refuse(CallAppsRefusal::ShippedApp);
  // find, not the subscript, because the subscript would leave an empty list behind for an app
  // without additions.
  if (auto it = next.additions.find(change.key); it != next.additions.end()) {
    erase_all(it->second, id);
    if (it->second.empty()) next.additions.erase(it);
  }
  return next;
}

// The own app an edit of its name, mark or existence applies to.
RuleResult<std::size_t> own_app(const CallAppsSettings& section, std::string_view key) {
  VORMA_ASSIGN_OR_RETURN(auto found, find_call_app(key, section.apps));
  if (found.builtin) return refuse(CallAppsRefusal::ShippedApp);
  return found.index;
}

// Passing the app's own key as the excluded one lets "Chat" become "CHAT" without clashing with
// itself. The key stays, so its behaviour entry still applies.
RuleResult<CallAppsSettings> rename(const CallAppsSettings& section, const Rename& change) {
  VORMA_ASSIGN_OR_RETURN(auto position, own_app(section, change.key));
  VORMA_ASSIGN_OR_RETURN(auto name, normalize_app_name(change.name, section.apps, change.key));
  CallAppsSettings next = section;
  next.apps[position].name = std::move(name);
  return next;
}

RuleResult<CallAppsSettings> set_browser(const CallAppsSettings& section,
                                         const SetBrowser& change) {
  VORMA_ASSIGN_OR_RETURN(auto position, own_app(section, change.key));
  CallAppsSettings next = section;
  next.apps[position].browser = change.browser;
  return next;
}

RuleResult<CallAppsSettings> delete_app(const CallAppsSettings& section, const Delete& change) {
  VORMA_ASSIGN_OR_RETURN(auto position, own_app(section, change.key));
  CallAppsSettings next = section;
  // The behaviour goes first because its key is read from the app; after the erase that position
  // would hold the next app or lie past the end.
  next.behaviour.erase(next.apps[position].key);
  next.apps.erase(next.apps.begin() + static_cast<std::ptrdiff_t>(position));
  return next;
}

RuleResult<CallAppsSettings> ignore(const CallAppsSettings& section, const Ignore& change) {
  VORMA_ASSIGN_OR_RETURN(auto id, normalize_process_id(change.id));
  // An id that is_builtin_call_app accepts is not stripped: "teams" among an own app's ids stays
  // there and is added to `ignored` as well.
  CallAppsSettings next = is_builtin_call_app(id) ? section : strip_process_id(section, id);
  // After a strip the id is gone from the list, so ignoring it again moves it to the end. The test
  // matters for the unstripped case, where "zoom" may still be present.
  if (!contains(next.ignored, id)) next.ignored.push_back(std::move(id));
  return next;
}

RuleResult<CallAppsSettings> unignore(const CallAppsSettings& section, const Unignore& change) {
  VORMA_ASSIGN_OR_RETURN(auto id, normalize_process_id(change.id));
  CallAppsSettings next = section;
  erase_all(next.ignored, id);
  return next;
}

// Replaces the list with its widened form; false when it does not hold `id`.
bool widen_in(std::vector<std::string>& list, std::string_view id, std::string_view wider) {
  auto widened = widen_id_list(list, id, wider);
  if (!widened) return false;
  list = std::move(*widened);
  return true;
}

RuleResult<CallAppsSettings> widen(const CallAppsSettings& section, const Widen& change) {
  VORMA_ASSIGN_OR_RETURN(auto id, normalize_process_id(change.id));
  VORMA_ASSIGN_OR_RETURN(auto wider, wider_process_id(id));
  // The wider id is cleared from every list first, since widen_id_list puts it in front without
  // looking for an existing copy. `id` survives this, being longer than `wider`.
  CallAppsSettings next = strip_process_id(section, wider);
  for (auto& app : next.apps)
    if (widen_in(app.ids, id, wider)) return next;
  for (auto& [key, ids] : next.additions) // ascending key order
    if (widen_in(ids, id, wider)) return next;
  if (widen_in(next.ignored, id, wider)) return next;
  // Reached when no list holds `id`; the stripped copy is dropped. TooBroad and ShippedApp were
  // tested earlier and so take precedence.
  return refuse(CallAppsRefusal::UnknownId);
}

RuleResult<CallAppsSettings> set_behaviour(const CallAppsSettings& section,
                                           const SetBehaviour& change) {
  // Only the check counts here, the position is not used. It keeps behaviour from being set for a
  // key that no app has.
  VORMA_TRY(find_call_app(change.key, section.apps));
  CallAppsSettings next = section;
  next.behaviour[change.key] = change.behaviour;
  return next;
}

CallAppsSettings set_every_behaviour(const CallAppsSettings& section,
                                     const SetEveryBehaviour& change) {
  CallAppsSettings next = section;
  // Clearing first drops entries whose app is gone; the loops then write one for each built-in and
  // own app.
  next.behaviour.clear();
  for (const auto& app : known_call_apps())
    next.behaviour[std::string(app.key)] = change.behaviour;
  for (const auto& app : section.apps)
    next.behaviour[app.key] = change.behaviour;
  next.new_apps = change.behaviour;
  return next;
}

} // namespace

RuleResult<std::string> normalize_process_id(std::string_view id) {
  std::string normalized = unicode_lower(text::unicode_trim(id));
  if (normalized.empty()) return refuse(CallAppsRefusal::EmptyId);
  return normalized;
}

RuleResult<std::string> normalize_app_name(std::string_view name,
                                           const std::vector<UserCallApp>& apps,
                                           std::optional<std::string_view> excluded_key) {
  // The second trim handles a cut that lands on white space: 59 letters, a space and a "b" are cut
  // to 60 characters, then trimmed to 59.
  const std::string_view cut =
      text::unicode_trim_end(text::unicode_prefix(text::unicode_trim(name), kMaxNameChars));
  if (cut.empty()) return refuse(CallAppsRefusal::EmptyName);
  const std::string lowered = unicode_lower(cut);
  for (const auto& app : known_call_apps())
    if (lowered == unicode_lower(app.name) || lowered == unicode_lower(app.short_label))
      return refuse(CallAppsRefusal::NameTaken);
  // The tables of all three platforms are searched, so a name is refused alike on whichever system
  // this runs.
  for (auto platform : {ProcessPlatform::Windows, ProcessPlatform::MacOs, ProcessPlatform::Linux})
    for (const auto& row : process_id_table(platform))
      if (lowered == unicode_lower(row.label)) return refuse(CallAppsRefusal::NameTaken);
  // With no excluded key the optional is empty and differs from every key, so no app is skipped.
  for (const auto& app : apps)
    if (app.key != excluded_key && lowered == unicode_lower(app.name))
      return refuse(CallAppsRefusal::NameTaken);
  return std::string(cut);
}

// `index` counts in the built-in list or in `apps` depending on `builtin`, so test the flag before
// using it.
RuleResult<FoundCallApp> find_call_app(std::string_view key, const std::vector<UserCallApp>& apps) {
  if (auto index = known_app_index(key)) return FoundCallApp{true, *index};
  for (std::size_t position = 0; position < apps.size(); ++position)
    if (apps[position].key == key) return FoundCallApp{false, position};
  return refuse(CallAppsRefusal::UnknownKey);
}

// Expects a normalised id. An own app left without ids stays in the list, and behaviour entries
// are untouched.
CallAppsSettings strip_process_id(const CallAppsSettings& section, std::string_view id) {
  CallAppsSettings next = section;
  for (auto& app : next.apps)
    erase_all(app.ids, id);
  for (auto it = next.additions.begin(); it != next.additions.end();) {
    erase_all(it->second, id);
    // erase returns the iterator after the removed entry; advancing the erased one would be
    // invalid.
    it = it->second.empty() ? next.additions.erase(it) : std::next(it);
  }
  erase_all(next.ignored, id);
  return next;
}

RuleResult<std::string> wider_process_id(std::string_view id) {
  const auto last_dot = id.rfind('.');
  if (last_dot == std::string_view::npos) return refuse(CallAppsRefusal::TooBroad);
  const std::string_view wider = id.substr(0, last_dot);
  std::size_t parts = 0;
  std::size_t start = 0;
  while (start <= wider.size()) {
    // min turns "not found" into the end of the string, so the last part is counted and the loop
    // then ends. "us.zoom" gives 2; "a..b" is first cut to "a.", whose empty second part adds
    // nothing, giving 1.
    const auto dot = std::min(wider.find('.', start), wider.size());
    parts += dot > start;
    start = dot + 1;
  }
  if (parts < 2) return refuse(CallAppsRefusal::TooBroad);
  if (shipped_app_of_id(wider)) return refuse(CallAppsRefusal::ShippedApp);
  return std::string(wider);
}

std::optional<std::vector<std::string>> widen_id_list(const std::vector<std::string>& list,
                                                      std::string_view id, std::string_view wider) {
  if (!contains(list, id)) return std::nullopt;
  // The trailing dot keeps lookalikes: widening to "us.zoom" drops "us.zoom.phone" but not
  // "us.zoomer.x". `id` itself disappears only because it lies under `wider`.
  const std::string under = std::string(wider) + ".";
  std::vector<std::string> out{std::string(wider)};
  for (const auto& entry : list)
    if (!entry.starts_with(under)) out.push_back(entry);
  return out;
}

RuleResult<CallAppsSettings> apply_call_apps_change(const CallAppsSettings& section,
                                                    const CallAppsChange& change,
                                                    std::string_view drawn_key) {
  // The lambda names its return type because set_every_behaviour returns a plain section while the
  // other rules return a RuleResult.
  return std::visit(
      [&](const auto& edit) -> RuleResult<CallAppsSettings> {
        using T = std::decay_t<decltype(edit)>;
        // The last else takes whatever type is not named above it, so a new kind of edit needs its
        // own branch before it.
        if constexpr (std::is_same_v<T, Assign>)
          return assign(section, edit, drawn_key);
        else if constexpr (std::is_same_v<T, RemoveId>)
          return remove_id(section, edit);
        else if constexpr (std::is_same_v<T, Rename>)
          return rename(section, edit);
        else if constexpr (std::is_same_v<T, SetBrowser>)
          return set_browser(section, edit);
        else if constexpr (std::is_same_v<T, Delete>)
          return delete_app(section, edit);
        else if constexpr (std::is_same_v<T, Ignore>)
          return ignore(section, edit);
        else if constexpr (std::is_same_v<T, Unignore>)
          return unignore(section, edit);
        else if constexpr (std::is_same_v<T, Widen>)
          return widen(section, edit);
        else if constexpr (std::is_same_v<T, SetBehaviour>)
          return set_behaviour(section, edit);
        else
          return set_every_behaviour(section, edit);
      },
      change);
}

} // namespace vorma::app::recording
