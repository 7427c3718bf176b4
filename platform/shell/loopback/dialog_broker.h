// The loopback shell's file dialogs as they wait for their pages. Each dialog
// gets a one-time id and is shown by one open page (of the window it stands
// over); it settles exactly once: by the chooser page's answer, a cancel, its
// page closing, or the shell shutting down. The asking thread blocks until then.
//
//   broker.page_opened(page);                          // as pages connect
//   auto chosen = broker.ask(dialog);                  // blocks; empty when cancelled
//   broker.settle(id, {"/home/ana/talk.wav"});         // the page's answer
#pragma once

#include <condition_variable>
#include <cstddef>
#include <filesystem>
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

  DialogBroker() = default;
  DialogBroker(const DialogBroker&) = delete;
  DialogBroker& operator=(const DialogBroker&) = delete;
  // Shuts down first: no asker may still be inside.
  ~DialogBroker();

  // Pages that may show dialogs, in the order they connected.
  void page_opened(const std::shared_ptr<PageConnection>& page);
  // The page has gone: the dialogs it showed are cancelled.
  void page_closed(const PageConnection& page);

  // Shows `dialog` on the newest open page of its window (else of "main",
  // else the newest open page) and waits until it settles: the chosen paths,
  // empty when cancelled. With no page to show it, or after shutdown, it
  // answers empty at once.
  Paths ask(ChooserDialog dialog);

  // The dialog waiting under `id`; nothing when no dialog of that id waits.
  std::optional<ChooserDialog> waiting(std::string_view id);
  // Settles the waiting dialog `id` with `paths` (empty: cancelled); false
  // when none waits under that id: an id is spent once it settles.
  bool settle(std::string_view id, Paths paths);

  // Cancels every waiting dialog, answers every later one at once, and
  // returns once no asker is inside `ask` any more. Idempotent.
  void shut_down();

private:
  struct Pending {
    std::string id;
    ChooserDialog dialog;
    std::weak_ptr<PageConnection> host;
    const PageConnection* host_key = nullptr;
    std::optional<Paths> answer;
  };

  std::shared_ptr<PageConnection> host_for_locked(const std::string& label);
  Pending* find_locked(std::string_view id);

  std::mutex mutex_;
  std::condition_variable settled_;
  std::condition_variable left_;
  std::vector<std::weak_ptr<PageConnection>> pages_;
  std::vector<std::unique_ptr<Pending>> pending_;
  std::size_t askers_ = 0;
  bool shut_down_ = false;
};

} // namespace vorma::shell
