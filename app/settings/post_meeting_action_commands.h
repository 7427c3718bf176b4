// The front-end commands that add, change, delete and reorder the post-meeting
// actions (`postMeetingActions`). Each change is one pass of the collection
// update path; the document after it is the answer and goes out as
// settings:changed. Deleting a web-hook action also removes its two
// credential entries, but only once the deletion is on disk, so a failed
// write never leaves a saved action without its secrets.
//
//   {"settings_delete_post_meeting_action", 23, Sync,
//    settings_delete_post_meeting_action_command},
#pragma once

#include <string_view>

#include "app/commands/command_context.h"

namespace vorma::app::settings {

// {action}: appended at the end; `enabled` is false when left out. Refused
// for a blank id ("a post-meeting action id must not be empty") and for an id
// already in the list ("a post-meeting action with this id already exists").
CommandResult settings_add_post_meeting_action_command(CommandContext& call);

// {actionId, partial}: `partial` (its `id` left out) is merged into every
// action with that id, reaching into `destination` and `payload`. Refused
// with "no post-meeting action with id {}" when none has it, and when the
// merged action does not read.
CommandResult settings_update_post_meeting_action_command(CommandContext& call);

// {actionId}: removes the action (an id no action has changes nothing); a
// web-hook action's credential entries go too once the deletion is written.
// A failed credential delete is logged and does not fail the command.
CommandResult settings_delete_post_meeting_action_command(CommandContext& call);

// {actionIds}: the named actions first, in that order (unknown ids and
// repeats skipped), then the others in their current order.
CommandResult settings_reorder_post_meeting_actions_command(CommandContext& call);

inline constexpr std::string_view kActionIdEmpty = "a post-meeting action id must not be empty";
inline constexpr std::string_view kActionIdTaken =
    "a post-meeting action with this id already exists";
// The front end recognises a vanished action by these words.
inline constexpr std::string_view kNoActionPrefix = "no post-meeting action with id ";

} // namespace vorma::app::settings
