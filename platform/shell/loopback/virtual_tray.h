// The loopback shell's trays: no icon on any screen, a record per tray of what
// it was last given, and menu choices made on request. Private to the loopback
// backend.
//
//   VirtualTrays trays([&](auto task) { return loop.post(std::move(task)); });
//   auto tray = trays.create(options, on_item);
//   Status chosen = trays.choose("main", "quit");  // on_item("quit") on the UI thread
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/loopback/loopback_shell.h"
#include "platform/shell/shell.h"

namespace vorma::shell {

class VirtualTrays {
public:
  // Carries a task to the UI thread.
  using Post = std::function<Status(std::function<void()>)>;

  explicit VirtualTrays(Post post) : post_(std::move(post)) {}

  // Refuses an empty id, an id of a live tray, and an image that is not a PNG.
  Result<std::shared_ptr<Tray>> create(TrayOptions options, TrayMenuHandler on_item);

  std::optional<LoopbackTraySnapshot> snapshot(std::string_view tray_id);

  Status choose(std::string_view tray_id, std::string_view item_id);

  struct Record; // one tray's state, shared with its handle

private:
  std::shared_ptr<Record> find(std::string_view tray_id);

  Post post_;
  std::mutex mutex_;
  std::map<std::string, std::weak_ptr<Record>, std::less<>> live_;
};

} // namespace vorma::shell
