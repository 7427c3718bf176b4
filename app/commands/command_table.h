// The command table: every front-end command the program answers, fixed at
// build time. A row names the command, the subsystem that owns it, whether it
// runs on the calling (UI) thread or as a task, and its body (null while the
// owner's code is not part of this build).
//
//   const CommandRow* row = find_command(call.name);
//   if (row == nullptr) return false;  // no command bears the name
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "app/commands/command_context.h"
#include "app/commands/command_reply.h"

namespace vorma::app {

enum class CommandMode : std::uint8_t {
  Sync,  // decodes, runs and answers within the dispatcher's call
  Async, // decodes, runs and answers in a detached task on the runtime
  // Decodes, runs and answers on the blocking pool: for a body that waits for
  // minutes (a sign-in in the user's browser) or on a lock such a body holds,
  // so that it never takes one of the runtime's few workers away from the
  // commands and timers that must stay quick.
  Blocking,
};

// A command's body: one that answers with a JSON value, one that answers
// with JSON text it wrote itself, or one that answers later through the reply
// it is handed (a body that waits for the user: it returns at once and its
// reply answers when the user is done); null while the owner's code is not built.
class CommandBody {
public:
  using ValueBody = CommandResult (*)(CommandContext& call);
  using TextBody = CommandTextResult (*)(CommandContext& call);
  using DeferredBody = void (*)(CommandContext& call, CommandReply reply);

  constexpr CommandBody(std::nullptr_t = nullptr) {}
  constexpr CommandBody(ValueBody body) : value_(body) {}
  constexpr CommandBody(TextBody body) : text_(body) {}
  constexpr CommandBody(DeferredBody body) : deferred_(body) {}

  ValueBody value_body() const { return value_; }
  TextBody text_body() const { return text_; }
  DeferredBody deferred_body() const { return deferred_; }
  friend constexpr bool operator==(const CommandBody& body, std::nullptr_t) {
    return body.value_ == nullptr && body.text_ == nullptr && body.deferred_ == nullptr;
  }

private:
  ValueBody value_ = nullptr;
  TextBody text_ = nullptr;
  DeferredBody deferred_ = nullptr;
};

struct CommandRow {
  std::string_view name;
  std::uint8_t owner; // the owning subsystem's number
  CommandMode mode;
  CommandBody body; // null: not available in this build yet
};

// Every known name is this long, in bytes.
inline constexpr std::size_t kMinCommandName = 9;
inline constexpr std::size_t kMaxCommandName = 42;

// All rows, grouped by owner.
std::span<const CommandRow> command_table();

// The row bearing exactly `name` (byte for byte), or null. Allocates nothing.
const CommandRow* find_command(std::string_view name);

// The names whose body is not built yet, in table order.
std::vector<std::string_view> pending_commands();

} // namespace vorma::app
