// Listen sessions: another part of the program (the assistant's question
// microphone) borrows dictation's microphone, stream and corrections for a
// stretch of speech. `request_listen_session` queues the requester and posts
// a Listen command; the driver runs it with `run_listen_session`, which
// reports through the command's channels only.
//
//   auto accepted = request_listen_session(app, std::move(listen), std::move(waiter));
//   if (!accepted) show(accepted.error().message);   // the texts below, exactly
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dictation/driver_context.h"

namespace vorma::app::dictation {

inline constexpr std::string_view kListenDictating = "vorma is dictating right now.";
inline constexpr std::string_view kListenMeeting = "A meeting is using the microphone.";
inline constexpr std::string_view kListenNotReady = "vorma is not ready to listen yet.";
inline constexpr std::string_view kListenCatchingUp =
    "vorma is still catching up. Try again in a moment.";
inline constexpr std::string_view kListenNoMic = "The microphone is not available.";

inline constexpr auto kListenCeiling = std::chrono::seconds(360);

// Accepted (the value: whether it waits behind another session) or refused
// with a text for the user. A refusal releases the waiter and the command.
Result<bool> request_listen_session(AppHandle& app, std::unique_ptr<ListenCommand> command,
                                    ListenWaiterPtr waiter);

// The seam the assistant side reaches listen sessions through, registered on
// the application handle at start-up.
struct ListenSessionRequester {
  std::function<Result<bool>(AppHandle&, std::unique_ptr<ListenCommand>, ListenWaiterPtr)> request =
      request_listen_session;
};

// The microphone as a listen session sees it.
class ListenMic {
public:
  virtual ~ListenMic() = default;
  // Appends the 16 kHz samples captured so far.
  virtual void drain(std::vector<float>& out) = 0;
  // The device stream ended since the last ask.
  virtual bool stream_ended() = 0;
  // Closes the stream and opens the device again; whether it reopened.
  virtual bool reopen() = 0;
  // The last samples, the partial chunk included.
  virtual void drain_final(std::vector<float>& out) = 0;
};

// Opens listen microphones; registered on the handle (tests register a fake),
// else the light capture of the sound server.
class ListenMicOpener {
public:
  virtual ~ListenMicOpener() = default;
  virtual Result<std::unique_ptr<ListenMic>> open(AppHandle& app,
                                                  const std::optional<std::string>& device);
};

// Runs one listen session on the driver thread.
void run_listen_session(DriverContext& context, ListenCommand command);

} // namespace vorma::app::dictation
