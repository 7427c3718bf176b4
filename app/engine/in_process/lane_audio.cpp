/*
 * Offers each captured block to its lane's worker over a bounded channel, remembers when each lane
 * was muted, and copies microphone blocks to dictation while a hold is active. A mute is asked
 * about by capture time, so changes are kept as histories rather than as one current flag. All
 * state sits in one shared State that hold guards also own, so a guard can be released after the
 * LaneAudio is gone. Mutes, hold and tap have separate mutexes, taken one after another and never
 * nested. A generation number ties a guard to its hold and tap.
 */
#include "app/engine/in_process/lane_audio.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <iterator>
#include <string_view>

#include "vorma-core/channel.h"
#include "vorma-core/log.h"
#include "vorma-engine/workers/lane_message.h"

namespace vorma::app::engine {
namespace {

constexpr std::string_view kTarget = "vorma_app::engine::in_process";
constexpr std::string_view kTapTarget = "vorma_app::engine::in_process::tap_slot";
constexpr std::string_view kMuteTarget = "vorma_app::engine::in_process::mic_mute";

// Room of the dictation tap: about 10 s of 10 ms blocks.
constexpr std::size_t kTapCapacity = 1024;
// One drop warning per this many drops, from the first one on.
constexpr std::uint64_t kDropWarnEvery = 100;

using TapSender = channel::Sender<std::vector<float>>;

std::size_t index_of(Lane lane) { return lane == Lane::Mic ? 0 : 1; }
std::string_view log_label(Lane lane) { return lane == Lane::Mic ? "Microphone" : "System"; }
std::string_view event_source(Lane lane) { return lane == Lane::Mic ? "microphone" : "system"; }

// Two independent causes of a mute. The history stores their OR, so ending one while the other
// lasts adds no entry.
struct MuteRecord {
  std::mutex mutex;
  bool muted = false; // the user's mute
  bool grace = false;
  FlagHistory history; // muted or grace
};

struct HoldRecord {
  std::mutex mutex;
  bool held = false;
  std::uint64_t generation = 0;
  FlagHistory history;
};

struct TapSlot {
  std::mutex mutex;
  std::uint64_t generation = 0; // of the hold that installed `sender`
  std::optional<TapSender> sender;
};

} // namespace

// Callers pass times that do not go backwards, because at() runs a binary search over the entries.
// A first false is stored too, since there is no earlier entry to compare with.
void FlagHistory::record(std::uint64_t at, bool value) {
  if (!entries.empty() && entries.back().second == value) return;
  entries.emplace_back(at, value);
}

std::optional<bool> FlagHistory::at(std::uint64_t at) const {
  // Finds the first entry strictly later than the time asked for, so the one before it is in
  // force. With entries at 100 and 200, asking for 200 gives the end iterator and so the entry at
  // 200 itself.
  const auto after =
      std::upper_bound(entries.begin(), entries.end(), at,
                       [](std::uint64_t time, const std::pair<std::uint64_t, bool>& entry) {
                         return time < entry.first;
                       });
  if (after == entries.begin()) return std::nullopt;
  return std::prev(after)->second;
}

struct LaneAudio::State {
  std::shared_ptr<PipelineSlot> pipeline;
  std::shared_ptr<metrics::SessionMetrics> metrics;
  MonotonicTicks now;
  EngineEventSink emit;

  std::array<MuteRecord, 2> mutes;
  HoldRecord hold; // the microphone's
  TapSlot tap;
  // Not reset with the session, so a guard left from an earlier session cannot match a newer hold.
  std::atomic<std::uint64_t> next_hold_generation{0};
  std::atomic<std::uint64_t> tap_drops{0};

  MuteRecord& mute(Lane lane) { return mutes[index_of(lane)]; }

  // Call with no mute or hold mutex held: both are locked here, and std::mutex is not recursive.
  // The pipeline slot is locked just for the check and released before the sink runs. Grace is
  // left out of the reported value.
  void emit_mute_changed(Lane lane) {
    {
      auto slot = pipeline->lock();
      if (!*slot) {
        log::warn(kMuteTarget, "mute echo: workers not ready, dropping MuteChanged emit");
        return;
      }
    }
    bool muted = false;
    {
      MuteRecord& record = mute(lane);
      std::lock_guard lock(record.mutex);
      muted = record.muted;
    }
    // A user's unmute during a muted hold is therefore still announced as muted.
    if (lane == Lane::Mic && !muted) {
      std::lock_guard lock(hold.mutex);
      muted = hold.held;
    }
    if (emit) emit(vorma::engine::MuteChanged{std::string(event_source(lane)), muted});
  }

  class HoldGuard;
};

// Ends one dictation hold; a newer hold has replaced both the tap and the
// hold's generation, so an older guard then changes nothing.
class LaneAudio::State::HoldGuard final : public DictationHoldGuard {
public:
  HoldGuard(std::shared_ptr<State> state, std::uint64_t generation, bool held_muted)
      : state_(std::move(state)), generation_(generation), held_muted_(held_muted) {}
  ~HoldGuard() override;

private:
  std::shared_ptr<State> state_;
  std::uint64_t generation_;
  bool held_muted_;
};

LaneAudio::State::HoldGuard::~HoldGuard() {
  std::optional<TapSender> dropped;
  {
    // The sender is moved out under the lock and destroyed after it, so closing the channel does
    // not hold up the capture thread on this mutex.
    std::lock_guard lock(state_->tap.mutex);
    if (state_->tap.sender && state_->tap.generation == generation_)
      dropped = std::exchange(state_->tap.sender, std::nullopt);
  }
  dropped.reset(); // the dictation side's receiver sees the end
  if (!held_muted_) return;
  {
    HoldRecord& hold = state_->hold;
    std::lock_guard lock(hold.mutex);
    // False after a session reset or under a newer hold. The event below still goes out and
    // carries the current state, for example true while a newer hold lasts.
    if (hold.held && hold.generation == generation_) {
      hold.held = false;
      hold.history.record(state_->now(), false);
    }
  }
  log::info(kTarget, "InProcessEngine: dictation hold on the microphone released");
  state_->emit_mute_changed(Lane::Mic);
}

LaneAudio::LaneAudio(std::shared_ptr<PipelineSlot> pipeline,
                     std::shared_ptr<metrics::SessionMetrics> metrics, MonotonicTicks now,
                     EngineEventSink emit)
    : state_(std::make_shared<State>()) {
  state_->pipeline = std::move(pipeline);
  state_->metrics = std::move(metrics);
  state_->now = std::move(now);
  state_->emit = std::move(emit);
}

Status LaneAudio::push_lane_audio(Lane lane, std::span<const float> samples,
                                  std::uint64_t frame_time) {
  // Stays locked to the end, since sender is a reference into the worker set in this slot.
  auto slot = state_->pipeline->lock();
  if (!*slot) return {};
  const auto& sender =
      lane == Lane::Mic ? (*slot)->workers.mic.sender : (*slot)->workers.sys.sender;
  const metrics::Stage stage =
      lane == Lane::Mic ? metrics::Stage::MicWorker : metrics::Stage::SysWorker;
  vorma::engine::LaneMessage message{
      vorma::engine::AudioBlock{std::vector<float>(samples.begin(), samples.end()), frame_time},
      std::chrono::steady_clock::now()};
  switch (sender.offer(std::move(message))) {
  case channel::Offer::Accepted: state_->metrics->record_depth(stage, sender.len()); break;
  case channel::Offer::Full: {
    // The total includes this block, so totals of 1, 101 and 201 give a remainder of 0 and log.
    const std::uint64_t total = state_->metrics->record_drop(stage);
    if ((total - 1) % kDropWarnEvery == 0)
      log::warn(kTarget, "InProcessEngine: worker channel full ({}) — dropped {} chunks total",
                log_label(lane), total);
    break;
  }
  case channel::Offer::Disconnected:
    log::error(kTarget, "InProcessEngine: worker thread exited, audio dropped");
    break;
  }
  // Capture never learns of a lost block: the recording goes on regardless.
  return {};
}

bool LaneAudio::is_lane_muted(Lane lane, std::uint64_t frame_time) const {
  {
    MuteRecord& record = state_->mute(lane);
    std::lock_guard lock(record.mutex);
    if (record.history.at(frame_time).value_or(false)) return true;
  }
  if (lane != Lane::Mic) return false;
  std::lock_guard lock(state_->hold.mutex);
  return state_->hold.history.at(frame_time).value_or(false);
}

void LaneAudio::dictation_tap_loop(std::span<const float> samples) {
  TapSlot& tap = state_->tap;
  // Held through the offer, so a release or a new hold cannot take the sender away in the middle
  // of it.
  std::lock_guard lock(tap.mutex);
  if (!tap.sender) return;
  std::vector<float> copy(samples.begin(), samples.end());
  if (tap.sender->offer(std::move(copy)) != channel::Offer::Full) return; // gone: silent
  // Counted across holds: if an earlier hold dropped 3 blocks, the next warning comes at 101 in
  // total.
  const std::uint64_t total = state_->tap_drops.fetch_add(1) + 1;
  if ((total - 1) % kDropWarnEvery == 0)
    log::warn(kTapTarget, "dictation mic tap full, dropped {} chunks total", total);
}

void LaneAudio::set_source_muted(Lane lane, bool muted) {
  {
    MuteRecord& record = state_->mute(lane);
    // The clock is read under the lock, so a concurrent grace change cannot append an earlier time
    // after a later one.
    std::lock_guard lock(record.mutex);
    record.muted = muted;
    record.history.record(state_->now(), record.muted || record.grace);
  }
  log::info(kTarget, "InProcessEngine: {} {}", log_label(lane), muted ? "muted" : "unmuted");
  state_->emit_mute_changed(lane);
}

void LaneAudio::set_grace(bool active) {
  for (Lane lane : {Lane::Mic, Lane::System}) {
    MuteRecord& record = state_->mute(lane);
    std::lock_guard lock(record.mutex);
    record.grace = active;
    record.history.record(state_->now(), record.grace || record.muted);
  }
  log::info(kTarget, "InProcessEngine: grace {}", active ? "muted" : "lifted");
}

// Leaves the tap installed, so a dictation under way keeps receiving blocks while its microphone
// mute is gone.
void LaneAudio::reset_for_session() {
  for (MuteRecord& record : state_->mutes) {
    std::lock_guard lock(record.mutex);
    record.muted = false;
    record.grace = false;
    record.history.entries.clear();
  }
  std::lock_guard lock(state_->hold.mutex);
  state_->hold.held = false;
  state_->hold.history.entries.clear();
}

// The mute is recorded before the tap is installed. An unmuted hold replaces the tap but not the
// hold's generation, so an older muted hold still ends by its own guard.
DictationHold LaneAudio::hold_mic_for_dictation(bool hold_muted) {
  const std::uint64_t generation = state_->next_hold_generation.fetch_add(1);
  if (hold_muted) {
    HoldRecord& hold = state_->hold;
    std::lock_guard lock(hold.mutex);
    hold.held = true;
    hold.generation = generation;
    hold.history.record(state_->now(), true);
  }
  auto [sender, receiver] = channel::make_bounded<std::vector<float>>(kTapCapacity);
  std::optional<TapSender> replaced;
  {
    std::lock_guard lock(state_->tap.mutex);
    replaced = std::exchange(state_->tap.sender, std::move(sender));
    state_->tap.generation = generation;
  }
  replaced.reset(); // an older hold's receiver sees the end
  if (hold_muted) {
    log::info(kTarget, "InProcessEngine: microphone held muted for dictation");
    state_->emit_mute_changed(Lane::Mic);
  }
  return DictationHold{std::move(receiver),
                       std::make_unique<State::HoldGuard>(state_, generation, hold_muted)};
}

bool LaneAudio::has_dictation_tap() const {
  std::lock_guard lock(state_->tap.mutex);
  return state_->tap.sender.has_value();
}

void LaneAudio::remove_dictation_tap() {
  // Declared before the lock, so it is destroyed after the lock is released.
  std::optional<TapSender> dropped;
  std::lock_guard lock(state_->tap.mutex);
  dropped = std::exchange(state_->tap.sender, std::nullopt);
}

void LaneAudio::emit_mute_changed(Lane lane) { state_->emit_mute_changed(lane); }

} // namespace vorma::app::engine
