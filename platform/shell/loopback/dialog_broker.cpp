#include "platform/shell/loopback/dialog_broker.h"

#include <algorithm>
#include <utility>

#include <fmt/core.h>

#include "vorma-core/ids.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"

namespace vorma::shell {

namespace {

constexpr std::string_view kTarget = "vorma_platform::shell";
constexpr std::string_view kMainLabel = "main";

// Shell frames of the channel: the page shows the chooser over its window
// until the program says the dialog has settled.
std::string show_frame(std::string_view id) {
  return OrderedJson{{"t", "dialog"}, {"id", id}, {"url", chooser_page_address(id)}}.dump();
}
std::string end_frame(std::string_view id) {
  return OrderedJson{{"t", "dialog_end"}, {"id", id}}.dump();
}

} // namespace

std::string chooser_page_address(std::string_view id) {
  return fmt::format("/shell-dialog/chooser.html?dialog={}", id);
}

DialogBroker::~DialogBroker() { shut_down(); }

void DialogBroker::page_opened(const std::shared_ptr<PageConnection>& page) {
  std::lock_guard lock(mutex_);
  std::erase_if(pages_, [](const auto& weak) { return weak.expired(); });
  pages_.push_back(page);
}

void DialogBroker::page_closed(const PageConnection& page) {
  std::lock_guard lock(mutex_);
  std::erase_if(pages_, [&](const auto& weak) {
    auto locked = weak.lock();
    return !locked || locked.get() == &page;
  });
  bool any = false;
  for (auto& pending : pending_)
    if (pending->host_key == &page && !pending->answer) {
      pending->answer = Paths{};
      any = true;
    }
  if (any) settled_.notify_all();
}

std::shared_ptr<PageConnection> DialogBroker::host_for_locked(const std::string& label) {
  auto newest_of = [this](std::string_view wanted) -> std::shared_ptr<PageConnection> {
    for (auto it = pages_.rbegin(); it != pages_.rend(); ++it)
      if (auto page = it->lock(); page && (wanted.empty() || page->label() == wanted)) return page;
    return nullptr;
  };
  if (auto page = newest_of(label)) return page;
  if (auto page = newest_of(kMainLabel)) return page;
  return newest_of({});
}

DialogBroker::Pending* DialogBroker::find_locked(std::string_view id) {
  for (auto& pending : pending_)
    if (pending->id == id) return pending.get();
  return nullptr;
}

DialogBroker::Paths DialogBroker::ask(ChooserDialog dialog) {
  std::unique_lock lock(mutex_);
  if (shut_down_) return {};
  std::shared_ptr<PageConnection> host = host_for_locked(dialog.parent_label);
  if (!host) {
    log::info(kTarget, "[shell] no page is open to show \"{}\"; it answers as cancelled",
              dialog.title);
    return {};
  }
  auto owned = std::make_unique<Pending>();
  Pending& pending = *owned;
  pending.id = new_uuid_v4();
  pending.dialog = std::move(dialog);
  pending.host = host;
  pending.host_key = host.get();
  pending_.push_back(std::move(owned));
  ++askers_;
  // Sending never waits on the page; a page that has just gone is told in
  // vain, and its closing cancels the dialog.
  host->send(show_frame(pending.id));
  settled_.wait(lock, [&] { return pending.answer.has_value() || shut_down_; });
  Paths answer = pending.answer.value_or(Paths{});
  const std::string id = pending.id;
  std::erase_if(pending_, [&](const auto& p) { return p.get() == &pending; });
  --askers_;
  left_.notify_all();
  lock.unlock();
  host->send(end_frame(id));
  return answer;
}

std::optional<ChooserDialog> DialogBroker::waiting(std::string_view id) {
  std::lock_guard lock(mutex_);
  Pending* pending = find_locked(id);
  if (!pending || pending->answer || shut_down_) return std::nullopt;
  return pending->dialog;
}

bool DialogBroker::settle(std::string_view id, Paths paths) {
  std::lock_guard lock(mutex_);
  Pending* pending = find_locked(id);
  if (!pending || pending->answer || shut_down_) return false;
  pending->answer = std::move(paths);
  settled_.notify_all();
  return true;
}

void DialogBroker::shut_down() {
  std::unique_lock lock(mutex_);
  shut_down_ = true;
  settled_.notify_all();
  left_.wait(lock, [&] { return askers_ == 0; });
}

} // namespace vorma::shell
