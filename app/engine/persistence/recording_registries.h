// The small shared records of the recording control, kept in the application
// state, each behind its own lock:
//  - the post-stop registry: which meetings' post-stop work (or another job a
//    resume must wait for) is running, one token-stamped holder per meeting;
//  - the discard prompt registry: the one pending "Delete recording?" question
//    and the discards under way;
//  - the enrolment receipts a boot rescue parked for the front end;
//  - the microphone the user pinned for one live session;
//  - the time of the latest manual start request.
//
//   auto claim = registries.post_stop.claim_meeting_generation(id);
//   ... post-stop work ...
//   if (claim) registries.post_stop.release_post_stop_slot(id, *claim);
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/speaker/voice_refs/result.h"
#include "vorma-core/wake_signal.h"

namespace vorma::app::engine {

// The one-permit completion signal of one stop: the post-stop work signals it
// as its last visible act; the hooks and a discard wait for it. A signal given
// before anyone waits is kept for the next wait.
using MixDone = std::shared_ptr<WakeSignal>;
inline MixDone make_mix_done() { return std::make_shared<WakeSignal>(); }

class PostStopRegistry {
public:
  using Clock = std::chrono::steady_clock;

  // A fresh token when the meeting had no holder; nothing when it has one.
  std::optional<std::uint64_t> claim_meeting_generation(std::string_view meeting_id);
  // Removes the entry only when it still carries `token`; then wakes every waiter.
  void release_post_stop_slot(std::string_view meeting_id, std::uint64_t token);
  bool post_stop_in_flight(std::string_view meeting_id) const;
  // Waits while the meeting holds the slot, at most until `deadline`; true
  // when the slot is free.
  bool wait_until_free(std::string_view meeting_id, Clock::time_point deadline);

private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::map<std::string, std::uint64_t, std::less<>> entries_;
  std::uint64_t next_token_ = 0;
};

// What the crash rescue's enrolment of one meeting did, kept until the front
// end asks.
struct EnrolReceipt {
  std::string meeting_id;
  speaker::AutoEnrolResult outcome;
  bool operator==(const EnrolReceipt&) const = default;
};

// Receipts parked until the front end drains them; lost when the program ends.
class EnrolReceipts {
public:
  void park(EnrolReceipt receipt);
  std::vector<EnrolReceipt> drain();

private:
  std::mutex mutex_;
  std::vector<EnrolReceipt> parked_;
};

// The pending "Delete recording?" question of one stopped recording.
struct DiscardPrompt {
  std::string meeting_id;
  std::string card_key;
  MixDone mix_done;
  std::uint64_t generation = 0;
};

class DiscardPromptRegistry {
public:
  // Stores `prompt` and answers the one it replaced, if any.
  std::optional<DiscardPrompt> put(DiscardPrompt prompt);
  // The pending prompt when its meeting and generation both match; the slot empties.
  std::optional<DiscardPrompt> take_prompt(std::string_view meeting_id, std::uint64_t generation);
  // `take_prompt`, and a taken prompt's pair joins the discards in progress.
  std::optional<DiscardPrompt> take_prompt_for_discard(std::string_view meeting_id,
                                                       std::uint64_t generation);
  // The pending prompt of the meeting whatever its generation (a go-live withdraws it).
  std::optional<DiscardPrompt> take_prompt_for_meeting(std::string_view meeting_id);
  bool discard_in_progress(std::string_view meeting_id, std::uint64_t generation) const;
  // Removes every pair equal to (meeting, generation) from the discards in progress.
  void finish_discard(std::string_view meeting_id, std::uint64_t generation);

private:
  mutable std::mutex mutex_;
  std::optional<DiscardPrompt> pending_;
  std::vector<std::pair<std::string, std::uint64_t>> in_progress_;
};

// The microphone the user pinned from the recording page, valid only for the
// session generation and the capture instance it was made for.
class PinnedMicSlot {
public:
  struct Pin {
    std::optional<std::string> device; // none: follow automatically
    std::uint64_t generation = 0;
    std::uintptr_t capture_instance = 0;
  };
  void pin(Pin pin);
  // The pinned device when both the generation and the capture match.
  std::optional<std::string> pinned_mic_for(std::uint64_t generation,
                                            std::uintptr_t capture_instance) const;
  // Forgets the device; the generation and the capture stay.
  void clear_link_slot();
  Pin current() const;

private:
  mutable std::mutex mutex_;
  Pin pin_;
};

// The instant of the latest manual start or resume request.
class StartIntent {
public:
  using Clock = std::chrono::steady_clock;
  void note(Clock::time_point at = Clock::now());
  std::optional<Clock::time_point> latest() const;

private:
  mutable std::mutex mutex_;
  std::optional<Clock::time_point> latest_;
};

struct RecordingRegistries {
  PostStopRegistry post_stop;
  EnrolReceipts enrol_receipts;
  DiscardPromptRegistry discard_prompts;
  PinnedMicSlot pinned_mic;
  StartIntent start_intent;
};

} // namespace vorma::app::engine
