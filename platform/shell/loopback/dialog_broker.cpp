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
  std::vector<Pending> cancelled;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(pages_, [&](const auto& weak) {
      auto locked = weak.lock();
      return !locked || locked.get() == &page;
    });
    cancelled = take_locked([&](const Pending& pending) { return pending.host_key == &page; });
  }
  finish(std::move(cancelled), {});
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

template <class Which> std::vector<DialogBroker::Pending> DialogBroker::take_locked(Which which) {
  std::vector<Pending> taken;
  std::erase_if(pending_, [&](Pending& pending) {
    if (!which(pending)) return false;
    taken.push_back(std::move(pending));
    return true;
  });
  return taken;
}

void DialogBroker::finish(std::vector<Pending> taken, const Paths& paths) {
  for (Pending& pending : taken) {
    // A page that has gone needs no word that its dialog ended.
    if (auto host = pending.host.lock()) host->send(end_frame(pending.id));
    pending.done(paths);
  }
}

void DialogBroker::show(ChooserDialog dialog, Done done) {
  std::unique_lock lock(mutex_);
  if (shut_down_) {
    lock.unlock();
    return done({});
  }
  std::shared_ptr<PageConnection> host = host_for_locked(dialog.parent_label);
  if (!host) {
    lock.unlock();
    log::info(kTarget, "[shell] no page is open to show \"{}\"; it answers as cancelled",
              dialog.title);
    return done({});
  }
  Pending pending;
  pending.id = new_uuid_v4();
  pending.dialog = std::move(dialog);
  pending.host = host;
  pending.host_key = host.get();
  pending.done = std::move(done);
  // Sent under the lock, so the dialog's end can only follow it. Sending never
  // waits on the page; a page that has just gone is told in vain, and its
  // closing cancels the dialog.
  host->send(show_frame(pending.id));
  pending_.push_back(std::move(pending));
}

std::optional<ChooserDialog> DialogBroker::waiting(std::string_view id) {
  std::lock_guard lock(mutex_);
  for (const Pending& pending : pending_)
    if (pending.id == id) return pending.dialog;
  return std::nullopt;
}

bool DialogBroker::settle(std::string_view id, Paths paths) {
  std::vector<Pending> settled;
  {
    std::lock_guard lock(mutex_);
    settled = take_locked([&](const Pending& pending) { return pending.id == id; });
  }
  if (settled.empty()) return false;
  finish(std::move(settled), paths);
  return true;
}

void DialogBroker::shut_down() {
  std::vector<Pending> cancelled;
  {
    std::lock_guard lock(mutex_);
    shut_down_ = true;
    cancelled = take_locked([](const Pending&) { return true; });
  }
  finish(std::move(cancelled), {});
}

} // namespace vorma::shell
