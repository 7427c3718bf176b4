/*
 * Decides whether a launch runs the program or passes its command line to the one already running.
 * The lock alone settles who runs; the socket only carries the request and its reply. Each round
 * of claim_launch therefore tries the lock first and connects only when another launch holds it,
 * so a holder that goes away between rounds is replaced by this launch.
 */
#include "app/instance/single_instance.h"

#include <optional>
#include <utility>

#include "platform/ipc/local_socket.h"

namespace vorma::app::instance {

namespace {
constexpr std::string_view kLockFileName = "vorma.lock";
constexpr std::string_view kSocketPrefix = "vorma-instance-";

// Sends one line and reads one back. The limit is set before sending, so a holder that accepts but
// stays silent ends in an error, not an endless wait.
Result<HandOverReply> exchange(OwnedFd socket, const SecondLaunch& launch,
                               std::chrono::milliseconds limit) {
  VORMA_TRY(limit_socket_waits(socket.get(), limit));
  VORMA_TRY(send_line(socket.get(), write_second_launch(launch)));
  VORMA_ASSIGN_OR_RETURN(std::string line, receive_line(socket.get()));
  return read_hand_over_reply(line);
}
} // namespace

InstanceLocation instance_location(const std::filesystem::path& data_dir) {
  return {data_dir / kLockFileName,
          ipc::private_socket_path(ipc::folder_socket_name(kSocketPrefix, data_dir))};
}

Result<LaunchClaim> claim_launch(const InstanceLocation& location, const SecondLaunch& launch,
                                 const HandOverOptions& options) {
  int exiting_answers = 0;
  for (int attempt = 1;; ++attempt) {
    auto lock = ipc::FileLock::try_take(location.lock_file);
    // An error means locking itself failed; an empty value means somebody else holds the lock.
    if (!lock) return LaunchClaim(Unguarded{lock.error().message});
    if (*lock) return LaunchClaim(FirstInstance{std::move(**lock)});

    if (!location.socket)
      return fail("vorma is already running but cannot be reached: {}",
                  location.socket.error().message);
    auto connected = ipc::connect_local_socket(*location.socket);
    if (!connected)
      return fail("vorma is already running but cannot be reached: {}", connected.error().message);
    if (*connected) {
      auto reply = exchange(std::move(**connected), launch, options.reply_limit);
      if (!reply) {
        // A holder that ended while it was being asked has let the lock go.
        options.sleeper->sleep_for(options.pause);
        auto taken = ipc::FileLock::try_take(location.lock_file);
        if (taken && *taken) return LaunchClaim(FirstInstance{std::move(**taken)});
        return fail("vorma is already running but did not answer: {}", reply.error().message);
      }
      if (!reply->exiting) return LaunchClaim(HandedOver{std::move(*reply)});
      // Handing over to a process that is ending would leave no program.
      if (++exiting_answers >= options.exiting_attempts)
        return fail("vorma is closing and did not finish in time; try again in a moment");
      // The loop's increment makes this 1, so the gap between the holder's socket and its lock
      // gets the full number of attempts again. exiting_answers is not reset, which keeps the loop
      // finite.
      attempt = 0;
      options.sleeper->sleep_for(options.pause);
      continue;
    }
    if (attempt >= options.attempts)
      return fail("vorma is already running but does not listen at {}", location.socket->string());
    options.sleeper->sleep_for(options.pause);
  }
}

} // namespace vorma::app::instance
