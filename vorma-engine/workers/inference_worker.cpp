/*
 * Runs a lane's recognition on one thread, applying the lane channel's messages in order to a
 * pipeline that needs no lock. Audio becomes outputs, which deliver turns into live lines for the
 * host and finished segments for the commit queue. A stop closes the open utterance, queues a
 * flush behind its segment and waits for the commit worker, so a slow commit worker holds up the
 * lane. When the loop ends or throws, destroying it closes its channel ends.
 */
#include "vorma-engine/workers/inference_worker.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "vorma-core/log.h"
#include "vorma-engine/lane/audio_path.h"
#include "vorma-engine/lane/segment_commit.h"
#include "vorma-engine/workers/internal/lane_names.h"
#include "vorma-inference/preview_stream.h"
#include "vorma-inference/vad.h"

namespace vorma::engine {
namespace {

// The lane's commit queue as the tentative tracking hands finished segments
// to it: waits while the queue is full and counts the time waited.
class QueueHandoff final : public CommitHandoff {
public:
  QueueHandoff(channel::Sender<QueuedCommit> commit, Lane lane, metrics::SessionMetrics& metrics,
               const metrics::MonotonicClock& now)
      : commit_(std::move(commit)), lane_(lane),
        stage_(lane == 0 ? metrics::Stage::MicCommit : metrics::Stage::SysCommit),
        metrics_(metrics), now_(now) {}

  void hand_off(FinishedUtterance utterance) override {
    if (!send(std::move(utterance)))
      log::error(kWorkerTarget, "InProcessEngine {} commit worker exited; final segment lost",
                 internal::lane_display_name(lane_));
  }

  // Sends one message, blocking while the queue is full; false when the
  // commit worker is gone.
  bool send(CommitMessage message) {
    // One reading is both the queue stamp and the start of the wait. If a full queue blocks the
    // send for 1500 ms, 1500 ms is added to the lane's commit block time, even when the send then
    // fails.
    const auto queued = now_();
    const bool sent = commit_.send(QueuedCommit{std::move(message), queued});
    metrics_.add_commit_block(lane_, now_() - queued);
    if (sent) metrics_.record_depth(stage_, commit_.len());
    return sent;
  }

private:
  channel::Sender<QueuedCommit> commit_;
  Lane lane_;
  metrics::Stage stage_;
  metrics::SessionMetrics& metrics_;
  const metrics::MonotonicClock& now_;
};

class InferenceLoop {
public:
  InferenceLoop(Pipeline pipeline, Lane lane, std::shared_ptr<TentativeHost> host,
                std::shared_ptr<metrics::SessionMetrics> metrics,
                channel::Sender<QueuedCommit> commit, channel::Receiver<LaneMessage> lane_rx,
                InferenceWorkerOptions options)
      : pipeline_(std::move(pipeline)), lane_(lane), name_(internal::lane_display_name(lane)),
        stage_(lane == 0 ? metrics::Stage::MicWorker : metrics::Stage::SysWorker),
        host_(std::move(host)), metrics_(std::move(metrics)), options_(std::move(options)),
        commit_(std::move(commit), lane, *metrics_, options_.now), lane_rx_(std::move(lane_rx)) {}

  // The hand-off keeps a reference to the clock in options_.
  InferenceLoop(const InferenceLoop&) = delete;
  InferenceLoop& operator=(const InferenceLoop&) = delete;

  TentativeHost& host() { return *host_; }
  std::string_view name() const { return name_; }

  void run() {
    log::info(kWorkerTarget, "InProcessEngine {} worker started", name_);
    while (auto message = lane_rx_.recv()) {
      metrics_->record_stage_latency(stage_, options_.now() - message->queued_at);
      metrics_->record_depth(stage_, lane_rx_.len());
      handle(std::move(message->kind));
    }
    log::info(kWorkerTarget, "InProcessEngine {} worker exiting (channel closed)", name_);
  }

private:
  void handle(LaneMessageKind kind) {
    // The visitor takes a non-const reference so that payloads can be moved out. There is no final
    // else: a message type added without a branch here compiles and is silently ignored.
    std::visit(
        [&](auto& m) {
          using T = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<T, AudioBlock>) {
            audio(std::move(m));
          } else if constexpr (std::is_same_v<T, lane_msg::SessionStarted>) {
            reset_session(m.anchor);
            log::info(kWorkerTarget, "InProcessEngine: {} pipeline reset for new session", name_);
          } else if constexpr (std::is_same_v<T, lane_msg::SessionStopped>) {
            flush(std::move(m.done));
          } else if constexpr (std::is_same_v<T, lane_msg::SetTentativeHints>) {
            pipeline_.tentative_hints = m.enabled;
          } else if constexpr (std::is_same_v<T, lane_msg::SetVocabulary>) {
            pipeline_.vocabulary = std::move(m.terms);
            log::info(kWorkerTarget, "InProcessEngine: {} pipeline vocabulary set to {} term(s)",
                      name_, pipeline_.vocabulary.size());
          } else if constexpr (std::is_same_v<T, lane_msg::SetVadFloor>) {
            pipeline_.segmenter.set_rms_floor(m.floor);
            if (m.floor > 0.0f)
              log::info(kWorkerTarget, "InProcessEngine: {} pipeline VAD RMS floor {}", name_,
                        m.floor);
          }
        },
        kind);
  }

  void audio(AudioBlock block) {
    std::vector<LaneOutput> outputs;
    auto processed =
        process_audio_block(pipeline_, timeline_, block.samples, block.frame_time, outputs);
    // One bad block does not end the lane: outputs gathered before the error are discarded and the
    // next message is handled as usual.
    if (!processed) {
      log::warn(kWorkerTarget, "InProcessEngine pipeline error on source {}: {}", name_,
                processed.error().message);
      return;
    }
    deliver(std::move(outputs));
  }

  // Shared by audio and flush. item_ and tracker_ carry over between calls, so a segment finished
  // in a later block keeps the id of its live line.
  void deliver(std::vector<LaneOutput> outputs) {
    deliver_lane_outputs(timeline_, std::move(outputs), lane_, commit_, item_, tracker_, *host_);
  }

  // Drops an utterance still open instead of committing it, so a start without a preceding stop
  // loses that speech. Buffered audio, model states and the sample count must restart together:
  // leftover audio would leak into the new session, and a leftover count would shift its times.
  void reset_session(std::optional<std::uint64_t> anchor) {
    Pipeline& p = pipeline_;
    p.in_speech = false;
    p.accumulator.clear();
    p.utterance.clear();
    clear_utterance_progress(p);

    inference::reset_vad_state(p.vad);
    reset_segmenter_session(p.segmenter);

    if (p.preview) inference::reset_preview_stream(*p.preview);

    p.timings = {};
    p.preview_pos = 0;
    p.samples_processed = 0;

    // The live lanes share this flag, so one lane's start ends the degraded period for both.
    if (options_.asr_degraded) options_.asr_degraded->store(false);
    // Without an anchor, times start at 0. With one they count from it: stamps are in 100 ns
    // units, so capture beginning 50,000,000 units after the anchor starts at 5000 ms.
    start_capture_timeline(timeline_, anchor);
    reset_tentative_tracker(tracker_);
  }

  void flush(channel::Sender<Ack> done) {
    Pipeline& p = pipeline_;
    std::uint64_t end = 0;
    if (p.in_speech && !p.accumulator.empty()) {
      // The last part-chunk ends the utterance; a stop mid-word keeps it.
      p.utterance.insert(p.utterance.end(), p.accumulator.begin(), p.accumulator.end());
      // Counted before end is taken: with two whole chunks and 3000 samples pending, the utterance
      // ends at 2 * kVadChunkSamples + 3000.
      p.samples_processed += p.accumulator.size();
      p.accumulator.clear();
      end = p.samples_processed;
    } else {
      // An unfinished hangover is silence: it stays out of the utterance.
      const std::uint64_t hangover = p.segmenter.silence_run() * kVadChunkSamples;
      // Three chunks of speech and two silent ones give 5 - 2 = 3 chunks as the end. Only this
      // time moves back; the buffered samples are not trimmed here. The comparison keeps the
      // unsigned subtraction from wrapping.
      end = p.samples_processed > hangover ? p.samples_processed - hangover : 0;
    }
    std::vector<LaneOutput> outputs;
    if (auto flushed = flush_preview_tail(p, outputs, samples_to_ms(end)); !flushed) {
      log::warn(kWorkerTarget, "InProcessEngine flush error on source {}: {}", name_,
                flushed.error().message);
      outputs.clear();
    }
    deliver(std::move(outputs));

    auto [ack_tx, ack_rx] = channel::make_bounded<Ack>(1);
    // Queued after deliver, so the flush sits behind the last segment. ack_tx is moved into the
    // message: a sender left here would keep recv waiting forever if the commit worker dropped the
    // flush.
    if (!commit_.send(commit_msg::Flush{std::move(ack_tx)})) {
      log::error(kWorkerTarget,
                 "InProcessEngine {} commit worker exited mid-flush; session may have lost a "
                 "final segment",
                 name_);
    } else {
      // Ends with the acknowledgement, or with the commit worker dropping it.
      (void)ack_rx.recv();
    }
    // Reached on the failure paths above too, so a lost segment does not leave the stopper
    // waiting.
    done.send(Ack{}); // a stopper already gone is fine
  }

  Pipeline pipeline_;
  Lane lane_;
  std::string_view name_;
  metrics::Stage stage_;
  std::shared_ptr<TentativeHost> host_;
  std::shared_ptr<metrics::SessionMetrics> metrics_;
  InferenceWorkerOptions options_;
  // Must stay declared after metrics_ and options_: members are built in declaration order, and
  // this one takes references to what those two hold.
  QueueHandoff commit_;
  channel::Receiver<LaneMessage> lane_rx_;
  PreviewItem item_;
  TentativeTracker tracker_;
  CaptureTimeline timeline_;
};

// The thread's entry: the loop under the panic guard, reported once.
void inference_worker_main(std::shared_ptr<InferenceLoop>& loop, WorkerOutcome& outcome) {
  try {
    loop->run();
  } catch (...) {
    const std::string text = current_panic_text();
    log::error(kWorkerTarget, "InProcessEngine {} worker PANIC: {}", loop->name(), text);
    loop->host().emit_event(
        EngineError{.message = fmt::format("inference worker ({}) crashed: {}", loop->name(), text),
                    .fatal = true,
                    .kind = EngineErrorKind::WorkerCrash});
    outcome.panic = text;
  }
  // The lane channel closes here (later sends fail) and the commit sender
  // goes, so the commit worker can end too.
  loop.reset();
}

} // namespace

Result<InferenceWorker> spawn_inference_worker(Pipeline pipeline, Lane lane,
                                               std::shared_ptr<TentativeHost> host,
                                               std::shared_ptr<metrics::SessionMetrics> metrics,
                                               channel::Sender<QueuedCommit> commit,
                                               InferenceWorkerOptions options) {
  // The loop dereferences both without checking, so null is refused before a thread exists.
  if (!host || !metrics) return fail("Failed to start the inference worker: no host or metrics");
  auto [sender, receiver] = channel::make_bounded<LaneMessage>(kLaneChannelCapacity);
  auto loop = std::make_shared<InferenceLoop>(std::move(pipeline), lane, std::move(host),
                                              std::move(metrics), std::move(commit),
                                              std::move(receiver), std::move(options));
  // The closure owns the loop and passes that pointer by reference, so the reset at the end of
  // inference_worker_main destroys the loop without waiting for the closure itself to go.
  auto thread = WorkerThread::spawn(internal::lane_thread_name(lane, "infer"),
                                    [loop = std::move(loop)](WorkerOutcome& outcome) mutable {
                                      inference_worker_main(loop, outcome);
                                    });
  if (!thread) return fail("Failed to start the inference worker: {}", thread.error().message);
  return InferenceWorker(std::move(sender), std::move(*thread));
}

} // namespace vorma::engine
