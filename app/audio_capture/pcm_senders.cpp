/*
 * Runs one thread per lane that takes frames off a channel and offers each to the consumers in a
 * fixed order: dictation, mute gate, sample counter, MP3 writer, engine lane. Each thread owns its
 * receiver, while the consumers, the metrics and the stop flag are shared by both. Spawning either
 * yields both threads or cleans up the one already running, and joining raises the flag before it
 * waits.
 */
#include "app/audio_capture/pcm_senders.h"

#include <algorithm>
#include <string>
#include <utility>

#include "vorma-core/log.h"
#include "vorma-core/session_metrics.h"

namespace vorma::app::audio_capture {
namespace {

constexpr std::string_view kTarget = "vorma_app::audio_capture::pcm_sender";

std::string_view thread_name(Lane lane) {
  return lane == Lane::Mic ? "pcm-sender-mic" : "pcm-sender-sys";
}

metrics::Stage channel_stage(Lane lane) {
  return lane == Lane::Mic ? metrics::Stage::MicAecPcm : metrics::Stage::SysAecPcm;
}

// An empty slot is skipped and a joined one is emptied, so a second call, or one after a partial
// start, does nothing for that lane. A failed join is logged and not passed on.
void join_one(std::optional<NamedThread>& thread, Lane lane) {
  if (!thread) return;
  if (!thread->join())
    log::error(kTarget, "PCM sender thread {} panicked during join: {}", thread_name(lane),
               "its loop ended by an exception");
  thread.reset();
}

} // namespace

std::string_view pcm_lane_label(Lane lane) { return lane == Lane::Mic ? "mic" : "system"; }

void run_pcm_sender(PcmSenderLoop loop) {
  const std::string_view label = pcm_lane_label(loop.lane);
  std::uint64_t frames = 0;
  std::uint64_t samples = 0;
  // Set by the lane sink's first error: the engine's lane is gone for this
  // backend, but the meeting's own audio (MP3 writer, counter, dictation) goes on.
  bool engine_lane_closed = false;
  for (;;) {
    std::optional<AecFrame> frame = loop.receiver.recv_for(kPcmReceiveTimeout);
    // No frame means either a timeout or a closed channel. While producers keep sending more often
    // than every 250 ms, the stop flag is not even looked at.
    if (!frame) {
      if (loop.receiver.disconnected()) break;
      // Only a quiet channel ends the loop on a stop request, so queued frames drain first.
      if (loop.stop && loop.stop->load()) break;
      continue;
    }
    if (loop.metrics) {
      loop.metrics->record_latency(static_cast<unsigned>(loop.lane),
                                   std::chrono::steady_clock::now() - frame->queued_at);
      loop.metrics->record_depth(channel_stage(loop.lane), loop.receiver.len());
    }
    const std::size_t n = frame->samples.size();
    frames += 1;
    samples += n;
    // Dictation listens to the live microphone even while the recording is muted.
    if (loop.lane == Lane::Mic && loop.lanes.dictation_tap)
      loop.lanes.dictation_tap->dictation_tap_loop(frame->samples);
    if (loop.lanes.mute_gate && loop.lanes.mute_gate->is_lane_muted(loop.lane, frame->frame_time))
      std::fill(frame->samples.begin(), frame->samples.end(), 0.0f);
    if (loop.samples) loop.samples->fetch_add(n);
    if (loop.mp3) loop.mp3->write_mp3_lane(loop.lane, frame->samples, frame->frame_time);
    if (loop.lanes.sink && !engine_lane_closed) {
      Status pushed =
          loop.lanes.sink->push_lane_audio(loop.lane, frame->samples, frame->frame_time);
      if (!pushed) {
        log::error(kTarget, "PCM sender ({}) write error: {}", label, pushed.error().message);
        // Later frames skip the sink, so a closed lane is logged once and not for each frame.
        engine_lane_closed = true;
      }
    }
  }
  log::info(kTarget, "PCM sender ({}) finished: {} frames, {} samples", label, frames, samples);
}

Result<PcmSenders> spawn_pcm_senders(PcmSenderInputs inputs,
                                     const std::function<void()>& stop_producers) {
  PcmSenders senders;
  senders.stop = std::make_shared<std::atomic<bool>>(false);
  auto loop_for = [&](Lane lane, AecFrameReceiver receiver, SampleCounter counter) {
    return PcmSenderLoop{std::move(receiver), lane,           inputs.lanes, inputs.mp3,
                         std::move(counter),  inputs.metrics, senders.stop};
  };
  auto spawn = [&](Lane lane, PcmSenderLoop loop) -> Status {
    // The thread's function moves the loop out of this shared holder, so it can run only once.
    auto body = std::make_shared<PcmSenderLoop>(std::move(loop));
    auto thread = NamedThread::spawn(std::string(thread_name(lane)),
                                     [body] { run_pcm_sender(std::move(*body)); });
    if (!thread) {
      return fail("Failed to spawn {} thread: {}", pcm_lane_label(lane), thread.error().message);
    }
    (lane == Lane::Mic ? senders.mic : senders.system) = std::move(*thread);
    return {};
  };
  Status started = spawn(Lane::System, loop_for(Lane::System, std::move(inputs.system),
                                                std::move(inputs.system_samples)));
  // The mic sender is tried only when the system sender has started, so a failure leaves at most
  // one thread to clean up.
  if (started)
    started =
        spawn(Lane::Mic, loop_for(Lane::Mic, std::move(inputs.mic), std::move(inputs.mic_samples)));
  if (!started) {
    // Must precede the join: a producer still sending would keep the system sender busy and the
    // join waiting.
    if (stop_producers) stop_producers();
    join_pcm_senders(senders);
    return std::unexpected(started.error());
  }
  return senders;
}

void join_pcm_senders(PcmSenders& senders) {
  // Raised before the first join so that both senders wind down at the same time.
  if (senders.stop) senders.stop->store(true);
  join_one(senders.mic, Lane::Mic);
  join_one(senders.system, Lane::System);
}

} // namespace vorma::app::audio_capture
