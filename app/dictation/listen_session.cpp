/*
 * Runs listen requests from admission to reply. A request is checked, takes a place in the waiter
 * queue and is sent to the driver, which opens the microphone and polls it on one thread. Samples
 * go through the utterance stream, corrected regions are merged back from the results channel, and
 * progress is reported along the way. However a session ends, its waiter is removed before the
 * reply goes out, and the finish notice follows.
 */
#include "app/dictation/listen_session.h"

#include <fmt/format.h>

#include "app/audio_capture/device_commands.h"
#include "app/dictation/dictation_clock.h"
#include "app/dictation/internal/listen_vocabulary.h"
#include "app/dictation/listen_stream.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-core/log.h"

namespace vorma::app::dictation {

namespace {

namespace ed = vorma::engine::dictation;

constexpr std::string_view kTarget = "vorma_app::dictation::listen";
constexpr auto kStall = std::chrono::seconds(5);
constexpr auto kDeaf = std::chrono::seconds(3);
// Limits only the reopening of a stream that delivers nothing; replacing an ended stream is not
// counted.
constexpr int kReopens = 1;
constexpr auto kPass = std::chrono::milliseconds(10);
constexpr auto kCorrectionWait = std::chrono::seconds(3);

using Ms = std::chrono::milliseconds;
using TimePoint = DictationClock::Clock::time_point;

long long ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration_cast<Ms>(d).count();
}

class LiveListenMic final : public ListenMic {
public:
  LiveListenMic(audio_capture::LiveEar ear, std::shared_ptr<vorma::audio::AudioSystem> audio)
      : ear_(std::move(ear)), audio_(std::move(audio)) {}
  void drain(std::vector<float>& out) override { audio_capture::mic_asr_drain(ear_.capture, out); }
  bool stream_ended() override {
    // A failed reopen leaves no stream; the session then stalls on silence.
    if (!ear_.capture) return false;
    // Taking any event from the queue counts as the end of the stream, as does a closed queue.
    const auto got = ear_.capture->events().try_receive();
    return got.event.has_value() || got.closed;
  }
  // Without an audio system a reopen fails, though the first opening may have worked.
  bool reopen() override { return audio_ && audio_capture::mic_asr_live_ear(ear_, *audio_); }
  void drain_final(std::vector<float>& out) override {
    audio_capture::mic_asr_drain_2(ear_.capture, out);
  }

private:
  audio_capture::LiveEar ear_;
  std::shared_ptr<vorma::audio::AudioSystem> audio_;
};

bool session_active_or_starting(AppHandle& app) {
  auto state = app.state();
  return state && state->session && session::session_active_or_starting(*state->session);
}

enum class ListenEnd { Asked, Abandoned, Ceiling, Stalled };

std::string_view end_name(ListenEnd end) {
  switch (end) {
  case ListenEnd::Asked: return "Asked";
  case ListenEnd::Abandoned: return "Abandoned";
  case ListenEnd::Ceiling: return "Ceiling";
  case ListenEnd::Stalled: return "Stalled";
  }
  return "Asked";
}

std::string meter_summary(const audio_capture::CaptureMeter& meter) {
  if (meter.total == 0 || !meter.first) return "no samples";
  return fmt::format("{} samples, first at +{}ms, last at +{}ms", meter.total, ms(*meter.first),
                     ms(meter.last));
}

// What a session reports while it runs.
struct Progress {
  // Refers to the command's own channel, which may be empty; the command must outlive the session.
  std::optional<channel::Sender<ListenProgress>>& channel;
  std::size_t sent_up_to = 0;
  bool speaking = false;

  void send(ListenProgress message) {
    if (channel) (void)channel->send(std::move(message));
  }
  void text(const std::string& committed) {
    if (!channel) return;
    // Remembers how far the text has been sent, so a later call passes on only what lies beyond
    // that point.
    sent_up_to = audio_capture::listen_text_from(
        committed, committed.size(), sent_up_to, [this](std::string piece) {
          send({ListenProgress::Kind::Text, std::move(piece), false});
          return true;
        });
  }
  void busy(bool now) {
    // Only changes are sent: the flag starts false, so the first message of this kind says true.
    if (!channel || now == speaking) return;
    speaking = now;
    send({ListenProgress::Kind::Speaking, {}, now});
  }
  void close() {
    if (!channel) return;
    // Speech is reported over before the close, so a listener is not left showing it as active.
    busy(false);
    send({ListenProgress::Kind::Closed, {}, false});
  }
};

// The session once the microphone is open; gives the end and the final text.
struct OpenSession {
  DriverContext& context;
  ListenCommand& command;
  ListenMic& mic;
  DictationClock& clock;
  TimePoint t_cmd;
  audio_capture::CaptureMeter meter;
  Progress progress;
  UtteranceStream stream;

  void push(std::vector<float>& samples) {
    if (samples.empty()) return;
    (void)ed::utterance_stream_push(stream, context.models.preview, context.models.vad,
                                    *context.bundle, samples);
  }
  void merge_waiting() {
    // Takes what has already arrived without waiting, so the polling loop is not held up.
    while (auto result = context.results.try_recv())
      merge_region_result(stream, std::move(*result));
  }

  // Each pass drains the microphone, judges its health, feeds the stream, reports progress and
  // only then looks for a stop. A microphone silent from the start is reopened at 3 s, which
  // restarts the silence count, so the session stalls at 8 s unless its bound comes first.
  ListenEnd listen(std::chrono::milliseconds bound) {
    // The bound runs from here, so the time spent opening the microphone does not use it up.
    const TimePoint t_open = clock.now();
    TimePoint attempt_start = t_open;
    TimePoint last_sample = t_open;
    // Whether the present stream has delivered samples; cleared on replacing it, so the new one is
    // judged afresh.
    bool seen = false;
    int attempts = 0;
    std::string_view pending; // empty: none
    std::vector<float> samples;
    samples.reserve(1024);
    for (;;) {
      const TimePoint now = clock.now();
      if (now - t_open >= bound) return ListenEnd::Ceiling;
      samples.clear();
      mic.drain(samples);
      audio_capture::mic_asr_metered(meter, samples.size(), now);
      const bool ended = mic.stream_ended();

      const bool fresh = !samples.empty();
      bool stalled = false;
      if (fresh) {
        seen = true;
        last_sample = now;
      } else if (!(seen && ended)) {
        stalled = now - last_sample >= kStall;
      }
      // Applies only to a stream that never delivered; one that falls silent later is left to the
      // 5 s stall limit.
      const bool deaf_ready =
          !ended && !seen && attempts < kReopens && now - attempt_start >= kDeaf;
      // A due reopen wins over a stall. If a stream without samples ends at 2 s and is replaced,
      // both limits fall due at 5 s, and the microphone gets its second chance.
      if (stalled && !deaf_ready) return ListenEnd::Stalled;

      if (fresh) {
        if (!pending.empty()) {
          log::info(kTarget, "[listen] microphone delivering after {}", pending);
          pending = {};
        }
        push(samples);
      }
      merge_waiting();
      progress.text(stream.settled_text);
      progress.busy(regions_pending(stream) || stream.in_speech);

      // A true value abandons the session and a false one asks for its text. A sender that is gone
      // counts as abandoning, as nobody is left to ask.
      if (auto stop = command.stop.try_recv())
        return *stop ? ListenEnd::Abandoned : ListenEnd::Asked;
      if (command.stop.disconnected()) return ListenEnd::Abandoned;

      if (ended) {
        const bool reopened = mic.reopen();
        log::warn(kTarget, "[{}] the microphone stream ended, {}ms without samples: {}", "listen",
                  ms(now - last_sample), reopened ? "reopened" : "would not reopen");
        // The silence count restarts only if the old stream had delivered. Otherwise streams that
        // keep ending without a sample would push the stall limit back for ever.
        if (seen) {
          seen = false;
          last_sample = now;
        }
        attempt_start = now;
        pending = "replacing an ended stream";
      } else if (deaf_ready) {
        ++attempts;
        const bool reopened = mic.reopen();
        log::warn(kTarget, "[listen] no samples {} ms after the microphone opened: {} ({} of {})",
                  ms(now - attempt_start), reopened ? "reopened" : "would not reopen", attempts,
                  kReopens);
        seen = false;
        last_sample = now;
        attempt_start = now;
        pending = "reopening a deaf stream";
      }
      if (!clock.sleep_for(kPass)) return ListenEnd::Abandoned; // the program is ending
    }
  }

  // Collects the last samples, flushes the open utterance and waits at most 3 s for corrections
  // before the text is put together. The flush must follow the final push, or the tail would miss
  // it.
  std::string finish() {
    std::vector<float> samples;
    mic.drain_final(samples);
    audio_capture::mic_asr_metered(meter, samples.size(), clock.now());
    push(samples);
    ed::utterance_stream_flush(stream, context.models.preview, *context.bundle, 1);
    const TimePoint deadline = clock.now() + kCorrectionWait;
    while (regions_pending(stream) && clock.now() < deadline) {
      if (auto result = context.results.try_recv()) {
        merge_region_result(stream, std::move(*result));
        continue;
      }
      // When the program is ending the wait is cut short and the text is built from what has
      // arrived.
      if (!clock.sleep_for(kPass)) break;
    }
    std::string text = finish_region_texts(stream);
    // Goes out before the close, and only the part not yet reported is sent.
    progress.text(text);
    progress.close();
    return text;
  }
};

} // namespace

Result<std::unique_ptr<ListenMic>> ListenMicOpener::open(AppHandle& app,
                                                         const std::optional<std::string>& device) {
  VORMA_ASSIGN_OR_RETURN(auto ear, open_listen_mic(app, device));
  // Stays null when no audio system is held; the microphone then works but cannot be reopened.
  std::shared_ptr<vorma::audio::AudioSystem> audio;
  if (auto holder = app.managed<audio_capture::AudioSystemHolder>())
    if (auto system = holder->get()) audio = *system;
  return std::unique_ptr<ListenMic>(std::make_unique<LiveListenMic>(std::move(ear), audio));
}

// Gives true when the session must wait for another, false when it can start at once. The waiter
// is queued before the command is sent, since the driver removes it at the session's end and could
// otherwise get there first.
Result<bool> request_listen_session(AppHandle& app, std::unique_ptr<ListenCommand> command,
                                    ListenWaiterPtr waiter) {
  auto manager = dictation_manager(app);
  if (manager->active.load()) return fail("{}", kListenDictating);
  if (session_active_or_starting(app)) return fail("{}", kListenMeeting);
  {
    // Held for the check alone, so the driver may still go away before the send, whose failure is
    // handled below.
    std::lock_guard lock(manager->driver_mutex);
    if (!manager->driver) return fail("{}", kListenNotReady);
  }
  bool will_wait = false;
  {
    std::lock_guard lock(manager->listen_mutex);
    auto& queue = manager->listen_queue;
    if (queue.closed) return fail("{}", kListenNotReady);
    // Two waiters at most: with one session running and one behind it, a third request is refused.
    if (queue.waiters.size() >= 2) return fail("{}", kListenCatchingUp);
    will_wait = !queue.waiters.empty() || manager->session_running.load();
    // Stamped under the lock; the driver hands this value back when it removes the waiter.
    command->queue_epoch = queue.epoch;
    queue.waiters.push_back(std::move(waiter));
    manager->listening.store(true);
  }
  if (send_dictation_command(*manager, std::move(command))) return will_wait;
  // Declared outside the locked block, so the waiter is destroyed after the mutex is released.
  ListenWaiterPtr released;
  {
    std::lock_guard lock(manager->listen_mutex);
    auto& queue = manager->listen_queue;
    if (!queue.waiters.empty()) {
      released = std::move(queue.waiters.back());
      queue.waiters.pop_back();
    }
    // Stays true while other requests are still queued.
    manager->listening.store(!queue.waiters.empty());
  }
  return fail("{}", kListenNotReady);
}

// The reply starts as an empty text, which is what an abandoned session returns. A microphone that
// cannot open gives an error, while a stall or the ceiling still returns the words heard so far.
void run_listen_session(DriverContext& context, ListenCommand command) {
  AppHandle& app = context.app;
  DictationClock& clock = dictation_clock(app);
  const TimePoint t_cmd = clock.now();
  ListenResult reply = std::string();

  // The command may have waited behind another session, so a stop that came meanwhile is honoured
  // before the microphone is touched.
  const auto early = command.stop.try_recv();
  if (early || command.stop.disconnected()) {
    log::info(kTarget, "[listen] session ended before the microphone opened");
    if (command.progress && early && !*early)
      (void)command.progress->send({ListenProgress::Kind::Closed, {}, false});
  } else {
    auto state = app.state();
    std::optional<std::string> device;
    if (state && state->settings) device = listen_mic_device(*state->settings->snapshot());
    auto opener = app.managed_or_make<ListenMicOpener>();
    auto mic = opener->open(app, device);
    if (!mic) {
      log::warn(kTarget, "[listen] mic start failed: {}", mic.error().message);
      reply = fail("{}", kListenNoMic);
    } else {
      if (command.on_open) command.on_open();
      log::info(kTarget, "[listen] microphone open in {}ms", ms(clock.now() - t_cmd));
      inference::reset_vad_state(context.models.vad);
      arm_listen_vocabulary(app, command.meeting_id, context.bundle);
      // The caller may shorten the session but not pass the ceiling.
      const auto bound = std::min<std::chrono::milliseconds>(command.bound, kListenCeiling);
      inference::reset_preview_stream(context.models.preview);
      // Throws away results left from an earlier session, such as corrections that came after its
      // 3 s wait; they would otherwise be merged into this stream.
      while (context.results.try_recv()) {
      }
      audio_capture::CaptureMeter meter;
      meter.start = t_cmd; // arrivals count from the command
      OpenSession session{context,
                          command,
                          **mic,
                          clock,
                          t_cmd,
                          meter,
                          Progress{command.progress},
                          new_listen_stream(context.models.preview)};
      const ListenEnd end = session.listen(bound);
      // An abandoned session skips the flush and the correction wait, and sends no closing
      // progress message.
      if (end != ListenEnd::Abandoned) reply = session.finish();
      const auto took = ms(clock.now() - t_cmd);
      // Read from the session, which counts in its own copy; the local meter stays at zero.
      const std::string summary = meter_summary(session.meter);
      if (end == ListenEnd::Asked)
        log::info(kTarget, "[listen] session closed after {}ms ({})", took, summary);
      else if (end == ListenEnd::Stalled)
        log::warn(kTarget, "[listen] session closed by its own bound: {} after {}ms ({})",
                  end_name(end), took, summary);
      else
        log::info(kTarget, "[listen] session closed by its own bound: {} after {}ms ({})",
                  end_name(end), took, summary);
      // Lets go of the microphone before the reply, so the caller does not get its answer while it
      // is still held.
      mic->reset();
    }
  }
  // The place is freed before the reply, so a caller that asks again on receiving it is not
  // refused because of this session's waiter.
  pop_listen_waiter(*context.manager, command.queue_epoch);
  (void)command.reply.send(std::move(reply));
  listen_session_finished(app);
}

} // namespace vorma::app::dictation
