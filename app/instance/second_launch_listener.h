// The running instance's side of a later launch: its socket, bound as soon as
// the lock is held so that a later launch can connect while this one still
// starts, and the thread "second-launch" that answers each such launch once
// the program can act on it. Peers of another user are closed unanswered.
//
//   VORMA_ASSIGN_OR_RETURN(auto listener, SecondLaunchListener::bind(first.lock, socket));
//   ...
//   VORMA_TRY(listener->serve([&](const SecondLaunch& launch) { raise(); return reply; }));
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "app/instance/hand_over_wire.h"
#include "platform/ipc/file_lock.h"
#include "vorma-core/error.h"

namespace vorma::app::instance {

class SecondLaunchListener {
public:
  // Called on the listener's thread for each later launch; what it returns is
  // sent back to that launch.
  using Handler = std::function<HandOverReply(const SecondLaunch&)>;

  // Binds `socket` (0600), first removing a socket file a previous holder of
  // `lock` left there; holding the lock is what makes that removal safe.
  static Result<std::unique_ptr<SecondLaunchListener>> bind(const ipc::FileLock& lock,
                                                            const std::filesystem::path& socket);

  // Starts answering; launches that connected before wait until now. Once only.
  Status serve(Handler handler);

  // Stops answering, joins the thread and removes the socket.
  ~SecondLaunchListener();
  SecondLaunchListener(const SecondLaunchListener&) = delete;
  SecondLaunchListener& operator=(const SecondLaunchListener&) = delete;

  struct Impl;

private:
  explicit SecondLaunchListener(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

} // namespace vorma::app::instance
