// One front-end command call and its one-shot answer.
//
//   bool dispatch(CommandInvocation&& call) {
//     call.responder.resolve(Json(nullptr));
//     return true;
//   }
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "vorma-core/json.h"

namespace vorma::shell {

// Settles the caller's promise exactly once. Copies share one answer: the
// first resolve or reject wins and later ones do nothing. When the last copy
// goes away unanswered, the call is rejected so that no page waits forever.
class Responder {
public:
  using Deliver = std::function<void(bool ok, OrderedJson value)>;
  // Sends a successful answer that is already compact JSON text as it is.
  using DeliverText = std::function<void(std::string json_text)>;

  Responder() = default;
  explicit Responder(Deliver deliver, std::string command_name = {}, DeliverText deliver_text = {});

  void resolve(OrderedJson value) const;
  // Resolves with a value already written as compact JSON text. Without a
  // text deliverer the text is parsed and delivered as a value (text that
  // does not parse rejects the call).
  void resolve_text(std::string json_text) const;
  void reject(OrderedJson error) const;
  bool answered() const;

private:
  struct State;
  std::shared_ptr<State> state_;
};

struct CommandInvocation {
  std::string name;
  // The call's argument object (null when the page sent none).
  Json args;
  // The label of the window whose page made the call.
  std::string window_label;
  Responder responder;
};

} // namespace vorma::shell
