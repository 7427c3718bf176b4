// Whether a stopped recording is kept, thrown away or asked about. A call
// nobody else joined goes by itself; a recording with nothing in it, or with
// only the user's voice on a call, is offered for deletion; everything else
// stays. Any doubt (a failed check, a missing row, the user's own work on the
// meeting) keeps the recording.
//
//   auto disposition = decide_stop_disposition(app, *state->db, id, claimed, text_transcribed);
//   if (is_discard(disposition)) ...
#pragma once

#include <cstdint>
#include <string_view>

namespace vorma::app {
class AppHandle;
}
namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::engine {

enum class StopDisposition : std::uint8_t {
  MicOnly = 0,         // a call with only the user's voice: keep, then ask
  NothingCaptured = 1, // not a call and no line stored: keep, then ask
  Keep = 2,
  Delete = 3,         // a call nobody joined
  ClaimedDiscard = 4, // the user declined it on the recording-started card
};

// "MicOnly", "NothingCaptured", "Keep", "Delete", "ClaimedDiscard".
std::string_view stop_disposition_name(StopDisposition disposition);

// Delete and ClaimedDiscard.
bool is_discard(StopDisposition disposition);
// MicOnly and NothingCaptured.
bool asks_user(StopDisposition disposition);

// Below this much microphone speech a call counts as not joined.
inline constexpr double kJoinedCallMicSeconds = 10.0;

// Blocking (several reads). Without the application state the setting
// `deleteUnjoinedCalls` is not read and the content checks decide.
StopDisposition decide_stop_disposition(AppHandle& app, database::DbPool& db,
                                        std::string_view meeting_id, bool discard_claimed,
                                        bool text_transcribed);

} // namespace vorma::app::engine
