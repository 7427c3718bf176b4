#include "app/commands/dispatch.h"

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include <fmt/core.h>

#include "app/runtime.h"
#include "vorma-core/log.h"

namespace vorma::app {

namespace {

constexpr std::string_view kTarget = "vorma_app::commands";

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0.
std::size_t utf8_sequence(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF; // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2;
  else if (lead == 0xE0)
    length = 3, low = 0xA0;
  else if (lead >= 0xE1 && lead <= 0xEC)
    length = 3;
  else if (lead == 0xED)
    length = 3, high = 0x9F; // no surrogates
  else if (lead >= 0xEE && lead <= 0xEF)
    length = 3;
  else if (lead == 0xF0)
    length = 4, low = 0x90;
  else if (lead >= 0xF1 && lead <= 0xF3)
    length = 4;
  else if (lead == 0xF4)
    length = 4, high = 0x8F;
  else
    return 0;
  if (s.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

bool valid_utf8(std::string_view s) {
  while (!s.empty()) {
    const std::size_t length = utf8_sequence(s);
    if (length == 0) return false;
    s.remove_prefix(length);
  }
  return true;
}

// Error texts can carry bytes from anywhere (paths, child output); each bad
// byte becomes U+FFFD so that the rejection itself can always be written.
std::string valid_text(std::string text) {
  if (valid_utf8(text)) return text;
  std::string out;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t length = utf8_sequence(rest);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      rest.remove_prefix(1);
    } else {
      out.append(rest.substr(0, length));
      rest.remove_prefix(length);
    }
  }
  return out;
}

// Whether the JSON writer accepts `value`: its only refusal is a string or
// key that is not UTF-8. Checking is cheaper than writing the whole value.
bool writable(const OrderedJson& value) {
  if (value.is_string()) return valid_utf8(value.get_ref<const std::string&>());
  if (value.is_object()) {
    for (const auto& [key, member] : value.items())
      if (!valid_utf8(key) || !writable(member)) return false;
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
    answer(responder, row.body(context));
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
  app.runtime().spawn(
      [&app, &row, call = std::move(call)]() mutable { execute(app, row, std::move(call)); });
}

bool dispatch_command(AppHandle& app, shell::CommandInvocation&& call) {
  const CommandRow* row = find_command(call.name);
  if (row == nullptr) return false;
  run_command(app, *row, std::move(call));
  return true;
}

} // namespace vorma::app
