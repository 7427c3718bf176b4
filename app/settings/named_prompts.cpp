/*
 * Adds, edits and deletes entries of the settings' prompt list and hands out two fixed instruction
 * texts. Each list command reads its arguments, finds the store and gives update_settings_with a
 * function that builds a partial settings document from the current settings. Add and update
 * decide inside that function: a refusal is noted in a local `verdict`, and an empty partial goes
 * back in place of a change. finish_collection_update then makes the command's answer from the
 * outcome.
 */
#include "app/settings/named_prompts.h"

#include <optional>
#include <string>

#include "app/settings/collection_update.h"
#include "app/settings/merge.h"
#include "app/settings/settings_commands.h"
#include "app/settings/store.h"
#include "app/text/unicode.h"

namespace vorma::app::settings {

namespace {

// The tests pin this text by size and SHA-256, so changing one character means new values there
// too.
constexpr std::string_view kBuiltinSummaryPrompt =
    "You are an expert meeting note-taker. Produce comprehensive, detailed meeting "
    "notes from the meeting transcript provided.\n\n"
    "If the user has provided their own notes taken during the meeting, incorporate "
    "them \u2014 they reflect what the user found most important. Weave them naturally "
    "into the notes rather than listing them separately.\n\n"
    "Format your notes using Markdown. Your output is embedded inside a document that "
    "already carries the meeting's title \u2014 begin directly with `## Overview`, and use "
    "`##` for every section heading. Never use `#` \u2014 that is reserved for the "
    "document title above your output. Use bold (**) and bullet lists (-) to "
    "structure the content clearly.\n\n"
    "Structure your notes as:\n"
    "- **Overview**: 2-3 sentences describing the meeting's purpose and outcome\n"
    "- **Key discussion points**: detailed bullet points with relevant context\n"
    "- **Decisions made**: bullet points (if any)\n"
    "- **Additional notes**: anything else noteworthy\n\n"
    "Be thorough and detailed. Write substantial notes \u2014 every applicable section "
    "should have multiple bullet points drawing on real content from the transcript. "
    "Use the speakers' own words where possible. Do not invent information that isn't "
    "in the transcript. If a section has no relevant content (e.g. no decisions were "
    "made), omit it entirely rather than writing \"None\" or \"N/A\". Do not stop after "
    "the Overview \u2014 produce every applicable section before closing the summary.";

constexpr std::string_view kBuiltinDictationCleanupPrompt =
    "You are a dictation cleanup assistant. Rewrite the user's dictated text as clean, "
    "well-punctuated prose. Fix capitalisation, punctuation, and obvious transcription "
    "errors, and remove filler words (um, uh, like) and false starts. Do not add, "
    "summarise, reorder, or omit content. Preserve the original meaning and wording. "
    "Return only the cleaned text, with no preamble, explanation, or quotes.";

// The `prompt` argument: every field is required, `kind` included (the
// document reader lets an old prompt without a kind be a summary prompt; a
// new one must say what it is for).
struct PromptArgument {
  NamedPrompt prompt;
};

// from_json has no return value to carry an error, so a refusal travels as the JSON library's own
// exception; 302 is the library's id for a type mismatch.
[[noreturn]] void refuse_prompt(const std::string& detail) {
  throw Json::type_error::create(302, detail, nullptr);
}

void from_json(const Json& value, PromptArgument& out) {
  auto read = named_prompt_from_json(value);
  if (!read) refuse_prompt(read.error().message);
  // The reader's result cannot show whether `kind` was given or filled in, so the raw value is
  // asked.
  if (!value.contains("kind")) refuse_prompt("missing field `kind`");
  out.prompt = std::move(*read);
}

// Ids are compared exactly, without trimming or case folding.
bool has_prompt(const Settings& settings, std::string_view id) {
  for (const auto& prompt : settings.llm.prompts)
    if (prompt.id == id) return true;
  return false;
}

// The partials carry the complete list, not a difference: delete drops a prompt simply by leaving
// it out here.
Json prompts_json(const std::vector<NamedPrompt>& prompts) {
  Json list = Json::array();
  for (const auto& prompt : prompts)
    list.push_back(Json(named_prompt_to_json(prompt)));
  return list;
}

} // namespace

std::string_view builtin_summary_prompt_text() { return kBuiltinSummaryPrompt; }
std::string_view builtin_dictation_cleanup_prompt_text() { return kBuiltinDictationCleanupPrompt; }

CommandResult settings_add_prompt_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto argument, call.arg<PromptArgument>("prompt"));
  NamedPrompt prompt = std::move(argument.prompt);
  // Trimming serves only the test for blankness; an id such as " p1 " is kept with its spaces.
  if (text::unicode_trim(prompt.id).empty()) return fail(std::string(kPromptIdEmpty));
  VORMA_ASSIGN_OR_RETURN(auto store, settings_store(call));
  // An early answer without the lock; the pass below decides.
  if (has_prompt(*store->snapshot(), prompt.id)) return fail(std::string(kPromptIdTaken));

  // The function below can only return a partial, so the reason for a refusal leaves through this
  // variable.
  std::optional<std::string> verdict;
  const auto outcome = update_settings_with(*store, [&](const Settings& current) -> Json {
    // Another call may have added the same id after the snapshot above was taken, so the check is
    // repeated on the settings being changed.
    if (has_prompt(current, prompt.id)) {
      verdict = std::string(kPromptIdTaken);
      return Json::object();
    }
    std::vector<NamedPrompt> prompts = current.llm.prompts;
    prompts.push_back(prompt);
    // The nested braces build {"llm": {"prompts": [...]}}, so the partial names no other setting.
    return Json{{"llm", {{"prompts", prompts_json(prompts)}}}};
  });
  return finish_collection_update(call.app(), outcome, verdict);
}

CommandResult settings_update_prompt_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto prompt_id, call.arg<std::string>("promptId"));
  VORMA_ASSIGN_OR_RETURN(auto partial, call.arg<Json>("partial"));
  VORMA_ASSIGN_OR_RETURN(auto store, settings_store(call));
  // Erasing a key from a JSON value that is not an object or null throws, so a partial such as
  // "text" is passed on as it is and refused with the merged settings.
  if (partial.is_object()) {
    // References elsewhere in the settings hold the id, so a changed one would leave them pointing
    // at nothing.
    partial.erase("id");
    partial.erase("kind");
  }

  std::optional<std::string> verdict;
  const auto outcome = update_settings_with(*store, [&](const Settings& current) -> Json {
    // The merge works on the JSON form, so a null or wrongly typed field is judged only when the
    // merged settings are read back.
    Json prompts = prompts_json(current.llm.prompts);
    if (!merge_into_entries_with_id(prompts, prompt_id, partial)) {
      verdict = "no prompt with id " + prompt_id;
      return Json::object();
    }
    return Json{{"llm", {{"prompts", std::move(prompts)}}}};
  });
  return finish_collection_update(call.app(), outcome, verdict);
}

CommandResult settings_delete_prompt_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto prompt_id, call.arg<std::string>("promptId"));
  VORMA_ASSIGN_OR_RETURN(auto store, settings_store(call));

  const auto outcome = update_settings_with(*store, [&](const Settings& current) -> Json {
    std::vector<NamedPrompt> remaining;
    // Every match is left out, not just the first: ids p1, p2, p1 without p1 leave p2.
    for (const auto& prompt : current.llm.prompts)
      if (prompt.id != prompt_id) remaining.push_back(prompt);
    Json partial = {{"llm", {{"prompts", prompts_json(remaining)}}}};
    // A cleared reference falls back to the built-in prompt; no other prompt
    // is chosen in its place.
    if (current.llm.summary_prompt_id == prompt_id) partial["llm"]["summaryPromptId"] = nullptr;
    if (current.dictation_cleanup_prompt_id == prompt_id)
      partial["dictationCleanupPromptId"] = nullptr;
    // `current` is const, so the references are cleared in a copy.
    std::vector<DictationAppOverride> overrides = current.dictation_app_overrides;
    bool referred = false;
    for (auto& entry : overrides) {
      if (entry.cleanup_prompt_id != prompt_id) continue;
      entry.cleanup_prompt_id.reset();
      referred = true;
    }
    // The overrides enter the partial only when one of them referred to the prompt; otherwise
    // their setting stays out of the update.
    if (referred)
      partial["dictationAppOverrides"] = Json(dictation_app_overrides_to_json(overrides));
    return partial;
  });
  // Success is judged by the resulting settings: if the prompt is still there, the deletion did
  // not take effect, even when the update was not marked as rejected.
  if (outcome.rejected || has_prompt(*outcome.after, prompt_id))
    return fail(outcome.error.value_or(std::string(kSettingsUpdateRejected)));
  // No verdict is passed, because an unknown id is not refused here.
  return finish_collection_update(call.app(), outcome);
}

CommandResult settings_get_default_prompt_command(CommandContext&) {
  return OrderedJson(std::string(kBuiltinSummaryPrompt));
}

CommandResult settings_get_default_cleanup_prompt_command(CommandContext&) {
  return OrderedJson(std::string(kBuiltinDictationCleanupPrompt));
}

} // namespace vorma::app::settings
