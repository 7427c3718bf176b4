// One running program per data folder. The first launch takes an exclusive
// lock on "vorma.lock" in the data folder and answers later launches on a
// private socket; a later launch hands its command line over to it and ends
// before it opens the library, touches the logs or shows anything. The system
// drops the lock with its holder, so a crashed or killed instance never blocks
// the next start, and only the lock's holder replaces the socket it left.
//
//   auto claim = claim_launch(instance_location(data_dir), {argv, cwd});
//   if (!claim) exit_failing(claim.error().message);       // the running one did not answer
//   if (auto* handed = std::get_if<HandedOver>(&*claim)) exit_handed_over(*handed);
//   auto& first = std::get<FirstInstance>(*claim);          // run, holding first.lock
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <variant>

#include "app/instance/hand_over_wire.h"
#include "platform/ipc/file_lock.h"
#include "vorma-core/clock.h"
#include "vorma-core/error.h"

namespace vorma::app::instance {

// Where the instance of one data folder keeps its lock and its socket.
struct InstanceLocation {
  std::filesystem::path lock_file;
  // Under the user's private runtime folder; an error when there is none.
  Result<std::filesystem::path> socket;
};

// "<data_dir>/vorma.lock" and "<runtime>/vorma/vorma-instance-<hash of data_dir>".
InstanceLocation instance_location(const std::filesystem::path& data_dir);

// This launch runs the program; it holds the lock for as long as it runs.
struct FirstInstance {
  ipc::FileLock lock;
};
// Another launch runs the program and has taken this one over.
struct HandedOver {
  HandOverReply reply;
};
// The lock could not be taken at all (an unwritable folder, a file system
// without locks): this launch runs without the guard.
struct Unguarded {
  std::string reason;
};
using LaunchClaim = std::variant<FirstInstance, HandedOver, Unguarded>;

struct HandOverOptions {
  // A running instance binds its socket just after taking the lock, and an
  // ending one lets the lock go just after its socket stops: between the two,
  // the lock and the socket are tried again this often, this many times.
  int attempts = 100;
  std::chrono::milliseconds pause{50};
  Sleeper* sleeper = &real_sleeper();
  // How long the running instance may take to answer once connected.
  std::chrono::milliseconds reply_limit{10'000};
  // A holder that answers it is ending is asked again after each pause, this
  // many times, until it lets the lock go: its exit may wait out background
  // work for ten seconds and the engine's shutdown after that.
  int exiting_attempts = 1200;
};

// Takes the lock, or hands `launch` over to its holder; a holder that is
// ending is waited for, and the lock taken once it lets go. The error says why
// a running instance could not be reached; this launch must then end, as the
// library is in use.
Result<LaunchClaim> claim_launch(const InstanceLocation& location, const SecondLaunch& launch,
                                 const HandOverOptions& options = {});

} // namespace vorma::app::instance
