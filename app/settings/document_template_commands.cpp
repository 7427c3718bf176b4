/*
 * Adds, changes and deletes document templates by giving update_settings_with a callback that
 * turns the current settings into a partial. A callback that must refuse stores its reason in a
 * local `verdict` and returns an empty partial, and the command turns that reason into its error
 * afterwards. Add and delete also test a snapshot first, so a refusal seen there never starts an
 * update. Deleting puts the list, the default id and the affected actions into one partial, so
 * they change together.
 */
#include "app/settings/document_template_commands.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/settings/collection_update.h"
#include "app/settings/merge.h"
#include "app/settings/settings_commands.h"
#include "app/settings/settings_export.h"
#include "app/settings/store.h"
#include "app/text/unicode.h"
#include "vorma-core/json.h"

namespace vorma::app::settings {

namespace {

// The `template` argument: id, name and body required, other keys skipped.
// A misfit throws the JSON library's type error so the command layer words it
// as an argument error.
struct TemplateArgument {
  DocumentTemplate value;
};

// `out` is assigned after the read has succeeded, so a misfit leaves it as it was.
void from_json(const Json& json, TemplateArgument& out) {
  auto read = document_template_from_json(json);
  if (!read) throw Json::type_error::create(302, read.error().message, nullptr);
  out.value = std::move(*read);
}

bool has_template(const Settings& settings, const std::string& id) {
  return std::ranges::any_of(settings.document_templates,
                             [&](const DocumentTemplate& t) { return t.id == id; });
}

// True just for a list of one entry that has this id. An unknown id is not "last", and neither is
// an id shared by two entries, even though deleting it empties the list.
bool is_last_template(const Settings& settings, const std::string& id) {
  return settings.document_templates.size() == 1 && settings.document_templates.front().id == id;
}

Json templates_json(const std::vector<DocumentTemplate>& templates) {
  return Json(document_templates_to_json(templates));
}

// The actions with every document payload that names `id` pointed back at the
// default template; nothing when no action names it.
std::optional<std::vector<PostMeetingAction>>
actions_without_template(const std::vector<PostMeetingAction>& actions, const std::string& id) {
  // Works on a copy and reports nothing when no action matched, which lets partial_deleting leave
  // `postMeetingActions` out of the partial.
  std::vector<PostMeetingAction> out = actions;
  bool changed = false;
  for (PostMeetingAction& action : out) {
    // get_if gives null for an action with another kind of payload, so those are passed over. An
    // unset template_id never equals `id`, so actions already on the default don't count as
    // changed.
    auto* document = std::get_if<DocumentPayload>(&action.payload);
    if (document == nullptr || document->template_id != id) continue;
    document->template_id.reset();
    changed = true;
  }
  if (!changed) return std::nullopt;
  return out;
}

// The partial that removes `id`, or nothing for the last template.
std::optional<Json> partial_deleting(const Settings& current, const std::string& id) {
  if (is_last_template(current, id)) return std::nullopt;
  std::vector<DocumentTemplate> kept;
  for (const DocumentTemplate& t : current.document_templates)
    if (t.id != id) kept.push_back(t);
  Json partial = Json::object();
  // The key is sent when the default itself is being deleted; otherwise the current default stays.
  // With templates a, b, c and default a, deleting a makes b the default. `kept` can be empty, for
  // instance when two entries share the id, so front() needs the guard.
  if (current.default_template_id == id)
    partial["defaultTemplateId"] = kept.empty() ? std::string() : kept.front().id;
  partial["documentTemplates"] = templates_json(kept);
  if (auto actions = actions_without_template(current.post_meeting_actions, id))
    partial["postMeetingActions"] = Json(post_meeting_actions_to_json(*actions));
  return partial;
}

} // namespace

CommandResult settings_add_document_template_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto argument, call.arg<TemplateArgument>("template"));
  DocumentTemplate added = std::move(argument.value);
  // Trimming serves this test alone: an id such as " a " is stored with its spaces.
  if (text::unicode_trim(added.id).empty()) return fail(std::string(kTemplateIdEmpty));
  VORMA_ASSIGN_OR_RETURN(auto store, settings_store(call));
  // A duplicate seen already in the snapshot writes nothing at all.
  if (has_template(*store->snapshot(), added.id)) return fail(std::string(kTemplateIdTaken));

  // The callback can return nothing but a partial, so a refusal travels out through this variable.
  // It is read after update_settings_with has returned.
  std::optional<std::string> verdict;
  const auto outcome = update_settings_with(*store, [&](const Settings& current) -> Json {
    // Repeats the snapshot test because another add may have installed the same id in between;
    // without it two concurrent adds could both succeed.
    if (has_template(current, added.id)) {
      verdict = std::string(kTemplateIdTaken);
      return Json::object();
    }
    std::vector<DocumentTemplate> templates = current.document_templates;
    templates.push_back(added);
    return Json{{"documentTemplates", templates_json(templates)}};
  });
  return finish_collection_update(call.app(), outcome, verdict);
}

CommandResult settings_update_document_template_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto id, call.arg<std::string>("templateId"));
  // Taken as plain JSON, so it may be something other than an object. Erasing a key from such a
  // value would throw, hence the type check before it; the value then goes on to the merge.
  VORMA_ASSIGN_OR_RETURN(auto partial, call.arg<Json>("partial"));
  // A template's id never changes.
  if (partial.is_object()) partial.erase("id");
  VORMA_ASSIGN_OR_RETURN(auto store, settings_store(call));

  std::optional<std::string> verdict;
  const auto outcome = update_settings_with(*store, [&](const Settings& current) -> Json {
    Json templates = templates_json(current.document_templates);
    // A false result means no entry had the id. The check runs on the list being updated, so a
    // template deleted a moment earlier is reported as missing.
    if (!merge_into_entries_with_id(templates, id, partial)) {
      verdict = std::string(kNoTemplatePrefix) + id;
      return Json::object();
    }
    return Json{{"documentTemplates", std::move(templates)}};
  });
  return finish_collection_update(call.app(), outcome, verdict);
}

CommandResult settings_delete_document_template_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto id, call.arg<std::string>("templateId"));
  VORMA_ASSIGN_OR_RETURN(auto store, settings_store(call));
  if (is_last_template(*store->snapshot(), id)) return fail(std::string(kLastTemplate));

  std::optional<std::string> verdict;
  const auto outcome = update_settings_with(*store, [&](const Settings& current) -> Json {
    // Tests for the last template again on the current list, which may have shrunk since the
    // snapshot: two deletes for two different templates could each have seen both.
    auto partial = partial_deleting(current, id);
    if (!partial) {
      verdict = std::string(kLastTemplate);
      return Json::object();
    }
    return std::move(*partial);
  });
  // The verdict has to be looked at first. A refused last template is still in the list, so the
  // next test would fail too, but with a less exact message.
  if (verdict) return fail(*verdict);
  // Judged by the result rather than the rejection flag: the template is
  // gone or the command failed.
  if (has_template(*outcome.after, id))
    return fail(outcome.error.value_or(std::string(kSettingsUpdateRejected)));
  return emit_settings_after(call.app(), outcome);
}

} // namespace vorma::app::settings
