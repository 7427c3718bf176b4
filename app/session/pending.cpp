#include "app/session/pending.h"

#include <utility>

#include "app/meetings/meetings_lifecycle.h"
#include "vorma-core/log.h"

namespace vorma::app::session {

namespace {
constexpr std::string_view kTarget = "vorma_app::pending_start";
} // namespace

const std::string& pending_start_meeting_id(const PendingStart& start) {
  if (const auto* recording = std::get_if<PendingRecording>(&start))
    return recording->request.meeting_id;
  return std::get<PendingResume>(start).meeting_id;
}

std::optional<std::uint64_t> PendingSlot::set_pending_start(PendingStart start) {
  std::lock_guard lock(mutex_);
  if (held_) return std::nullopt;
  held_ = std::move(start);
  return generation_.fetch_add(1) + 1;
}

bool PendingSlot::has_pending_start() const {
  std::lock_guard lock(mutex_);
  return held_.has_value();
}

std::optional<std::uint64_t> PendingSlot::pending_generation() const {
  std::lock_guard lock(mutex_);
  if (!held_) return std::nullopt;
  return generation_.load();
}

std::optional<std::string> PendingSlot::pending_meeting_id() const {
  std::lock_guard lock(mutex_);
  if (!held_) return std::nullopt;
  return pending_start_meeting_id(*held_);
}

std::optional<TakenPending> PendingSlot::take_pending_start() {
  std::lock_guard lock(mutex_);
  if (!held_) return std::nullopt;
  TakenPending taken{std::move(*held_), generation_.load()};
  held_.reset();
  return taken;
}

std::optional<TakenPending> PendingSlot::take_pending_for_start() {
  std::lock_guard lock(mutex_);
  if (!held_) return std::nullopt;
  if (const auto* resume = std::get_if<PendingResume>(&*held_); resume && resume->keep_armed)
    return std::nullopt;
  TakenPending taken{std::move(*held_), generation_.load()};
  held_.reset();
  return taken;
}

std::optional<PendingStart> PendingSlot::take_pending_if_matches(std::string_view meeting_id,
                                                                 std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (!held_) return std::nullopt;
  const auto* recording = std::get_if<PendingRecording>(&*held_);
  if (recording == nullptr) return std::nullopt;
  if (recording->provenance.kind != kProvenanceCallDetection) return std::nullopt;
  if (recording->request.meeting_id != meeting_id) return std::nullopt;
  if (generation_.load() != generation) return std::nullopt;
  PendingStart taken = std::move(*held_);
  held_.reset();
  return taken;
}

std::optional<PendingStart> PendingSlot::take_pending_if_generation(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (!held_ || generation_.load() != generation) return std::nullopt;
  PendingStart taken = std::move(*held_);
  held_.reset();
  return taken;
}

std::optional<TakenPending>
PendingSlot::update_pending_recording(const std::function<bool(PendingRecording&)>& work) {
  std::lock_guard lock(mutex_);
  if (!held_) return std::nullopt;
  auto* recording = std::get_if<PendingRecording>(&*held_);
  if (recording == nullptr || !work(*recording)) return std::nullopt;
  TakenPending taken{std::move(*held_), generation_.load()};
  held_.reset();
  return taken;
}

std::optional<std::string> cancel_parked_start(PendingSlot& slot, database::DbPool& db) {
  auto taken = slot.take_pending_for_start();
  if (!taken) return std::nullopt;
  std::string meeting_id = pending_start_meeting_id(taken->start);
  // Only a recording start created its meeting row; a resume's meeting existed before.
  if (std::holds_alternative<PendingRecording>(taken->start)) {
    if (auto reaped = meetings::reap_starting_meeting(db, meeting_id); !reaped)
      log::warn(kTarget, "{}", reaped.error().message);
  }
  log::info(kTarget, "Cancelling parked start; meeting {}", meeting_id);
  return meeting_id;
}

} // namespace vorma::app::session
