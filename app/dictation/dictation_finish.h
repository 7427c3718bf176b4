// The second half of a dictation, once listening has ended with text to keep:
// the last corrections, the clean-up, the replacements, the delivery through
// the clipboard and the paste, the stored row, the "committed" event with its
// timing line, the user's clipboard put back and the panel put away.
//
//   finish_dictation(host, {.end = end, .recognizer = *recognizer, ...});
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dictation/dictation_target.h"
#include "app/dictation/internal/session_host.h"
#include "app/dictation/stream_worker.h"

namespace vorma::app::dictation {

// How the listening of a dictation ended.
struct SessionEnd {
  enum class Kind : std::uint8_t {
    Finish,         // stop, or a silent microphone: delivered to `target`
    Ended,          // the driver's channel or the worker's went: stored, left on the clipboard
    DiscardNow,     // Escape with few words
    DiscardPending, // an undoable discard ran out or was confirmed
  };
  Kind kind = Kind::Finish;
  std::optional<DictationTarget> target; // Finish only
};

// The phases of the delivery, each "<name> <ms since the previous>ms".
class PhaseTimer {
public:
  explicit PhaseTimer(SessionClock& clock) : clock_(clock), start_(clock.now()), last_(start_) {}
  void mark(std::string_view phase);
  // "[dictation][timing] commit +Nms (cleanup Ams, clipboard Bms, ...)".
  std::string timing_line() const;

private:
  SessionClock& clock_;
  Clock::time_point start_;
  Clock::time_point last_;
  std::vector<std::string> phases_;
};

struct FinishInputs {
  SessionEnd end;
  DictationRecognizer& recognizer;
  channel::Receiver<RegionResult>& results;
  Clock::duration active_duration{};
  std::uint64_t epoch = 0;
  std::optional<DictationVariant> variant_choice{};
  std::optional<DictationDestination> destination_choice{};
  std::shared_ptr<const settings::Settings> settings;
};

// Runs the finishing of a `Finish` or `Ended` dictation to its end.
void finish_dictation(internal::SessionHost& host, FinishInputs& in);

} // namespace vorma::app::dictation
