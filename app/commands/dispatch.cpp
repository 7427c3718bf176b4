#include "app/commands/dispatch.h"

#include <string>
#include <utility>

#include "app/commands/command_reply.h"
#include "app/frame/runtime.h"

namespace vorma::app {

namespace {

void run_body(const CommandReply& reply, const CommandBody& body, CommandContext& context) {
  if (body.deferred_body() != nullptr) return body.deferred_body()(context, reply);
  if (body.text_body() != nullptr) return reply.answer(body.text_body()(context));
  reply.answer(body.value_body()(context));
}

// Decodes and runs on the calling thread, which answers unless the body
// hands its reply on.
void execute(AppHandle& app, const CommandRow& row, shell::CommandInvocation call) {
  const CommandReply reply(std::move(call.responder), std::string(row.name));
  if (row.body == nullptr) {
    reply.answer(CommandResult(fail("{} is not available in this build yet", row.name)));
    return;
  }
  CommandContext context(std::move(call.name), std::move(call.args), std::move(call.window_label),
                         app);
  // A body that throws still answers once, and never takes the UI thread or a
  // worker down with it.
  reply.guard([&] { run_body(reply, row.body, context); });
}

} // namespace

void run_command(AppHandle& app, const CommandRow& row, shell::CommandInvocation&& call) {
  if (row.mode == CommandMode::Sync) return execute(app, row, std::move(call));
  // A task the runtime refuses (it is shutting down) drops the call, whose
  // responder then rejects it: no page waits for an answer that cannot come.
  // The task holds its own copy of the row (a few words): a caller's row may
  // end before the task runs.
  auto task = [&app, row, call = std::move(call)]() mutable { execute(app, row, std::move(call)); };
  if (row.mode == CommandMode::Blocking)
    app.runtime().spawn_blocking(std::move(task));
  else
    app.runtime().spawn(std::move(task));
}

bool dispatch_command(AppHandle& app, shell::CommandInvocation&& call) {
  const CommandRow* row = find_command(call.name);
  if (row == nullptr) return false;
  run_command(app, *row, std::move(call));
  return true;
}

} // namespace vorma::app
