#include "platform/shell/invocation.h"

#include <atomic>

#include <fmt/core.h>

namespace vorma::shell {

struct Responder::State {
  Deliver deliver;
  std::string command_name;
  std::atomic<bool> answered{false};

  void settle(bool ok, OrderedJson value) {
    if (answered.exchange(true)) return;
    if (deliver) deliver(ok, std::move(value));
  }
  ~State() {
    if (!answered.load())
      settle(false, OrderedJson(fmt::format("command {} ended without an answer", command_name)));
  }
};

Responder::Responder(Deliver deliver, std::string command_name)
    : state_(std::make_shared<State>()) {
  state_->deliver = std::move(deliver);
  state_->command_name = std::move(command_name);
}

void Responder::resolve(OrderedJson value) const {
  if (state_) state_->settle(true, std::move(value));
}
void Responder::reject(OrderedJson error) const {
  if (state_) state_->settle(false, std::move(error));
}
bool Responder::answered() const { return state_ && state_->answered.load(); }

} // namespace vorma::shell
