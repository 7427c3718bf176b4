// The one channel protocol between pages and the program, shared by every
// backend. A backend only moves text messages; this hub reads them, runs
// commands and shell operations on the UI thread and routes events.
//
// Page to program:
//   {"t":"invoke","id":N,"cmd":"name","args":{...}}
//   {"t":"listen","id":N,"event":"db:invalidated"}
//   {"t":"unlisten","listener":L}
//   {"t":"emit","event":"notification:ready","payload":...,"target":null|"label"}
//   {"t":"shell","id":N,"op":"start_dragging","args":{...}}
// Program to page:
//   {"t":"result","id":N,"ok":true,"value":...} | {"t":"result","id":N,"ok":false,"error":...}
//   {"t":"listening","id":N,"listener":L}
//   {"t":"event","listener":L,"event":"...","payload":...}
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/shell/shell.h"

namespace vorma::shell {

// One open page, as its backend carries it.
class PageConnection {
public:
  virtual ~PageConnection() = default;
  // The label of the window the page belongs to.
  virtual const std::string& label() const = 0;
  // Queues one message for the page; callable from any thread, never waits on the page.
  virtual void send(std::string text) = 0;
};

class ChannelHub {
public:
  // `shell` posts work to the UI thread and finds windows for shell operations.
  explicit ChannelHub(Shell& shell);

  void set_invoke_handler(InvokeHandler handler);
  void set_shell_op_policy(std::function<bool(std::string_view label, std::string_view op)> policy);

  // A page went away: its listeners go with it.
  void detach(const PageConnection& page);
  // One message from a page; callable from any thread.
  void receive(const std::shared_ptr<PageConnection>& from, std::string_view text);

  void emit(std::string_view event, const OrderedJson& payload,
            const std::optional<std::string>& target);
  // `payload_json` is compact JSON text, put into each page's message as it stands.
  void emit_payload_text(std::string_view event, std::string_view payload_json,
                         const std::optional<std::string>& target);
  std::uint64_t listen(std::string event, NativeListener listener);
  void unlisten(std::uint64_t id);

private:
  struct PageListener {
    std::weak_ptr<PageConnection> page;
    const PageConnection* key;
    std::string event;
  };

  void invoke(const std::shared_ptr<PageConnection>& from, const OrderedJson& message);
  void shell_op(const std::shared_ptr<PageConnection>& from, const OrderedJson& message);
  // On the UI thread: never throws; a failure or an exception is the error.
  Result<OrderedJson> run_shell_op(const std::string& label, const std::string& op,
                                   const Json& args);
  Result<OrderedJson> perform_shell_op(const std::string& label, const std::string& op,
                                       const Json& args);
  void deliver_to_pages(std::string_view event, const OrderedJson& payload,
                        const std::optional<std::string>& target);
  // The pages listening for `event` (only `target`'s when set), with their listener ids.
  std::vector<std::pair<std::uint64_t, std::shared_ptr<PageConnection>>>
  page_receivers(std::string_view event, const std::optional<std::string>& target);
  std::vector<NativeListener> native_receivers(std::string_view event);

  Shell& shell_;
  std::mutex mutex_;
  InvokeHandler invoke_handler_;
  std::function<bool(std::string_view, std::string_view)> shell_op_policy_;
  std::uint64_t next_listener_ = 1;
  std::unordered_map<std::uint64_t, PageListener> page_listeners_;
  std::unordered_map<std::uint64_t, std::pair<std::string, NativeListener>> native_listeners_;
};

// Protocol message text, shared with the backends' tests.
std::string result_message(std::int64_t id, bool ok, const OrderedJson& value);
// A successful result around a value that is already compact JSON text.
std::string result_message_text(std::int64_t id, std::string_view value_json);
std::string event_message(std::uint64_t listener, std::string_view event,
                          const OrderedJson& payload);
// The same around a payload that is already JSON text.
std::string event_message_text(std::uint64_t listener, std::string_view event,
                               std::string_view payload_json);

} // namespace vorma::shell
