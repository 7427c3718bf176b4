// A command call's one answer, carried past the body's return: a body that
// answers when something outside it finishes (a chooser the user closes)
// keeps a copy and answers from wherever that ends. Copies share the call;
// the first answer wins, and a call whose last copy goes unanswered is
// rejected, so no page waits for ever.
//
//   void pick_body(CommandContext& call, CommandReply reply) {
//     later([reply] { reply.guard([&] { reply.answer(OrderedJson("/home/ann")); }); });
//   }
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "app/commands/command_result.h"
#include "platform/shell/invocation.h"

namespace vorma::app {

class CommandReply {
public:
  CommandReply(shell::Responder responder, std::string command)
      : responder_(std::move(responder)), command_(std::move(command)) {}

  const std::string& command() const { return command_; }

  // Answers with `outcome` as the page receives it: an error's text, or a
  // value that cannot be written as JSON rejected with the writer's message.
  void answer(CommandResult outcome) const;
  // The same for an answer the body wrote as JSON text itself.
  void answer(CommandTextResult outcome) const;

  // Runs `work`, which answers; work that throws is logged and the call
  // rejected as the command's failure (when nothing answered it yet), never
  // taking the thread down with it.
  void guard(const std::function<void()>& work) const;

private:
  shell::Responder responder_;
  std::string command_;
};

} // namespace vorma::app
