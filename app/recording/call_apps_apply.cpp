/*
 * Applies one edit of the call apps to the settings and, for an assignment that carries a link
 * generation, ties it to the live recording. The arguments are decoded and the state is checked
 * first, so a bad call touches nothing. A linked assignment then writes the session's link slot,
 * the edit runs inside the store's update, and a refusal or rejection clears the pick again. Only
 * after a successful edit are the pinned microphone's link slot cleared, the change signal raised,
 * the settings committed and the windows told to fetch again.
 */
#include "app/recording/call_apps_apply.h"

#include <optional>
#include <utility>

#include "app/database/invalidation.h"
#include "app/frame/state.h"
#include "app/recording/call_apps_change.h"
#include "app/recording/call_apps_rules.h"
#include "app/recording/call_apps_signal.h"
#include "app/recording/user_app_registry.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-core/ids.h"
#include "vorma-core/log.h"

namespace vorma::app::recording {

namespace {

constexpr std::string_view kTarget = "vorma_app::call_apps::commands";
constexpr std::string_view kRejected = "settings update rejected";

std::unexpected<Error> invalid_arg(const CommandContext& call, std::string_view key,
                                   std::string_view detail) {
  return fail("invalid args `{}` for command `{}`: {}", key, call.command(), detail);
}

// `linkGeneration`: a non-negative integer; null and absent mean none.
Result<std::optional<std::uint64_t>> link_generation_arg(const CommandContext& call) {
  constexpr std::string_view kKey = "linkGeneration";
  const Json& args = call.args();
  // Arguments that are not an object cannot hold the key, so they count as no generation.
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(kKey);
  if (it == args.end() || it->is_null()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  // A non-negative number may also be stored as a signed integer, as when the Json is built from
  // an int: 9 is accepted here, while -1 goes on to "invalid value" and 2.5 to "invalid type".
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  const char* problem = it->is_number_integer() ? "invalid value" : "invalid type";
  return invalid_arg(call, kKey,
                     fmt::format("{}: {}, expected u64", problem, describe_json_value(*it)));
}

bool matches_any(std::string_view key, std::span<const std::string> keys) {
  for (const auto& other : keys)
    if (other == key) return true;
  return false;
}

bool is_new_app(const call_apps::Assign* assign) {
  return assign != nullptr && std::holds_alternative<call_apps::NewTarget>(assign->to);
}

} // namespace

// The draws have no limit, so `uuid` must give a free key sooner or later. With a null `registry`
// only the keys in `apps` are avoided.
std::string draw_user_app_key(const UserAppRegistry* registry,
                              const std::vector<settings::UserCallApp>& apps,
                              const std::function<std::string()>& uuid) {
  const auto taken = [&](const std::string& key) {
    for (const auto& app : apps)
      if (app.key == key) return true;
    return false;
  };
  std::string key;
  do {
    std::string digits;
    // Dashes are skipped and 8 characters kept: "0123abcd-0000-4000-8000-000000000000" gives
    // "u-0123abcd".
    for (char c : uuid())
      if (c != '-' && digits.size() < 8) digits.push_back(c);
    key = "u-" + digits;
    bool registered = false;
    if (registry != nullptr)
      registry->with_keys(
          [&](std::span<const std::string> keys) { registered = matches_any(key, keys); });
    if (!registered && !taken(key)) return key;
  } while (true);
}

CommandResult call_apps_apply_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto change_json, call.arg<Json>("change"));
  auto change = call_apps_change_from_json(change_json);
  if (!change) return invalid_arg(call, "change", change.error().message);
  VORMA_ASSIGN_OR_RETURN(auto generation, link_generation_arg(call));

  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  if (!state->settings) return fail("settings store not available");
  const auto* assign = std::get_if<call_apps::Assign>(&*change);
  // The generation counts for assignments only; with another kind of change it is still decoded,
  // and can fail there, but is then ignored.
  const bool linked = assign != nullptr && generation.has_value();
  if (linked && !state->session) return fail("session registry not available");

  // The registry keeps every key of this run, deleted apps' too; when it is
  // full no new app could get an index, whatever the settings hold.
  const auto registry = call.app().managed<UserAppRegistry>();
  // Returns before the link slot is written, so there is nothing to undo, and unlike a refusal
  // from the update it logs no line.
  if (is_new_app(assign) && registry && registry->size() >= UserAppRegistry::kCapacity)
    return fail(std::string(refusal_code(CallAppsRefusal::Cap)));

  if (linked) {
    // The block ends the session lock before the settings update starts.
    auto session = state->session->lock_session();
    session->reclassify_generation = *generation;
    session->reclassify_app = assign->id; // as sent, not normalised
  }

  // A refusal still completes the update, with the section unchanged.
  std::optional<CallAppsRefusal> refusal;
  auto update = state->settings->update_with(
      [&](const settings::Settings& current) -> Result<settings::Settings> {
        // Drawn inside the update, against the very apps the change is applied to, and for every
        // kind of change, whether it uses the key or not.
        const std::string key =
            draw_user_app_key(registry.get(), current.call_apps.apps, new_uuid_v4);
        settings::Settings next = current;
        if (auto section = apply_call_apps_change(current.call_apps, *change, key))
          next.call_apps = std::move(*section);
        else
          refusal = section.error();
        return next;
      });

  // A refused edit can come with a successful update, so `refusal` is checked as well as the
  // result. Clearing the pick forgets the app but keeps the generation: a slot of 5 and "JAVA.EXE"
  // becomes 5 and none.
  if (refusal || !update) {
    if (linked) session::clear_reclassify_pick(*state->session);
    if (refusal) {
      const std::string code(refusal_code(*refusal));
      log::info(kTarget, "call apps: edit refused reason={}", code);
      return fail(code);
    }
    const std::string& message = update.error().message;
    return fail(message.empty() ? std::string(kRejected) : message);
  }

  if (linked) {
    // The recording's microphone follows the newly linked app again.
    if (state->recording) state->recording->pinned_mic.clear_link_slot();
    // Notified once the store's update, the session's slot and the pinned microphone are all in
    // place, so a waiter that wakes finds them changed.
    call_apps_change_signal(call.app())->wake.notify();
  }
  settings::commit_settings_change(call.app(), *update);
  // The call-app lists are built from this section: every window showing
  // them fetches again, as the onboarding and the meeting controls do too.
  database::emit_db_invalidated(call.app(), {database::DbDomain::CallApps});
  // The change is committed and announced by now, so an error from here does not take it back.
  if (auto writable = settings::check_settings_writable(*update->current); !writable)
    return fail("serialize settings: {}", writable.error().message);
  return settings::settings_to_json(*update->current);
}

} // namespace vorma::app::recording
