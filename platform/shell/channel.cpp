#include "platform/shell/channel.h"

#include <cmath>
#include <limits>
#include <utility>

#include <fmt/core.h>

#include "vorma-core/log.h"

namespace vorma::shell {

namespace {
constexpr std::string_view kTarget = "vorma_platform::shell";

// Dumps without throwing: text that is not valid UTF-8 is replaced, so a bad
// payload degrades instead of killing the channel.
std::string dump(const OrderedJson& message) {
  return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::int64_t message_id(const OrderedJson& message) {
  auto it = message.find("id");
  if (it == message.end() || !it->is_number_integer()) return -1;
  return it->get<std::int64_t>();
}

std::string string_member(const OrderedJson& message, const char* key) {
  auto it = message.find(key);
  if (it == message.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// A size or position argument of a shell operation, 0 when absent. Any number
// a window could have is taken (fractions cut off); anything else is refused.
Result<int> pixel_arg(std::string_view op, const Json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end()) return 0;
  if (it->is_number()) {
    const double value = it->get<double>();
    if (std::isfinite(value) && value >= std::numeric_limits<int>::min() &&
        value <= std::numeric_limits<int>::max())
      return static_cast<int>(value);
  }
  return fail("shell operation {}: {} must be a number of pixels", op, key);
}

Result<OrderedJson> done(Status status) {
  VORMA_TRY(status);
  return Json(nullptr);
}

// The operations themselves, on the caller's window; `args` is an object.
Result<OrderedJson> act_on_window(Window& window, std::string_view op, const Json& args) {
  if (op == "start_dragging") return done(window.start_dragging());
  if (op == "set_min_size") {
    VORMA_ASSIGN_OR_RETURN(const auto width, pixel_arg(op, args, "width"));
    VORMA_ASSIGN_OR_RETURN(const auto height, pixel_arg(op, args, "height"));
    return done(window.set_min_size(width, height));
  }
  if (op == "window_frame") {
    VORMA_ASSIGN_OR_RETURN(auto frame, window.frame());
    return OrderedJson{
        {"x", frame.x}, {"y", frame.y}, {"width", frame.width}, {"height", frame.height}};
  }
  if (op == "set_window_frame") {
    Frame frame;
    for (auto [key, field] :
         {std::pair{"x", &Frame::x}, std::pair{"y", &Frame::y}, std::pair{"width", &Frame::width},
          std::pair{"height", &Frame::height}}) {
      VORMA_ASSIGN_OR_RETURN(const auto value, pixel_arg(op, args, key));
      frame.*field = value;
    }
    return done(window.set_frame(frame));
  }
  if (op == "minimize") return done(window.minimize());
  if (op == "toggle_maximize") {
    VORMA_ASSIGN_OR_RETURN(auto maximized, window.is_maximized());
    return done(maximized ? window.unmaximize() : window.maximize());
  }
  if (op == "close") return done(window.close());
  if (op == "show") return done(window.show());
  if (op == "set_focus") return done(window.set_focus());
  if (op == "window_state") {
    OrderedJson state = OrderedJson::object();
    state["maximized"] = window.is_maximized().value_or(false);
    state["visible"] = window.is_visible().value_or(false);
    state["focused"] = window.is_focused().value_or(false);
    return state;
  }
  return fail("shell operation {} is not available in this build", op);
}
} // namespace

std::string result_message(std::int64_t id, bool ok, const OrderedJson& value) {
  OrderedJson message = {{"t", "result"}, {"id", id}, {"ok", ok}};
  message[ok ? "value" : "error"] = value;
  return dump(message);
}

std::string result_message_text(std::int64_t id, std::string_view value_json) {
  std::string out;
  out.reserve(value_json.size() + 48);
  out += R"({"t":"result","id":)";
  out += std::to_string(id);
  out += R"(,"ok":true,"value":)";
  out += value_json;
  out += '}';
  return out;
}

std::string event_message(std::uint64_t listener, std::string_view event,
                          const OrderedJson& payload) {
  return dump(
      OrderedJson{{"t", "event"}, {"listener", listener}, {"event", event}, {"payload", payload}});
}

std::string event_message_text(std::uint64_t listener, std::string_view event,
                               std::string_view payload_json) {
  std::string out = R"({"t":"event","listener":)";
  out += std::to_string(listener);
  out += R"(,"event":)";
  out += dump(OrderedJson(std::string(event)));
  out += R"(,"payload":)";
  out += payload_json;
  out += '}';
  return out;
}

ChannelHub::ChannelHub(Shell& shell) : shell_(shell) {}

void ChannelHub::set_invoke_handler(InvokeHandler handler) {
  std::lock_guard lock(mutex_);
  invoke_handler_ = std::move(handler);
}

void ChannelHub::set_shell_op_policy(
    std::function<bool(std::string_view label, std::string_view op)> policy) {
  std::lock_guard lock(mutex_);
  shell_op_policy_ = std::move(policy);
}

void ChannelHub::detach(const PageConnection& page) {
  std::lock_guard lock(mutex_);
  std::erase_if(page_listeners_, [&](const auto& entry) { return entry.second.key == &page; });
}

void ChannelHub::receive(const std::shared_ptr<PageConnection>& from, std::string_view text) {
  OrderedJson message = OrderedJson::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) {
    log::warn(kTarget, "[shell] ignored a malformed message from window {}", from->label());
    return;
  }
  const std::string kind = string_member(message, "t");
  if (kind == "invoke") {
    invoke(from, message);
  } else if (kind == "listen") {
    const std::int64_t id = message_id(message);
    std::string event = string_member(message, "event");
    if (id < 0 || event.empty()) return;
    std::uint64_t listener;
    {
      std::lock_guard lock(mutex_);
      listener = next_listener_++;
      page_listeners_.emplace(listener, PageListener{from, from.get(), std::move(event)});
    }
    from->send(dump(OrderedJson{{"t", "listening"}, {"id", id}, {"listener", listener}}));
  } else if (kind == "unlisten") {
    auto it = message.find("listener");
    if (it == message.end() || !it->is_number_unsigned()) return;
    std::lock_guard lock(mutex_);
    // A page may only remove its own listeners.
    auto found = page_listeners_.find(it->get<std::uint64_t>());
    if (found != page_listeners_.end() && found->second.key == from.get())
      page_listeners_.erase(found);
  } else if (kind == "emit") {
    const std::string event = string_member(message, "event");
    if (event.empty()) return;
    std::optional<std::string> target;
    if (auto it = message.find("target"); it != message.end() && it->is_string())
      target = it->get<std::string>();
    const OrderedJson payload =
        message.contains("payload") ? message["payload"] : OrderedJson(nullptr);
    const Json native_payload = payload;
    const std::vector<NativeListener> natives = native_receivers(event);
    for (const auto& listener : natives)
      listener(native_payload, from->label());
    deliver_to_pages(event, payload, target);
  } else if (kind == "shell") {
    shell_op(from, message);
  } else {
    log::warn(kTarget, "[shell] ignored a message of unknown kind from window {}", from->label());
  }
}

void ChannelHub::invoke(const std::shared_ptr<PageConnection>& from, const OrderedJson& message) {
  const std::int64_t id = message_id(message);
  std::string name = string_member(message, "cmd");
  if (id < 0) return;
  std::weak_ptr<PageConnection> weak = from;
  Responder responder(
      [weak, id](bool ok, OrderedJson value) {
        if (auto page = weak.lock()) page->send(result_message(id, ok, value));
      },
      name,
      [weak, id](std::string json_text) {
        if (auto page = weak.lock()) page->send(result_message_text(id, json_text));
      });
  CommandInvocation call{std::move(name),
                         message.contains("args") ? Json(message["args"]) : Json(nullptr),
                         from->label(), std::move(responder)};
  auto run = [this, call = std::move(call)]() mutable {
    InvokeHandler handler;
    {
      std::lock_guard lock(mutex_);
      handler = invoke_handler_;
    }
    const Responder responder = call.responder;
    const std::string name = call.name;
    if (!handler || !handler(std::move(call)))
      responder.reject(Json(fmt::format("command {} not found", name)));
  };
  if (auto posted = shell_.post_ui_task(std::move(run)); !posted)
    log::warn(kTarget, "[shell] command dropped: {}", posted.error().message);
}

void ChannelHub::shell_op(const std::shared_ptr<PageConnection>& from, const OrderedJson& message) {
  const std::int64_t id = message_id(message);
  if (id < 0) return;
  const std::string op = string_member(message, "op");
  const Json args = message.contains("args") ? Json(message["args"]) : Json(nullptr);
  std::weak_ptr<PageConnection> weak = from;
  const std::string label = from->label();
  auto run = [this, weak, id, op, args, label] {
    auto page = weak.lock();
    if (!page) return;
    const Result<OrderedJson> outcome = run_shell_op(label, op, args);
    page->send(outcome ? result_message(id, true, *outcome)
                       : result_message(id, false, Json(outcome.error().message)));
  };
  if (auto posted = shell_.post_ui_task(std::move(run)); !posted)
    log::warn(kTarget, "[shell] shell operation dropped: {}", posted.error().message);
}

Result<OrderedJson> ChannelHub::run_shell_op(const std::string& label, const std::string& op,
                                             const Json& args) {
  // It runs as a UI-thread task: an exception would end the program, so a body
  // that throws is answered like one that failed, as command bodies are.
  try {
    return perform_shell_op(label, op, args);
  } catch (const std::exception& e) {
    log::error(kTarget, "[shell] shell operation {} failed: {}", op, e.what());
    return fail("shell operation {} failed: {}", op, e.what());
  } catch (...) {
    log::error(kTarget, "[shell] shell operation {} failed with an unknown exception", op);
    return fail("shell operation {} failed", op);
  }
}

Result<OrderedJson> ChannelHub::perform_shell_op(const std::string& label, const std::string& op,
                                                 const Json& args) {
  std::function<bool(std::string_view, std::string_view)> policy;
  {
    std::lock_guard lock(mutex_);
    policy = shell_op_policy_;
  }
  // Every operation is checked against the caller's grants; no policy grants nothing.
  if (!policy || !policy(label, op)) {
    log::warn(kTarget, "[shell] refused shell operation {} for window {}", op, label);
    return fail("shell operation {} is not allowed for window {}", op, label);
  }
  auto window = shell_.window(label);
  if (!window) return fail("window {} not found", label);
  if (!args.is_null() && !args.is_object())
    return fail("shell operation {} needs its arguments as an object", op);
  return act_on_window(*window, op, args.is_object() ? args : Json::object());
}

void ChannelHub::emit(std::string_view event, const OrderedJson& payload,
                      const std::optional<std::string>& target) {
  deliver_to_pages(event, payload, target);
}

void ChannelHub::emit_payload_text(std::string_view event, std::string_view payload_json,
                                   const std::optional<std::string>& target) {
  for (const auto& [id, page] : page_receivers(event, target))
    page->send(event_message_text(id, event, payload_json));
  const std::vector<NativeListener> natives = native_receivers(event);
  if (natives.empty()) return;
  // Read only when someone in the process listens.
  const Json payload = Json::parse(payload_json, nullptr, /*allow_exceptions=*/false);
  if (payload.is_discarded()) {
    log::warn(kTarget, "[shell] event {} had a payload that is not JSON", event);
    return;
  }
  for (const auto& listener : natives)
    listener(payload, std::string());
}

void ChannelHub::deliver_to_pages(std::string_view event, const OrderedJson& payload,
                                  const std::optional<std::string>& target) {
  for (const auto& [id, page] : page_receivers(event, target))
    page->send(event_message(id, event, payload));
}

std::vector<std::pair<std::uint64_t, std::shared_ptr<PageConnection>>>
ChannelHub::page_receivers(std::string_view event, const std::optional<std::string>& target) {
  std::vector<std::pair<std::uint64_t, std::shared_ptr<PageConnection>>> receivers;
  std::lock_guard lock(mutex_);
  for (const auto& [id, entry] : page_listeners_) {
    if (entry.event != event) continue;
    auto page = entry.page.lock();
    if (!page) continue;
    if (target && page->label() != *target) continue;
    receivers.emplace_back(id, std::move(page));
  }
  return receivers;
}

std::vector<NativeListener> ChannelHub::native_receivers(std::string_view event) {
  std::vector<NativeListener> natives;
  std::lock_guard lock(mutex_);
  for (const auto& [id, entry] : native_listeners_)
    if (entry.first == event) natives.push_back(entry.second);
  return natives;
}

std::uint64_t ChannelHub::listen(std::string event, NativeListener listener) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_listener_++;
  native_listeners_.emplace(id, std::make_pair(std::move(event), std::move(listener)));
  return id;
}

void ChannelHub::unlisten(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  native_listeners_.erase(id);
}

} // namespace vorma::shell
