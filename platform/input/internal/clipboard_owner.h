// The thread "vorma-clipboard-owner": its own connection and an unmapped
// window that holds CLIPBOARD for this program and answers the other
// programs' requests for its contents. It also counts the changes of the
// selection's owner from the moment it starts.
//
//   auto owner = ClipboardOwner::start();
//   auto id = (*owner)->take(eager_offer(contents));   // served to every reader
//   (*owner)->settle(promise_id);                      // a promise's text stays for all
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/input/system_clipboard.h"
#include "vorma-core/error.h"

namespace vorma::input::internal {

// A text promised to the readers the reader rule lets through.
struct PromiseState {
  PromiseState(std::string t, std::optional<std::uint32_t> pid)
      : text(std::move(t)), target_pid(pid) {}
  const std::string text;
  const std::optional<std::uint32_t> target_pid;
  std::atomic<bool> armed{false};
  std::mutex mutex; // delivered_at
  std::optional<Clock::time_point> delivered_at;
};

// One target of an offer and the bytes it is answered with.
struct OfferedTarget {
  std::string target;
  std::string type; // the property type of the answer
  std::string bytes;
};

// What the owner serves while it holds the selection: fixed targets, and
// with a promise also the text targets, produced per request.
struct Offer {
  std::vector<OfferedTarget> targets;
  std::shared_ptr<PromiseState> promise;
};

// The targets of an eager write.
Offer eager_offer(const ClipboardWrite& contents);
// The targets offered beside a promise's text (the history hint).
Offer promise_offer(std::shared_ptr<PromiseState> promise, bool exclude_from_history);

class ClipboardOwner {
public:
  // Opens the connection and the window and starts the thread. Errors:
  // "Failed to connect to the X server: ...", "could not start the clipboard
  // owner thread: ...".
  static Result<std::shared_ptr<ClipboardOwner>> start();
  virtual ~ClipboardOwner() = default;

  // How many times the CLIPBOARD owner changed since the start.
  virtual std::uint32_t sequence_number() const = 0;
  // Takes the selection with `offer`; the id of the offer, or "clipboard
  // busy: ...". Returns once the change of owner has been counted.
  virtual Result<std::uint64_t> take(Offer offer) = 0;
  // When offer `id` (a promise) still holds the selection, its text is from
  // now on served to every reader, as an eager write. Nothing otherwise.
  virtual void settle(std::uint64_t id) = 0;
};

} // namespace vorma::input::internal
