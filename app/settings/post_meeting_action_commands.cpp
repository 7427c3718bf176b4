#include "app/settings/post_meeting_action_commands.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/frame/state.h"
#include "app/settings/collection_update.h"
#include "app/settings/merge.h"
#include "app/settings/migrate.h"
#include "app/settings/secret_store.h"
#include "app/settings/settings_commands.h"
#include "app/settings/settings_export.h"
#include "app/settings/store.h"
#include "app/text/unicode.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"

namespace vorma::app::settings {

namespace {

constexpr std::string_view kTarget = "vorma_app::settings::post_meeting_actions";

// The `action` argument: id, name, destination and payload required, enabled
// optional, other keys skipped. A misfit throws the JSON library's type error
// so the command layer words it as an argument error.
struct ActionArgument {
  PostMeetingAction value;
};

void from_json(const Json& json, ActionArgument& out) {
  auto read = post_meeting_action_from_json(json);
  if (!read) throw Json::type_error::create(302, read.error().message, nullptr);
  out.value = std::move(*read);
}

bool has_action(const Settings& settings, const std::string& id) {
  return std::ranges::any_of(settings.post_meeting_actions,
                             [&](const PostMeetingAction& a) { return a.id == id; });
}

bool is_webhook_action(const Settings& settings, const std::string& id) {
  return std::ranges::any_of(settings.post_meeting_actions, [&](const PostMeetingAction& a) {
    return a.id == id && std::holds_alternative<WebhookDestination>(a.destination);
  });
}

Json actions_partial(const std::vector<PostMeetingAction>& actions) {
  return Json{{"postMeetingActions", Json(post_meeting_actions_to_json(actions))}};
}

// The named actions first, in the order named (an id matching nothing left
// is skipped), then the rest in their current order.
std::vector<PostMeetingAction> reordered(std::vector<PostMeetingAction> pool,
                                         const std::vector<std::string>& ids) {
  std::vector<PostMeetingAction> out;
  out.reserve(pool.size());
  for (const std::string& id : ids) {
    auto found = std::ranges::find_if(pool, [&](const PostMeetingAction& a) { return a.id == id; });
    if (found == pool.end()) continue;
    out.push_back(std::move(*found));
    pool.erase(found);
  }
  std::ranges::move(pool, std::back_inserter(out));
  return out;
}

Status delete_webhook_entries(CommandContext& call, const std::string& id) {
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  if (!state->secrets) return fail("credential store not available");
  return state->secrets->delete_webhook_credentials(id);
}

// The credential entries of an action that no longer needs them (deleted, or
// turned into another kind) go only once the change is on disk: otherwise the
// next start would find the web-hook again without its secrets. The migrated
// web hook's entries stay while its section is held back, since the retried
// migration still reads them. `step` and `change` name the command and its
// change in the log.
void remove_webhook_credentials(CommandContext& call, const SettingsStore& store,
                                const SettingsUpdateOutcome& outcome, const std::string& id,
                                std::string_view step, std::string_view change) {
  if (outcome.error || (store.actions_frozen() && id == kMigratedWebhookActionId)) {
    log::warn(kTarget, "{}: {} not persisted — keeping {}'s credential entries", step, change, id);
    return;
  }
  if (auto removed = delete_webhook_entries(call, id); !removed)
    log::warn(kTarget, "{}: credential delete for {} failed: {}", step, id,
              removed.error().message);
}

} // namespace

CommandResult settings_add_post_meeting_action_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto argument, call.arg<ActionArgument>("action"));
  PostMeetingAction added = std::move(argument.value);
  if (text::unicode_trim(added.id).empty()) return fail(std::string(kActionIdEmpty));
  VORMA_ASSIGN_OR_RETURN(auto store, settings_store(call));
  // A duplicate seen already in the snapshot writes nothing at all.
  if (has_action(*store->snapshot(), added.id)) return fail(std::string(kActionIdTaken));

  std::optional<std::string> verdict;
  const auto outcome = update_settings_with(*store, [&](const Settings& current) -> Json {
    if (has_action(current, added.id)) {
      verdict = std::string(kActionIdTaken);
      return Json::object();
    }
    std::vector<PostMeetingAction> actions = current.post_meeting_actions;
    actions.push_back(added);
    return actions_partial(actions);
  });
  return finish_collection_update(call.app(), outcome, verdict);
}

CommandResult settings_update_post_meeting_action_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto id, call.arg<std::string>("actionId"));
  VORMA_ASSIGN_OR_RETURN(auto partial, call.arg<Json>("partial"));
  // An action's id never changes.
  if (partial.is_object()) partial.erase("id");
  VORMA_ASSIGN_OR_RETURN(auto store, settings_store(call));

  std::optional<std::string> verdict;
  const auto outcome = update_settings_with(*store, [&](const Settings& current) -> Json {
    Json actions(post_meeting_actions_to_json(current.post_meeting_actions));
    if (!merge_into_entries_with_id(actions, id, partial)) {
      verdict = std::string(kNoActionPrefix) + id;
      return Json::object();
    }
    return Json{{"postMeetingActions", std::move(actions)}};
  });
  // A web-hook turned into another kind no longer sends its credentials.
  if (!verdict && is_webhook_action(*outcome.before, id) && has_action(*outcome.after, id) &&
      !is_webhook_action(*outcome.after, id))
    remove_webhook_credentials(call, *store, outcome, id, "update_action", "kind change");
  return finish_collection_update(call.app(), outcome, verdict);
}

CommandResult settings_delete_post_meeting_action_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto id, call.arg<std::string>("actionId"));
  VORMA_ASSIGN_OR_RETURN(auto store, settings_store(call));

  const auto outcome = update_settings_with(*store, [&](const Settings& current) -> Json {
    std::vector<PostMeetingAction> kept;
    for (const PostMeetingAction& action : current.post_meeting_actions)
      if (action.id != id) kept.push_back(action);
    return actions_partial(kept);
  });
  // Judged by the result rather than the rejection flag: the action is gone
  // or the command failed, its credentials untouched.
  if (has_action(*outcome.after, id))
    return fail(outcome.error.value_or(std::string(kSettingsUpdateRejected)));
  // Whatever its kind now: one that was a web-hook may still hold entries.
  if (has_action(*outcome.before, id))
    remove_webhook_credentials(call, *store, outcome, id, "delete_action", "deletion");
  return emit_settings_after(call.app(), outcome);
}

CommandResult settings_reorder_post_meeting_actions_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto ids, call.arg<std::vector<std::string>>("actionIds"));
  VORMA_ASSIGN_OR_RETURN(auto store, settings_store(call));

  const auto outcome = update_settings_with(*store, [&](const Settings& current) -> Json {
    return actions_partial(reordered(current.post_meeting_actions, ids));
  });
  return finish_collection_update(call.app(), outcome);
}

} // namespace vorma::app::settings
