// File choosers for command bodies: the shell shows the chooser and the call
// is answered once it closes, with no runtime worker waiting for the user
// meanwhile (a few open choosers would otherwise take every worker, and every
// asynchronous command would stop answering). The rest of the command runs
// as a task on the runtime once the answer is in.
//
//   void pick_folder_body(CommandContext& call, CommandReply reply) {
//     answer_after_chooser(call.app(), shell::OpenFileDialog{}, shell::ChooserKind::Folder,
//                          std::move(reply), [](const shell::ChosenPaths& chosen) -> CommandResult
//                          {
//                            ...
//                          });
//   }
#pragma once

#include <functional>

#include "app/commands/command_reply.h"
#include "app/commands/command_result.h"
#include "app/frame/app_handle.h"
#include "platform/shell/shell.h"

namespace vorma::app {

// What the command does with the chooser's answer; its outcome answers the call.
using AfterChooser = std::function<CommandResult(const shell::ChosenPaths& chosen)>;

// Shows an open chooser of `kind` and returns at once; `then` runs on a
// runtime worker with the answer. During shutdown the call is rejected.
void answer_after_chooser(AppHandle& app, const shell::OpenFileDialog& dialog,
                          shell::ChooserKind kind, CommandReply reply, AfterChooser then);
// The same with a save chooser.
void answer_after_chooser(AppHandle& app, const shell::SaveFileDialog& dialog, CommandReply reply,
                          AfterChooser then);

} // namespace vorma::app
