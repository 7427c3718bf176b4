// The front-end commands that add, change and delete the user's document
// templates (`documentTemplates`). Each change is one pass of the collection
// update path; the document after it is the answer and goes out as
// settings:changed. Deleting a template keeps the references to it sound:
// `defaultTemplateId` moves to the first kept template and post-meeting
// actions that named it fall back to the default.
//
//   {"settings_add_document_template", 23, Sync, settings_add_document_template_command},
#pragma once

#include <string_view>

#include "app/commands/command_context.h"

namespace vorma::app::settings {

// {template}: appended at the end of the list. Refused for a blank id ("a
// template id must not be empty") and for an id already in the list ("a
// document template with this id already exists"); ids compare exactly.
CommandResult settings_add_document_template_command(CommandContext& call);

// {templateId, partial}: `partial` (its `id` left out) is merged into every
// template with that id. Refused with "no document template with id {}" when
// none has it, and when the merged template does not read.
CommandResult settings_update_document_template_command(CommandContext& call);

// {templateId}: removes the template; an id no template has changes nothing
// and succeeds. The only template left is kept ("the last document template
// can't be deleted").
CommandResult settings_delete_document_template_command(CommandContext& call);

inline constexpr std::string_view kTemplateIdEmpty = "a template id must not be empty";
inline constexpr std::string_view kTemplateIdTaken =
    "a document template with this id already exists";
// The front end recognises a vanished template by these words.
inline constexpr std::string_view kNoTemplatePrefix = "no document template with id ";
inline constexpr std::string_view kLastTemplate = "the last document template can't be deleted";

} // namespace vorma::app::settings
