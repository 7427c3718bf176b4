// CLIPBOARD over X11: writes and promises are held by the owner thread;
// reads go through a reading connection of their own, so that a read works
// whoever owns the selection, this program included.
#include "platform/input/internal/clipboard_owner.h"
#include "platform/input/internal/selection_reader.h"
#include "platform/input/system_clipboard.h"

namespace vorma::input {

namespace {

using internal::ClipboardOwner;
using internal::PromiseState;

class X11Promise final : public ClipboardPromise {
public:
  X11Promise(std::shared_ptr<ClipboardOwner> owner, std::shared_ptr<PromiseState> state,
             std::uint64_t offer_id)
      : owner_(std::move(owner)), state_(std::move(state)), offer_id_(offer_id) {}
  ~X11Promise() override { close(); }

  void arm() override { state_->armed.store(true); }

  std::optional<Clock::time_point> delivered_at() const override {
    std::lock_guard lock(state_->mutex);
    return state_->delivered_at;
  }

  void close() override {
    if (closed_.exchange(true)) return;
    // The text stays for every reader when the promise still holds the
    // selection; after another write or program took it, nothing happens.
    owner_->settle(offer_id_);
  }

private:
  std::shared_ptr<ClipboardOwner> owner_;
  std::shared_ptr<PromiseState> state_;
  const std::uint64_t offer_id_;
  std::atomic<bool> closed_{false};
};

class X11Clipboard final : public SystemClipboard {
public:
  X11Clipboard(std::shared_ptr<ClipboardOwner> owner,
               std::unique_ptr<internal::SelectionReader> reader)
      : owner_(std::move(owner)), reader_(std::move(reader)) {}

  std::uint32_t sequence_number() override { return owner_->sequence_number(); }

  Result<std::vector<std::string>> targets(Clock::time_point deadline) override {
    return reader_->targets(deadline);
  }

  Result<std::optional<std::string>> read(std::string_view target,
                                          Clock::time_point deadline) override {
    return reader_->read(target, deadline);
  }

  Status write(const ClipboardWrite& contents) override {
    VORMA_TRY(owner_->take(internal::eager_offer(contents)));
    return {};
  }

  Result<std::unique_ptr<ClipboardPromise>>
  promise_text(std::string text, bool exclude_from_history,
               std::optional<std::uint32_t> target_pid) override {
    auto state = std::make_shared<PromiseState>(std::move(text), target_pid);
    VORMA_ASSIGN_OR_RETURN(const std::uint64_t id,
                           owner_->take(internal::promise_offer(state, exclude_from_history)));
    return std::unique_ptr<ClipboardPromise>(
        std::make_unique<X11Promise>(owner_, std::move(state), id));
  }

private:
  std::shared_ptr<ClipboardOwner> owner_;
  std::unique_ptr<internal::SelectionReader> reader_;
};

} // namespace

// The owner thread starts here rather than at the first write: the count of
// owner changes must cover the changes before it.
Result<std::shared_ptr<SystemClipboard>> connect_x11_clipboard() {
  VORMA_ASSIGN_OR_RETURN(auto reader, internal::SelectionReader::open());
  VORMA_ASSIGN_OR_RETURN(auto owner, ClipboardOwner::start());
  return std::shared_ptr<SystemClipboard>(
      std::make_shared<X11Clipboard>(std::move(owner), std::move(reader)));
}

} // namespace vorma::input
