// The remote-access state that the service, its commands and the relay link
// share: the status record, the current connection's up queue, the running
// link's cancellation, whether a link code is wanted, and the application's
// hooks once attached. Each value has its own lock, held only to read or
// change that value: never across a wait, a publication or a settings change.
//
//   shared->update_status([](RemoteStatus& status) { status.connected = true; });  // published
//   if (!shared->send_up(up::CodeRequest{})) start_link();
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "app/remote_mcp/remote_status.h"
#include "app/remote_mcp/up_sink.h"

namespace vorma::app::remote_mcp {

// How the service reaches the application, given once at attach.
struct RemoteHooks {
  // Sends a status snapshot to the windows; failures are the hook's own.
  std::function<void(const RemoteStatus&)> publish;
  // Records whether remote access is in use (the settings key `remoteAccess`).
  std::function<void(bool in_use)> on_remote_access;
};

class RemoteShared {
public:
  explicit RemoteShared(RemoteStatus initial) : status_(std::move(initial)) {}

  // Stores the hooks; a later call keeps the first ones. Until then changes
  // are not announced.
  void attach(RemoteHooks hooks);

  RemoteStatus status() const;
  // Changes the record under its lock, then publishes the snapshot.
  void update_status(const std::function<void(RemoteStatus&)>& change);
  void publish(const RemoteStatus& snapshot) const;

  // The up queue of the connected link, or none while it is not connected.
  void set_up_sender(std::shared_ptr<UpSink> sender);
  // Empties the slot only when it still holds `sender`.
  void clear_up_sender(const UpSink* sender);
  // Queues the message on the connected link; false when there is none or
  // it has gone.
  bool send_up(Up message) const;

  bool code_wanted() const;
  void set_code_wanted(bool wanted);

  // Fills the empty task slot with a new link's cancellation and answers its
  // token; none when a link is running already.
  std::optional<std::stop_token> claim_task_slot();
  // Whether `link` is the running link's token (a stopped link's late status
  // changes must not touch the next one's record).
  bool is_current(const std::stop_token& link) const;
  // Cancels the running link, if any, and empties the slot.
  void stop_task();

  // Keeps `remoteAccess` in step with the linked apps and stops the link
  // when nothing is linked, no code is shown and none is wanted.
  void stop_if_idle();
  // Clears the link code if it is still `code`, publishes, and runs the idle
  // check when it cleared it.
  void expire_link_code(const std::string& code);

private:
  void remote_access(bool in_use) const;

  mutable std::mutex hooks_mutex_;
  std::optional<RemoteHooks> hooks_;
  mutable std::mutex status_mutex_;
  RemoteStatus status_;
  mutable std::mutex up_mutex_;
  std::shared_ptr<UpSink> up_sender_;
  mutable std::mutex flags_mutex_;
  bool code_wanted_ = false;
  mutable std::mutex task_mutex_;
  std::optional<std::stop_source> task_;
};

} // namespace vorma::app::remote_mcp
