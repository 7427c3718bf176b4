// Runs a command body that answers later (through its reply) as a page's call
// would, and waits for the answer, which reads as the body's outcome.
//
//   CommandResult chosen = call_deferred(app, "export_pick_directory", {}, body);
#pragma once

#include <string>
#include <utility>

#include "app/commands/command_context.h"
#include "app/commands/command_reply.h"
#include "app/commands/command_table.h"
#include "app/commands/testing/answers.h"
#include "app/frame/app_handle.h"

namespace vorma::app::commands::testing {

inline CommandResult call_deferred(AppHandle& app, std::string name, Json args,
                                   CommandBody::DeferredBody body, std::string window = "main") {
  app::testing::Answers answers;
  CommandContext context(name, std::move(args), std::move(window), app);
  body(context, CommandReply(answers.responder(name), name));
  if (!answers.wait_for(1)) return fail("{} did not answer", name);
  app::testing::Answers::Answer answer = answers.at(0);
  if (answer.ok) return std::move(answer.value);
  return fail("{}",
              answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump());
}

} // namespace vorma::app::commands::testing
