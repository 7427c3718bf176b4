// A dictation session under test: a host that records what the session hands
// over (events with their epochs, panel steps, deliveries, rows, chimes) on a
// clock that only moves when the session sleeps, a recogniser that turns each
// non-silent block into one word, and the driver's channels the test fills.
//
//   SessionRig rig;
//   rig.at(50ms, [&] { rig.speak(5); });
//   rig.at(400ms, [&] { rig.command(std::make_unique<StopDictation>()); });
//   rig.run();
//   EXPECT_EQ(rig.host.rows.size(), 1u);
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/dictation/internal/session_run.h"

namespace vorma::app::dictation::testing {

using namespace std::chrono_literals;

// Runs one session against scripted input on virtual time. The session sleeps through the host,
// which moves the time on and calls the rig's tick(); tick() runs the steps that have come due,
// and those steps queue audio blocks, commands or changes to the host's fields. Blocks go through
// the scripted source to the recogniser, and its words come back as Partial events that the host
// records. Events are kept under a mutex because a worker can emit them while the session's thread
// runs, whereas the host's other records are plain fields, best read after run() returns.
struct RecordedEvent {
  DictationEvent event;
  std::optional<std::uint64_t> epoch; // none: emitted without the check
  bool delivered = true;              // passed the generation check
};

// One word per block that is not silence.
class WordRecognizer final : public DictationRecognizer {
public:
  // What the recogniser saw, kept after the session dropped it.
  struct Seen {
    int pushes = 0, flushes = 0;
  };
  explicit WordRecognizer(Seen* seen = nullptr) : seen_(seen) {}
  // The session owns the recogniser, so the counts are copied out as it dies. The Seen must
  // outlive it, and with several recognisers on one Seen the last to be destroyed wins.
  ~WordRecognizer() override {
    if (seen_) *seen_ = {pushes, flushes};
  }
  // Returns the whole live text, not just the new word: two voiced blocks give "w1" and then "w1
  // w2". Silence counts as a push but returns nothing. Numbering goes on after a flush, so the
  // next word is then "w3".
  std::optional<std::string> push(std::span<const float> samples) override {
    std::lock_guard lock(mutex);
    ++pushes;
    bool sound = false;
    for (float s : samples)
      sound = sound || s != 0.0f;
    if (!sound) return std::nullopt;
    live_ += (live_.empty() ? "" : " ") + ("w" + std::to_string(++words));
    return live_;
  }
  // Moves the live words to the end of the settled text. With "w1 w2" settled and "w3" live, the
  // result is "w1 w2 w3". A flush with nothing live is still counted.
  void flush() override {
    std::lock_guard lock(mutex);
    ++flushes;
    if (live_.empty()) return;
    settled_ += (settled_.empty() ? "" : " ") + live_;
    live_.clear();
  }
  void merge(RegionResult) override {}
  bool pending() const override { return false; }
  std::string settled() const override {
    std::lock_guard lock(mutex);
    return settled_;
  }
  std::string live() const override {
    std::lock_guard lock(mutex);
    return live_;
  }
  // Takes no lock itself: flush() and settled() each lock the mutex, which is not recursive, so
  // holding it here would deadlock. The call adds one to flushes.
  std::string final_text() override {
    flush();
    return settled();
  }

  // Mutable so that the const getters can lock it.
  mutable std::mutex mutex;
  int pushes = 0, flushes = 0, words = 0;

private:
  Seen* seen_;
  std::string settled_, live_;
};

// A source fed by the test through the rig.
class ScriptedSource final : public internal::AudioSource {
public:
  // Hands over whole blocks only and never splits one. With blocks of 1024 samples and a max of
  // 2500, a read returns 2048 and leaves the rest queued. Nothing queued gives an empty buffer,
  // since out is cleared first.
  void read(std::vector<float>& out, std::size_t max) override {
    out.clear();
    while (!blocks.empty() && out.size() + blocks.front().size() <= max) {
      out.insert(out.end(), blocks.front().begin(), blocks.front().end());
      blocks.erase(blocks.begin());
    }
  }
  // Reports an end once: the exchange resets the flag, so the next call is false until the test
  // sets it again.
  bool stream_ended() override { return std::exchange(ended, false); }
  bool reopen() override { return true; }
  void drain_rest(std::vector<float>&) override {}
  void close() override { closed = true; }
  std::vector<std::vector<float>> blocks;
  bool ended = false;
  bool closed = false;
};

// Stands in for the shell, audio, clipboard and storage. Some fields are answers the test sets
// beforehand, such as mic_error or cleanup_reply; the vectors and counters hold what the session
// asked for, in order.
class RecordingHost final : public internal::SessionHost {
public:
  explicit RecordingHost(std::shared_ptr<DictationManager> m) : manager(std::move(m)) {}

  Clock::time_point now() override { return time; }
  void sleep(std::chrono::milliseconds d) override {
    sleeps.push_back(d);
    // Time moves before the hook runs, so steps due at the end of this sleep already see the new
    // time.
    time += d;
    if (on_sleep) on_sleep();
  }
  bool has_state() override { return state; }
  std::shared_ptr<const settings::Settings> settings() override {
    return std::make_shared<const settings::Settings>(config);
  }
  bool session_active_or_starting() override { return recording_busy; }
  std::optional<std::string> recording_meeting_id() override { return meeting_id; }
  std::optional<DictationTarget> bring_sticky_forward() override { return sticky_result; }
  std::optional<DictationTarget> frontmost_target() override { return frontmost; }
  void warm_app_icon(const DictationTarget& t) override { warmed.push_back(t.app_id); }
  // Two levels of optional: an id missing from icons gives an empty outer value, while an id
  // mapped to nullopt gives a set outer value with an empty inner one.
  std::optional<std::optional<std::string>> cached_app_icon(const DictationTarget& t) override {
    auto it = icons.find(t.app_id);
    if (it == icons.end()) return std::nullopt;
    return it->second;
  }
  // The global settings, per-application overrides left aside.
  EffectiveDictationSettings resolve_settings(const settings::Settings& s,
                                              const std::string*) override {
    return {.cleanup_profile_id = s.dictation_cleanup_profile_id,
            .cleanup_prompt = std::nullopt,
            .cleanup_enabled = s.dictation_cleanup_enabled,
            .auto_paste = s.dictation_auto_paste};
  }
  PanelChoices choose(const EffectiveDictationSettings& e, std::optional<DictationVariant> v,
                      std::optional<DictationDestination> d,
                      settings::DictationPanelMode mode) override {
    // Refining needs both the switch and a profile. Without either, even an explicit request for
    // Refined comes out as AsSpoken; with both, leaving the variant open gives Refined.
    const bool can = e.cleanup_enabled && e.cleanup_profile_id;
    return {.variant = v == DictationVariant::AsSpoken || !can ? DictationVariant::AsSpoken
                                                               : DictationVariant::Refined,
            .destination = d.value_or(e.auto_paste ? DictationDestination::App
                                                   : DictationDestination::Clipboard),
            .can_refine = can,
            .panel_mode = mode};
  }
  void emit(const DictationEvent& e) override { record(e, std::nullopt); }
  void emit_if_current(std::uint64_t epoch, const DictationEvent& e) override { record(e, epoch); }
  std::uint64_t show_panel() override {
    // fetch_add returns the old value, so adding one gives the generation just stored. From 4 it
    // becomes 5, and later events that carry epoch 4 are recorded as not delivered.
    const auto epoch = manager->generation.fetch_add(1) + 1;
    panel.push_back("show " + std::to_string(epoch));
    return epoch;
  }
  // Logs each request with its epoch and the virtual time, without comparing the epoch to the
  // current generation, so a test can see stale requests too.
  void hide_panel_if_current(std::uint64_t epoch) override {
    panel.push_back("hide " + std::to_string(epoch) + " at " + std::to_string(elapsed().count()));
  }
  void hide_panel_later(std::uint64_t epoch, std::chrono::milliseconds wait) override {
    panel.push_back("hide " + std::to_string(epoch) + " after " + std::to_string(wait.count()));
  }
  void post_escape_arm(std::shared_ptr<std::atomic<bool>> armed) override {
    // Setting escape_registers to false plays a shortcut that could not be registered; the disarm
    // below then logs "escape was not armed".
    armed->store(escape_registers);
    panel.push_back("arm escape");
  }
  void post_escape_disarm(std::shared_ptr<std::atomic<bool>> armed) override {
    // The exchange reads and clears the flag in one step, so a second disarm logs that nothing was
    // armed.
    panel.push_back(armed->exchange(false) ? "disarm escape" : "escape was not armed");
  }
  bool mute_other_audio(const std::atomic<bool>&) override {
    audio.push_back("mute");
    return true;
  }
  void restore_output_mute(bool muted) override {
    audio.push_back(muted ? "unmute" : "leave mute");
  }
  // The attempt is logged before the error is checked, so a refused open shows in audio too.
  // Success moves the source out of the host, which therefore has one to give; the rig still
  // reaches it through its raw pointer.
  Result<std::unique_ptr<internal::AudioSource>> open_mic(const settings::Settings&) override {
    audio.push_back("open mic");
    if (mic_error) return fail(*mic_error);
    return std::unique_ptr<internal::AudioSource>(std::move(mic));
  }
  void play_chime(Chime c) override {
    audio.push_back(c == Chime::Start ? "chime start" : "chime stop");
  }
  void arm_vocabulary(std::shared_ptr<const settings::Settings>,
                      const std::optional<std::string>& id,
                      const std::shared_ptr<vorma::engine::dictation::DictationBundle>&) override {
    vocabulary.push_back(id.value_or("(none)"));
  }
  bool local_server_startable() override { return server_startable; }
  void kick_local_server() override { ++kicks; }
  void refuse_listen(ListenCommand& command) override {
    ++listen_refusals;
    (void)command.reply.send(fail("vorma is dictating right now."));
  }
  bool capture_is_live() override { return capture_live; }
  std::optional<std::string> run_cleanup(const CleanupRequest& r) override {
    cleanups.push_back(r);
    // Moves the time without calling on_sleep, so no scheduled step runs during a cleanup. A step
    // due in that span waits for the next sleep.
    time += cleanup_takes;
    return cleanup_reply;
  }
  // Each stage takes its own time, so the marks can be told apart: "clipboard" comes 3 ms after
  // the start and "paste" at 7 ms. Both marks are made even when no paste was asked for; only
  // keystroke_sent depends on r.paste and paste_works.
  DeliveryOutcome deliver(const DeliveryRequest& r,
                          const std::function<void(std::string_view)>& mark) override {
    deliveries.push_back(r);
    time += 3ms;
    mark("clipboard");
    time += 4ms;
    mark("paste");
    return {.written = true, .keystroke_sent = r.paste && paste_works};
  }
  void restore_clipboard(bool stored) override { restores.push_back(stored); }
  void end_clipboard() override { ++clipboard_ends; }
  Result<std::string> store(const NewDictation& d) override {
    // Kept before the error check, so rows also holds the dictations whose storing failed.
    rows.push_back(d);
    if (store_error) return fail(*store_error);
    return std::string("row-id");
  }
  void prune() override { ++prunes; }

  // Events that reached the panel, as "type" or "type:detail".
  std::vector<std::string> shown() const {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& r : events)
      if (r.delivered) out.push_back(describe(r.event));
    return out;
  }
  std::vector<RecordedEvent> recorded() const {
    std::lock_guard lock(mutex);
    return events;
  }
  int count_shown(std::string_view what) const {
    int n = 0;
    for (const auto& e : shown())
      n += e == what;
    return n;
  }
  std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time - start);
  }
  static std::string describe(const DictationEvent& e) {
    using T = DictationEvent::Type;
    switch (e.type) {
    case T::Started: return "started";
    case T::TargetChanged:
      // Without a target both fallbacks apply, giving "targetChanged:none (unfocused)".
      return "targetChanged:" + (e.controls.target ? e.controls.target->name : "none") +
             (e.controls.target && e.controls.target->focused ? "" : " (unfocused)");
    case T::Level: return "level";
    case T::Partial: return "partial:" + e.settled + "|" + e.live;
    case T::Finalizing: return "finalizing";
    case T::Cleaning: return "cleaning";
    case T::Committed:
      return "committed:" + e.text + "|" + std::string(to_string(e.destination)) + "|" +
             e.target_name.value_or("null");
    case T::Cancelled: return e.undoable ? "cancelled:undoable" : "cancelled:final";
    case T::Blocked: return "blocked";
    case T::Error: return "error:" + e.message;
    }
    return "?";
  }

  std::shared_ptr<DictationManager> manager;
  // Fixed origin for elapsed(), and so for the times given to SessionRig::at().
  Clock::time_point start = Clock::time_point{} + 1000h;
  Clock::time_point time = start;
  std::function<void()> on_sleep;
  std::vector<std::chrono::milliseconds> sleeps;

  bool state = true;
  settings::Settings config;
  bool recording_busy = false;
  std::optional<std::string> meeting_id;
  std::optional<DictationTarget> sticky_result, frontmost;
  std::map<std::string, std::optional<std::string>> icons;
  std::vector<std::string> warmed, panel, audio, vocabulary;
  bool escape_registers = true;
  // Made with the host, so the test can queue blocks before the session opens the microphone.
  std::unique_ptr<ScriptedSource> mic = std::make_unique<ScriptedSource>();
  std::optional<std::string> mic_error;
  bool server_startable = false, capture_live = false;
  int kicks = 0, listen_refusals = 0, prunes = 0, clipboard_ends = 0;
  std::vector<CleanupRequest> cleanups;
  std::optional<std::string> cleanup_reply;
  std::chrono::milliseconds cleanup_takes{5};
  std::vector<DeliveryRequest> deliveries;
  bool paste_works = true;
  std::vector<bool> restores;
  std::vector<NewDictation> rows;
  std::optional<std::string> store_error;

private:
  void record(const DictationEvent& e, std::optional<std::uint64_t> epoch) {
    std::lock_guard lock(mutex);
    // The generation is compared at the moment of recording, so a later show_panel() does not
    // change the verdict on an older event. An event without an epoch counts as delivered.
    events.push_back({e, epoch, !epoch || manager->generation.load() == *epoch});
  }
  mutable std::mutex mutex;
  std::vector<RecordedEvent> events;
};

// The id doubles as the name, which is what describe() prints: "editor" gives
// "targetChanged:editor" with the path /usr/bin/editor.
inline DictationTarget app_target(std::string id) {
  return DictationTarget{.app_id = id, .name = id, .icon = std::nullopt, .path = "/usr/bin/" + id};
}

// Each sample is non-zero, so the recogniser makes one word of the block and voiced_waiting()
// counts it.
inline std::vector<float> voice_block() { return std::vector<float>(1024, 0.2f); }
inline std::vector<float> silent_block() { return std::vector<float>(1024, 0.0f); }

// Ties the host, the channels and the script together. The host's hook and the session's factories
// capture this rig by address, so it has to stay in place and outlive the run.
class SessionRig {
public:
  SessionRig() {
    manager->active.store(true);
    host.config.asr_model_version = settings::AsrModelVersion::V3;
    host.frontmost = app_target("editor");
    host.on_sleep = [this] { tick(); };
  }

  // Runs `step` on the session's thread once the clock reaches `when`.
  void at(std::chrono::milliseconds when, std::function<void()> step) {
    // Steps sort by time, and steps with the same time keep the order in which they were added. A
    // running step may add others.
    steps.emplace(when, std::move(step));
  }
  // `words` voiced blocks, then waits until the worker has shown them all.
  void speak(int words) {
    // A running total, which tick() compares with the blocks still queued to learn how many the
    // session has taken.
    spoken += words;
    for (int i = 0; i < words; ++i)
      source().blocks.push_back(voice_block());
  }
  void command(vorma::engine::DictationCommandPtr c) { (void)commands_tx.offer(std::move(c)); }
  // Replaces the sender with an empty one, giving up the rig's end of the command channel.
  void close_commands() { commands_tx = {}; }

  // Runs the session on the calling thread and returns when it ends, so steps must be scheduled
  // before this call or by other steps.
  void run(StartDictation start = {}) {
    internal::SessionParts parts{
        .manager = manager,
        .host = host,
        .commands = commands_rx,
        .results = results_rx,
        .bundle = nullptr,
        .variant = inference::AsrVariant::V3,
        .reset_models = [this] { ++model_resets; },
        .new_recognizer = [this]() -> std::unique_ptr<DictationRecognizer> {
          // The counts land in seen when the session drops the recogniser, so read them after
          // run().
          return std::make_unique<WordRecognizer>(&seen);
        },
    };
    // Overwrites what the caller put there, so the request always starts at the host's current
    // time.
    start.requested_at = host.time;
    internal::run_session(parts, std::move(start));
  }

  ScriptedSource& source() { return *source_; }

  // Members are built in the order declared: the host needs the manager, and source_ further down
  // needs the host's mic before the session takes it.
  std::shared_ptr<DictationManager> manager = std::make_shared<DictationManager>();
  RecordingHost host{manager};
  WordRecognizer::Seen seen;
  int model_resets = 0;

  // Holds eight commands, and command() ignores the result of the offer, so a test should not rely
  // on more than eight waiting at once.
  channel::Pair<vorma::engine::DictationCommandPtr> commands =
      channel::make_bounded<vorma::engine::DictationCommandPtr>(8);
  // Moved out of the pair so that close_commands() can let go of it. The results sender stays in
  // its pair for the life of the rig.
  channel::Sender<vorma::engine::DictationCommandPtr> commands_tx = std::move(commands.sender);
  channel::Receiver<vorma::engine::DictationCommandPtr>& commands_rx = commands.receiver;
  channel::Pair<RegionResult> results = channel::make_unbounded<RegionResult>();
  channel::Receiver<RegionResult>& results_rx = results.receiver;

private:
  void tick() {
    // Words already spoken reach the panel (and the word count) before the
    // next step acts on them.
    const int sent = spoken - voiced_waiting();
    if (sent > 0) {
      // Real time, not the host's: the words come from a worker thread while the virtual clock
      // stands still. After ten seconds the steps run anyway, so a lost word fails the test's
      // expectations instead of hanging it.
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (partials() < sent && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    }
    while (!steps.empty() && steps.begin()->first <= host.elapsed()) {
      auto step = std::move(steps.begin()->second);
      // The step is taken out before it runs, so it can call at() freely. One it adds that is
      // already due runs in this same loop. A sleep from 40 to 60 ms runs a step set for 50 ms
      // with elapsed() at 60.
      steps.erase(steps.begin());
      step();
    }
  }

  int voiced_waiting() const {
    int n = 0;
    for (const auto& b : source_->blocks)
      n += !b.empty() && b[0] != 0.0f;
    return n;
  }
  int partials() const {
    int n = 0;
    // Counts recorded events, delivered or not, so a Partial that fails the generation check
    // cannot stall the wait.
    for (const auto& r : host.recorded())
      n += r.event.type == DictationEvent::Type::Partial;
    return n;
  }

  // Does not own the source. It remains usable after open_mic() moves the source to the session,
  // but only while the session keeps that object alive.
  ScriptedSource* source_ = host.mic.get();
  std::multimap<std::chrono::milliseconds, std::function<void()>> steps;
  int spoken = 0;
};

} // namespace vorma::app::dictation::testing
