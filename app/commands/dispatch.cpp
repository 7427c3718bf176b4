#include "app/commands/dispatch.h"

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include <fmt/core.h>

#include "app/frame/runtime.h"
#include "vorma-core/log.h"
#include "vorma-core/utf8.h"

namespace vorma::app {

namespace {

constexpr std::string_view kTarget = "vorma_app::commands";

// Error texts can carry bytes from anywhere (paths, child output); each bad
// byte becomes U+FFFD so that the rejection itself can always be written.
std::string valid_text(std::string text) {
  return is_valid_utf8(text) ? std::move(text) : to_valid_utf8(text);
}

// Whether the JSON writer accepts `value`: its only refusal is a string or
// key that is not UTF-8. Checking is cheaper than writing the whole value.
bool writable(const OrderedJson& value) {
  if (value.is_string()) return is_valid_utf8(value.get_ref<const std::string&>());
  if (value.is_object()) {
    for (const auto& [key, member] : value.items())
      if (!is_valid_utf8(key) || !writable(member)) return false;
    return true;
  }
  if (value.is_array()) {
    for (const auto& element : value)
      if (!writable(element)) return false;
  }
  return true;
}

std::string writer_message(const OrderedJson& value) {
  try {
    (void)value.dump();
  } catch (const Json::exception& e) {
    return e.what();
  }
  return "result could not be written as JSON";
}

void answer(const shell::Responder& responder, CommandResult outcome) {
  if (!outcome) return responder.reject(Json(valid_text(std::move(outcome.error().message))));
  if (!writable(*outcome)) return responder.reject(Json(valid_text(writer_message(*outcome))));
  responder.resolve(std::move(*outcome));
}

// A body that writes its own text promises valid JSON; it goes out as it is.
void answer(const shell::Responder& responder, CommandTextResult outcome) {
  if (!outcome) return responder.reject(Json(valid_text(std::move(outcome.error().message))));
  responder.resolve_text(std::move(outcome->text));
}

void run_body(const shell::Responder& responder, const CommandBody& body, CommandContext& context) {
  if (body.text_body() != nullptr) return answer(responder, body.text_body()(context));
  answer(responder, body.value_body()(context));
}

// Decodes, runs and answers on the calling thread.
void execute(AppHandle& app, const CommandRow& row, shell::CommandInvocation call) {
  const shell::Responder responder = std::move(call.responder);
  if (row.body == nullptr) {
    responder.reject(Json(fmt::format("{} is not available in this build yet", row.name)));
    return;
  }
  CommandContext context(std::move(call.name), std::move(call.args), std::move(call.window_label),
                         app);
  // A body that throws still answers once, and never takes the UI thread or a
  // worker down with it.
  try {
    run_body(responder, row.body, context);
  } catch (const std::exception& e) {
    log::error(kTarget, "Command {} failed: {}", row.name, e.what());
    responder.reject(Json(valid_text(fmt::format("command {} failed: {}", row.name, e.what()))));
  } catch (...) {
    log::error(kTarget, "Command {} failed with an unknown exception", row.name);
    responder.reject(Json(fmt::format("command {} failed", row.name)));
  }
}

} // namespace

void run_command(AppHandle& app, const CommandRow& row, shell::CommandInvocation&& call) {
  if (row.mode == CommandMode::Sync) return execute(app, row, std::move(call));
  // A task the runtime refuses (it is shutting down) drops the call, whose
  // responder then rejects it: no page waits for an answer that cannot come.
  // The task holds its own copy of the row (a few words): a caller's row may
  // end before the task runs.
  auto task = [&app, row, call = std::move(call)]() mutable {
    execute(app, row, std::move(call));
  };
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
