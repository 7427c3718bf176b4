/*
 * Keeps the recording control's shared records consistent between threads by doing each check and
 * its change under one hold of the owning object's mutex. Results leave by value, so callers work
 * on them with no lock held. Post-stop work claims a meeting's slot, keeps the token and hands it
 * back on release, which wakes the threads waiting for a slot. A discard prompt is put, then taken
 * at most once, and a take for discard stays listed until it is finished.
 */
#include "app/engine/persistence/recording_registries.h"

#include <algorithm>

namespace vorma::app::engine {

std::optional<std::uint64_t>
PostStopRegistry::claim_meeting_generation(std::string_view meeting_id) {
  std::lock_guard lock(mutex_);
  if (entries_.contains(meeting_id)) return std::nullopt;
  // One counter serves every meeting. The first token is 0, so callers must test the optional, not
  // the number. If a claim got 0, was released and the meeting was claimed again with 1, a late
  // release with 0 changes nothing.
  const std::uint64_t token = next_token_++;
  entries_.emplace(std::string(meeting_id), token);
  return token;
}

void PostStopRegistry::release_post_stop_slot(std::string_view meeting_id, std::uint64_t token) {
  {
    std::lock_guard lock(mutex_);
    const auto entry = entries_.find(meeting_id);
    // A token of an older claim leaves the newer holder in place.
    if (entry == entries_.end() || entry->second != token) return;
    entries_.erase(entry);
  }
  // Waiters for different meetings share this condition variable, so waking just one could pick a
  // thread whose meeting is still held.
  released_.notify_all();
}

bool PostStopRegistry::post_stop_in_flight(std::string_view meeting_id) const {
  std::lock_guard lock(mutex_);
  return entries_.contains(meeting_id);
}

bool PostStopRegistry::wait_until_free(std::string_view meeting_id, Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // True reserves nothing: another thread may claim the slot first, so a caller that needs it must
  // claim and be ready to wait again.
  return released_.wait_until(lock, deadline, [&] { return !entries_.contains(meeting_id); });
}

void EnrolReceipts::park(EnrolReceipt receipt) {
  std::lock_guard lock(mutex_);
  parked_.push_back(std::move(receipt));
}

std::vector<EnrolReceipt> EnrolReceipts::drain() {
  std::lock_guard lock(mutex_);
  return std::exchange(parked_, {});
}

std::optional<DiscardPrompt> DiscardPromptRegistry::put(DiscardPrompt prompt) {
  std::lock_guard lock(mutex_);
  auto earlier = std::exchange(pending_, std::move(prompt));
  return earlier;
}

std::optional<DiscardPrompt> DiscardPromptRegistry::take_prompt(std::string_view meeting_id,
                                                                std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (!pending_ || pending_->meeting_id != meeting_id || pending_->generation != generation)
    return std::nullopt;
  // Moving out of the optional would leave it engaged with an emptied prompt; the exchange really
  // clears it.
  return std::exchange(pending_, std::nullopt);
}

std::optional<DiscardPrompt>
DiscardPromptRegistry::take_prompt_for_discard(std::string_view meeting_id,
                                               std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (!pending_ || pending_->meeting_id != meeting_id || pending_->generation != generation)
    return std::nullopt;
  // Listed under the same lock as the take, so no thread sees the prompt gone and its discard not
  // yet in progress.
  in_progress_.emplace_back(std::string(meeting_id), generation);
  return std::exchange(pending_, std::nullopt);
}

std::optional<DiscardPrompt>
DiscardPromptRegistry::take_prompt_for_meeting(std::string_view meeting_id) {
  std::lock_guard lock(mutex_);
  if (!pending_ || pending_->meeting_id != meeting_id) return std::nullopt;
  return std::exchange(pending_, std::nullopt);
}

bool DiscardPromptRegistry::discard_in_progress(std::string_view meeting_id,
                                                std::uint64_t generation) const {
  std::lock_guard lock(mutex_);
  return std::ranges::any_of(in_progress_, [&](const auto& pair) {
    return pair.first == meeting_id && pair.second == generation;
  });
}

// Must follow each successful take_prompt_for_discard, or the pair counts as in progress for the
// registry's lifetime.
void DiscardPromptRegistry::finish_discard(std::string_view meeting_id, std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  std::erase_if(in_progress_, [&](const auto& pair) {
    return pair.first == meeting_id && pair.second == generation;
  });
}

void PinnedMicSlot::pin(Pin pin) {
  std::lock_guard lock(mutex_);
  pin_ = std::move(pin);
}

std::optional<std::string> PinnedMicSlot::pinned_mic_for(std::uint64_t generation,
                                                         std::uintptr_t capture_instance) const {
  std::lock_guard lock(mutex_);
  if (pin_.generation != generation || pin_.capture_instance != capture_instance)
    return std::nullopt;
  // May itself be empty, so a caller can't tell a pin that follows automatically from a mismatch.
  return pin_.device;
}

void PinnedMicSlot::clear_link_slot() {
  std::lock_guard lock(mutex_);
  pin_.device.reset();
}

PinnedMicSlot::Pin PinnedMicSlot::current() const {
  std::lock_guard lock(mutex_);
  return pin_;
}

void StartIntent::note(Clock::time_point at) {
  std::lock_guard lock(mutex_);
  // The last call wins, even with an earlier time than the stored one.
  latest_ = at;
}

std::optional<StartIntent::Clock::time_point> StartIntent::latest() const {
  std::lock_guard lock(mutex_);
  return latest_;
}

} // namespace vorma::app::engine
