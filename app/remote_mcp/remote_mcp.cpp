/*
 * Owns the relay link's threads and decides when one starts. A start needs an attachment and comes
 * from `attach` itself or from a code request that could not be sent; `start_link` then claims the
 * single task slot and runs the socket loop on a named thread. Status, the wanted code and the
 * stop signal live in `RemoteShared`, which the service and the loop both use, while `mutex_`
 * guards the attachment and the thread list.
 */
#include "app/remote_mcp/remote_mcp.h"

#include <atomic>
#include <utility>

#include "app/remote_mcp/link_clock.h"
#include "app/remote_mcp/relay_link.h"
#include "app/remote_mcp/relay_socket.h"
#include "vorma-core/log.h"
#include "vorma-core/thread.h"

namespace vorma::app::remote_mcp {

namespace {
constexpr const char* kTarget = "vorma_app::remote_mcp";
} // namespace

// The flag is shared with the thread, which sets it as its last step; `start_link` can then tell
// which threads can be joined without a long wait.
struct LinkThread {
  NamedThread thread;
  std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
};

std::shared_ptr<RemoteMcp> new_remote_mcp() { return std::make_shared<RemoteMcp>(); }

RemoteMcp::RemoteMcp(RemoteOptions options)
    : options_(std::move(options)),
      shared_(std::make_shared<RemoteShared>(initial_remote_status(options_.relay))) {
  if (!options_.connector) options_.connector = websocket_relay_connector();
  // The system clock lives for the whole process: held, never owned.
  if (!options_.clock)
    options_.clock = std::shared_ptr<LinkClock>(std::shared_ptr<void>(), &system_link_clock());
}

RemoteMcp::~RemoteMcp() {
  // The stop must come before the joins, which would otherwise wait for a loop that was never told
  // to end.
  shared_->stop_task();
  std::lock_guard lock(mutex_);
  for (auto& link : threads_)
    link->thread.join();
}

void RemoteMcp::attach(RemoteAttachment attachment, bool start) {
  {
    std::lock_guard lock(mutex_);
    // The first attachment stays; later calls change nothing and start nothing.
    if (attachment_) return;
    shared_->attach(attachment.hooks);
    attachment_ = std::move(attachment);
  }
  // A code asked for before the attachment waited for it.
  if (start || shared_->code_wanted()) start_link();
}

RemoteStatus RemoteMcp::status() const { return shared_->status(); }

void RemoteMcp::request_code() {
  // Set before the send, so that the wish is already recorded if nothing can be sent yet.
  shared_->set_code_wanted(true);
  // A link that is running but not connected asks after its next connect.
  if (!shared_->send_up(up::CodeRequest{})) start_link();
}

void RemoteMcp::revoke(std::string app_id) {
  (void)shared_->send_up(up::Revoke{std::move(app_id)});
}

void RemoteMcp::start_link() {
  LinkSetup setup;
  setup.shared = shared_;
  setup.connector = options_.connector;
  setup.clock = options_.clock;
  setup.relay = options_.relay;
  {
    std::lock_guard lock(mutex_);
    if (!attachment_) return;
    setup.credentials = attachment_->credentials;
    setup.library_folder = attachment_->library_folder;
    // Joins and drops threads that have finished, so repeated starts do not pile them up.
    std::erase_if(threads_, [](const std::unique_ptr<LinkThread>& link) {
      if (!link->done->load()) return false;
      link->thread.join();
      return true;
    });
  }
  // The slot lets one link run at a time, even when two callers get here together.
  const std::optional<std::stop_token> stop = shared_->claim_task_slot();
  if (!stop) return; // a link is running
  shared_->update_status([](RemoteStatus& status) { status.enabled = true; });

  auto link = std::make_unique<LinkThread>();
  auto thread = NamedThread::spawn("remote-relay",
                                   [setup = std::move(setup), stop = *stop, done = link->done] {
                                     relay_socket_loop(setup, stop);
                                     done->store(true);
                                   });
  if (!thread) {
    log::error(kTarget, "Failed to start the relay link: {}", thread.error().message);
    shared_->stop_task();
    shared_->update_status([](RemoteStatus& status) { status.enabled = false; });
    return;
  }
  link->thread = std::move(*thread);
  std::lock_guard lock(mutex_);
  threads_.push_back(std::move(link));
}

} // namespace vorma::app::remote_mcp
