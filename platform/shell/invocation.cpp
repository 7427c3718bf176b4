#include "platform/shell/invocation.h"

#include <atomic>

#include <fmt/core.h>

namespace vorma::shell {

struct Responder::State {
  Deliver deliver;
  DeliverText deliver_text;
  std::string command_name;
  std::atomic<bool> answered{false};

  void settle(bool ok, OrderedJson value) {
    if (answered.exchange(true)) return;
    if (deliver) deliver(ok, std::move(value));
  }
  void settle_text(std::string json_text) {
    if (!deliver_text) {
      OrderedJson value = OrderedJson::parse(json_text, nullptr, /*allow_exceptions=*/false);
      if (value.is_discarded())
        return settle(false, OrderedJson(fmt::format("command {} answered with text that is "
                                                     "not JSON",
                                                     command_name)));
      return settle(true, std::move(value));
    }
    if (answered.exchange(true)) return;
    deliver_text(std::move(json_text));
  }
  ~State() {
    if (!answered.load())
      settle(false, OrderedJson(fmt::format("command {} ended without an answer", command_name)));
  }
};

Responder::Responder(Deliver deliver, std::string command_name, DeliverText deliver_text)
    : state_(std::make_shared<State>()) {
  state_->deliver = std::move(deliver);
  state_->deliver_text = std::move(deliver_text);
  state_->command_name = std::move(command_name);
}

void Responder::resolve(OrderedJson value) const {
  if (state_) state_->settle(true, std::move(value));
}
void Responder::resolve_text(std::string json_text) const {
  if (state_) state_->settle_text(std::move(json_text));
}
void Responder::reject(OrderedJson error) const {
  if (state_) state_->settle(false, std::move(error));
}
bool Responder::answered() const { return state_ && state_->answered.load(); }

} // namespace vorma::shell
