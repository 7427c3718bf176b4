#include "app/commands/command_reply.h"

#include <exception>

#include <fmt/core.h>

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

} // namespace

void CommandReply::answer(CommandResult outcome) const {
  if (!outcome) return responder_.reject(Json(valid_text(std::move(outcome.error().message))));
  if (!writable(*outcome)) return responder_.reject(Json(valid_text(writer_message(*outcome))));
  responder_.resolve(std::move(*outcome));
}

// A body that writes its own text promises valid JSON; it goes out as it is.
void CommandReply::answer(CommandTextResult outcome) const {
  if (!outcome) return responder_.reject(Json(valid_text(std::move(outcome.error().message))));
  responder_.resolve_text(std::move(outcome->text));
}

void CommandReply::guard(const std::function<void()>& work) const {
  try {
    work();
  } catch (const std::exception& e) {
    log::error(kTarget, "Command {} failed: {}", command_, e.what());
    responder_.reject(Json(valid_text(fmt::format("command {} failed: {}", command_, e.what()))));
  } catch (...) {
    log::error(kTarget, "Command {} failed with an unknown exception", command_);
    responder_.reject(Json(fmt::format("command {} failed", command_)));
  }
}

} // namespace vorma::app
