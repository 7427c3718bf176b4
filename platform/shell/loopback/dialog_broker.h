// The loopback shell's file dialogs as they wait for their pages. Each dialog
// gets a one-time id and is shown by one open page (of the window it stands
// over); it settles exactly once: by the chooser page's answer, a cancel, its
// page closing, or the shell shutting down. Nothing waits for it meanwhile:
// its callback runs when it settles.
//
//   broker.page_opened(page);                          // as pages connect
//   broker.show(dialog, [](Paths chosen) { ... });     // empty when cancelled
//   broker.settle(id, {"/home/ana/talk.wav"});         // the page's answer
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/channel.h"
#include "platform/shell/loopback/chooser_dialog.h"

namespace vorma::shell {

// The address of the chooser page for dialog `id`, on the shell's own origin.
std::string chooser_page_address(std::string_view id);

class DialogBroker {
public:
  using Paths = std::vector<std::filesystem::path>;
  using Done = std::function<void(Paths)>;

  DialogBroker() = default;
  DialogBroker(const DialogBroker&) = delete;
  DialogBroker& operator=(const DialogBroker&) = delete;
  // Shuts down first: every waiting dialog is answered.
  ~DialogBroker();

  // Pages that may show dialogs, in the order they connected.
  void page_opened(const std::shared_ptr<PageConnection>& page);
  // The page has gone: the dialogs it showed are cancelled.
  void page_closed(const PageConnection& page);

  // Shows `dialog` on the newest open page of its window (else of "main",
  // else the newest open page) and returns; `done` runs once when it
  // settles, on the thread that settles it, with the chosen paths (empty when
  // cancelled). With no page to show it, or after shutdown, it answers empty
  // at once, on the calling thread.
  void show(ChooserDialog dialog, Done done);

  // The dialog waiting under `id`; nothing when no dialog of that id waits.
  std::optional<ChooserDialog> waiting(std::string_view id);
  // Settles the waiting dialog `id` with `paths` (empty: cancelled); false
  // when none waits under that id: an id is spent once it settles.
  bool settle(std::string_view id, Paths paths);

  // Cancels every waiting dialog and answers every later one at once.
  // Idempotent.
  void shut_down();

private:
  struct Pending {
    std::string id;
    ChooserDialog dialog;
    std::weak_ptr<PageConnection> host;
    const PageConnection* host_key = nullptr;
    Done done;
  };

  std::shared_ptr<PageConnection> host_for_locked(const std::string& label);
  // Takes the waiting dialogs that `which` selects out of the list.
  template <class Which> std::vector<Pending> take_locked(Which which);
  // Ends each taken dialog on its page and answers it, outside the lock.
  static void finish(std::vector<Pending> taken, const Paths& paths);

  std::mutex mutex_;
  std::vector<std::weak_ptr<PageConnection>> pages_;
  std::vector<Pending> pending_;
  bool shut_down_ = false;
};

} // namespace vorma::shell
