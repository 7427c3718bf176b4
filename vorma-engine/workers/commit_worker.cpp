/*
 * Takes queued messages one at a time on a thread of its own, so each vocabulary change or flush
 * takes effect exactly between the utterances it was queued between. For an utterance, commit gets
 * a Choice from import_choice when a Nemotron decoder is present and from live_choice otherwise,
 * rescores its text, fits the word timings to the result, delivers it and then books the batch
 * cost. The vocabulary state and the cost window belong to the loop and need no lock; the degrade
 * flags are shared with the other lane. An exception ends the loop and is reported through the
 * host and the thread's outcome.
 */
#include "vorma-engine/workers/commit_worker.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "vorma-core/log.h"
#include "vorma-engine/lane/commit_vocab_state.h"
#include "vorma-engine/lane/segment_commit.h"
#include "vorma-engine/lane/transcript_choice.h"
#include "vorma-engine/workers/degrade.h"
#include "vorma-engine/workers/internal/lane_names.h"
#include "vorma-inference/batch_recogniser.h"
#include "vorma-inference/vocab/rescoring.h"
#include "vorma-inference/word_timings.h"
#include "vorma-vocab/relabel.h"

namespace vorma::engine {
namespace {

namespace inf = inference;
namespace iv = inference::vocab;
using Clock = std::chrono::steady_clock;

// Audio the import probe listens to before giving up on a language: 5 s.
constexpr std::uint64_t kProbeSamples = 80000;

// Clamps to 0 when the clock stood still or went back, since a negative count cast to unsigned
// would become a huge duration. Fractions are cut: 1.9 ms counts as 1.
std::uint64_t elapsed_ms(Clock::time_point from, Clock::time_point to) {
  if (to <= from) return 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
  return static_cast<std::uint64_t>(ms);
}

std::vector<WordTimingMs> to_lane_timings(const std::vector<inf::WordTiming>& words) {
  std::vector<WordTimingMs> out;
  out.reserve(words.size());
  for (const auto& w : words)
    out.push_back({w.word, w.start_ms, w.end_ms});
  return out;
}

// Word timings of the batch tokens (80 ms frames); none unless every token has a frame.
std::vector<WordTimingMs> batch_word_timings(std::span<const std::uint32_t> ids,
                                             std::span<const std::uint64_t> frames,
                                             std::uint64_t samples, const inf::TokenVocab& vocab) {
  // Besides pairing tokens with frames, this keeps times.back() below from being called on an
  // empty vector.
  if (ids.empty() || ids.size() != frames.size()) return {};
  std::vector<std::uint64_t> times;
  times.reserve(frames.size());
  for (auto frame : frames)
    times.push_back(frame * inf::kEncoderFrameMs);
  // The last word runs to the end of the audio.
  const std::uint64_t end = std::max(samples_to_ms(samples), times.back());
  // With 80 ms frames a token at frame 2 starts at 160 ms. The end is the later of the audio
  // length and the last token's start, so a last token at 2000 ms in 1900 ms of audio ends at 2000
  // and not before it starts.
  return to_lane_timings(inf::word_timings_from_tokens(ids, times, end, vocab));
}

// The old timings carried over to a rescored text along the word alignment.
std::vector<WordTimingMs> relabel_timings(const std::vector<WordTimingMs>& old_timings,
                                          std::string_view new_text) {
  // The entries hold doubles, but the values stay in milliseconds both ways; the way back cuts any
  // fraction.
  std::vector<::vorma::vocab::WordTimingEntry> old_entries;
  old_entries.reserve(old_timings.size());
  for (const auto& w : old_timings)
    old_entries.push_back({w.word, static_cast<double>(w.start_ms), static_cast<double>(w.end_ms)});
  std::vector<WordTimingMs> out;
  for (const auto& e : ::vorma::vocab::relabel_word_timings(old_entries, new_text))
    out.push_back(
        {e.word, static_cast<std::uint64_t>(e.start_time), static_cast<std::uint64_t>(e.end_time)});
  return out;
}

// The transcript chosen for an utterance before rescoring.
struct Choice {
  std::string text;
  // Milliseconds from the start of the utterance; commit moves them onto the session clock.
  std::vector<WordTimingMs> timings;
  // Stays 0 when no batch pass ran, and counts a failed pass too.
  std::uint64_t batch_ms = 0;
  inf::BatchTranscript batch; // empty when the batch pass was skipped
  // Also set when the preview filled in for an empty batch result; the cleared token ids then tell
  // the two cases apart.
  bool batch_final = false;   // `text` is the batch pass's
  std::optional<std::string> language;
};

class CommitLoop {
public:
  CommitLoop(CommitModels models, Lane lane, std::shared_ptr<TentativeHost> host,
             std::shared_ptr<metrics::SessionMetrics> metrics,
             channel::Receiver<QueuedCommit> queue)
      : models_(std::move(models)), lane_(lane), name_(internal::lane_display_name(lane)),
        stage_(lane == 0 ? metrics::Stage::MicCommit : metrics::Stage::SysCommit),
        host_(std::move(host)), metrics_(std::move(metrics)), queue_(std::move(queue)) {}

  CommitLoop(const CommitLoop&) = delete;
  CommitLoop& operator=(const CommitLoop&) = delete;

  TentativeHost& host() { return *host_; }
  std::string_view name() const { return name_; }

  void run() {
    log::info(kCommitTarget, "InProcessEngine {} commit worker started", name_);
    while (auto item = queue_.recv()) {
      // Measured before handling, so it covers only the wait in the queue, and it counts every
      // kind of message, flushes included. The depth that follows leaves out the item just taken.
      metrics_->record_stage_latency(stage_, models_.now() - item->enqueued_at);
      metrics_->record_depth(stage_, queue_.len());
      handle(std::move(*item));
    }
    log::info(kCommitTarget, "InProcessEngine {} commit worker exiting (channel closed)", name_);
  }

private:
  void handle(QueuedCommit item) {
    std::visit(
        [&](auto& message) {
          using T = std::decay_t<decltype(message)>;
          if constexpr (std::is_same_v<T, FinishedUtterance>) {
            commit(std::move(message), item.enqueued_at);
          } else if constexpr (std::is_same_v<T, commit_msg::Flush>) {
            // Utterances on either side of a flush must not share one cost window: five before and
            // five after do not add up to a full one.
            window_.clear();
            message.done.send(Ack{}); // a stopper already gone is fine
            message.done = {};
          } else if constexpr (std::is_same_v<T, commit_msg::SetVocabulary>) {
            vocab_.terms = std::move(message.terms);
            // The booster is built from terms and spotter together, so a change of either one has
            // to rebuild it.
            rebuild_commit_booster(vocab_);
            log::info(kCommitTarget,
                      "InProcessEngine: {} commit-worker vocabulary set to {} term(s)", name_,
                      vocab_.terms.size());
          } else if constexpr (std::is_same_v<T, commit_msg::SetSpotter>) {
            // Read before the move, because the log line below runs after the handle has left the
            // message.
            const bool attached = message.spotter != nullptr;
            vocab_.spotter = std::move(message.spotter);
            rebuild_commit_booster(vocab_);
            log::info(kCommitTarget, "InProcessEngine: {} commit-worker CTC spotter {}", name_,
                      attached ? "attached" : "detached");
          } else if constexpr (std::is_same_v<T, commit_msg::SetTokenizer>) {
            vocab_.tokenizer = std::move(message.tokenizer);
          }
        },
        item.message);
  }

  // Batch pass on the calling thread, timed with the worker's clock; a failure
  // is an empty transcript.
  inf::BatchTranscript batch_pass(const std::vector<float>& samples, std::uint64_t& batch_ms,
                                  std::string_view failure) {
    const auto started = models_.now();
    auto result = inf::transcribe_windows(models_.batch, samples);
    // Set before the result is checked, so a failed pass still counts towards the cost.
    batch_ms = elapsed_ms(started, models_.now());
    if (!result) {
      log::warn(kSegmentTextTarget, "commit {} {}: {}", name_, failure, result.error().message);
      return {};
    }
    return std::move(*result);
  }

  // Goes from cheapest to dearest: the degrade rule and the streaming gate can settle on the
  // preview before any batch time is spent. After the pass, an empty result is filled from the
  // preview and a sparse one gives way to it. Each early return leaves batch_final false, which
  // keeps batch tokens away from rescoring.
  Choice live_choice(const FinishedUtterance& u, bool degraded) {
    Choice c;
    c.language = u.language;
    const std::string_view preview = trimmed(u.preview_text);
    auto keep_preview = [&] {
      c.text = u.preview_text;
      c.timings = u.preview_word_timings;
    };
    // A blank preview falls through to the batch pass even while degraded, as there would be no
    // text to keep.
    if (degraded && !preview.empty()) {
      log::info(kSegmentTextTarget,
                "commit {} live ASR degraded — keeping streaming preview as final ({} char(s))",
                name_, char_count(u.preview_text));
      keep_preview();
      return c;
    }
    const std::optional<std::string_view> language =
        u.language ? std::optional<std::string_view>(*u.language) : std::nullopt;
    if (keep_streaming_gate(is_v3_batch_model(models_.batch), language, u.preview_text,
                            u.samples.size())) {
      log::info(kSegmentTextTarget,
                "commit {} {} — keeping the streaming transcript ({} char(s)), batch pass skipped",
                name_, streaming_gate_reason(language), char_count(u.preview_text));
      keep_preview();
      return c;
    }
    c.batch = batch_pass(u.samples, c.batch_ms, "batch ASR failed");
    if (trimmed(c.batch.text).empty() && !preview.empty()) {
      log::info(kSegmentTextTarget,
                "commit {} batch ASR empty — falling back to preview text ({} char(s))", name_,
                char_count(u.preview_text));
      c.batch.text = u.preview_text;
      // The tokens no longer describe the text. Clearing the ids makes the timings below come from
      // the preview and stops commit from passing batch tokens to rescoring.
      c.batch.token_ids.clear();
      c.batch.token_frames.clear();
    }
    const float seconds = static_cast<float>(u.samples.size()) / 16000.0f;
    if (batch_implausibly_sparse(c.batch.text, u.preview_text, seconds)) {
      log::info(kSegmentTextTarget,
                "commit {} batch transcript implausibly sparse ({} word(s) over {:.1f}s) — "
                "keeping the streaming transcript ({} word(s)) instead",
                name_, word_count(c.batch.text), seconds, word_count(u.preview_text));
      // The time of the discarded pass stays in batch_ms, so it still counts as cost.
      keep_preview();
      return c;
    }
    c.text = c.batch.text;
    c.batch_final = true;
    c.timings = c.batch.token_ids.empty()
                    ? u.preview_word_timings
                    : batch_word_timings(c.batch.token_ids, c.batch.token_frames, u.samples.size(),
                                         models_.batch.vocab());
    return c;
  }

  // Imports with the multilingual model: the Nemotron decoder probes the
  // language and stands in for a batch result that looks unreliable.
  Choice import_choice(const FinishedUtterance& u, inf::NemotronDecoder& decoder) {
    Choice c;
    const bool v3 = is_v3_batch_model(models_.batch);
    const std::uint64_t n = u.samples.size();
    std::string probe_text;
    if (v3 && n > 0) {
      // One decoder serves all utterances of this worker, so the probe must not start from the
      // previous one's state.
      inf::nemotron_reset(decoder);
      // A chunk size of 0 would never advance the loop below.
      const std::uint64_t chunk = std::max<std::uint64_t>(1, inf::nemotron_chunk_samples(decoder));
      const std::uint64_t limit = std::min(n, kProbeSamples);
      // Stops at the first failure, once a language and some text are known, or at the limit.
      // Chunks are not cut at the limit: with 2560 samples each, 31 chunks give 79360, so a 32nd
      // is read and the probe ends at 81920.
      for (std::uint64_t pos = 0; pos < n; pos += chunk) {
        const std::uint64_t len = std::min(chunk, n - pos);
        auto step = inf::nemotron_stream_chunk(decoder,
                                               std::span<const float>(u.samples).subspan(pos, len));
        if (!step) {
          log::warn(kSegmentTextTarget, "import nemotron probe failed: {}", step.error().message);
          break;
        }
        if (decoder.language && !trimmed(inf::nemotron_text(decoder)).empty()) break;
        if (pos + len >= limit) break;
      }
      c.language = decoder.language;
      probe_text = inf::nemotron_text(decoder);
    }
    const std::optional<std::string_view> language =
        c.language ? std::optional<std::string_view>(*c.language) : std::nullopt;
    auto take_nemotron = [&](inf::NemotronTranscript& t) {
      c.text = std::move(t.text);
      c.timings = t.word_timings ? to_lane_timings(*t.word_timings) : std::vector<WordTimingMs>{};
    };
    if (v3 && keep_streaming_gate(v3, language, probe_text, n)) {
      // The gate judged the probe text, but the transcript comes from decoding the whole
      // utterance. If that decode fails, control falls through to the batch pass.
      if (auto full = inf::nemotron_decode(decoder, u.samples)) {
        log::info(kSegmentTextTarget, "commit {} import: keep-Nemotron gate — full Nemotron decode",
                  name_);
        take_nemotron(*full);
        return c;
      }
    }
    c.batch = batch_pass(u.samples, c.batch_ms, "import batch ASR failed");
    const float seconds = static_cast<float>(n) / 16000.0f;
    // Suspicion only buys a second decode. From 3 s on, fewer than 0.8 words per second is
    // suspect: 10 s of audio needs 8 words, so 7 trigger it. A shorter clip is suspect only when
    // its text is blank.
    const bool suspect =
        trimmed(c.batch.text).empty() ||
        (seconds >= 3.0f && static_cast<float>(word_count(c.batch.text)) < 0.8f * seconds);
    if (suspect) {
      if (auto full = inf::nemotron_decode(decoder, u.samples)) {
        // Fills a language the probe did not find; it is kept even if the batch text stays.
        if (!c.language) c.language = decoder.language;
        // The decode must beat the batch: some text against none, or a batch text that is sparse
        // next to it. Otherwise the suspect batch text stands.
        const bool replace = (trimmed(c.batch.text).empty() && !trimmed(full->text).empty()) ||
                             batch_implausibly_sparse(c.batch.text, full->text, seconds);
        if (replace) {
          log::info(kSegmentTextTarget,
                    "commit {} import: suspect v3 batch — finished Nemotron decode", name_);
          take_nemotron(*full);
          return c;
        }
      }
    }
    c.text = c.batch.text;
    c.batch_final = true;
    c.timings =
        batch_word_timings(c.batch.token_ids, c.batch.token_frames, n, models_.batch.vocab());
    return c;
  }

  void commit(FinishedUtterance u, Clock::time_point enqueued_at) {
    const bool with_decoder = models_.nemotron.has_value();
    // Read once, because the other lane's worker may flip the shared flag during the batch pass.
    // The choice and the cost accounting at the end must go by the same value.
    const bool degraded_at_start =
        !with_decoder && models_.asr_degraded && models_.asr_degraded->load();
    Choice c =
        with_decoder ? import_choice(u, *models_.nemotron) : live_choice(u, degraded_at_start);
    if (!with_decoder) c.language = u.language;

    // Rescoring against the session vocabulary; the batch pass's CTC matrix and
    // tokens go along only when its text is the one being rescored.
    iv::RescoreInput input;
    input.text = c.text;
    // A live batch text without token ids, such as one filled from the preview, is rescored as
    // plain text. Imports hand over their tokens but not the CTC matrix.
    const bool pass_tokens = c.batch_final && (with_decoder || !c.batch.token_ids.empty());
    if (pass_tokens) {
      if (!with_decoder) input.log_probs = std::move(c.batch.ctc_log_probs);
      input.token_ids = std::move(c.batch.token_ids);
      input.token_frames = std::move(c.batch.token_frames);
    }
    // Taken before the samples are moved out, as the cost figures below need it.
    const std::uint64_t sample_count = u.samples.size();
    input.audio = std::move(u.samples);
    input.token_vocab = &models_.batch.vocab();
    input.language = c.language;
    iv::RescoreResult rescored = rescore_committed_text(vocab_, std::move(input), label());
    // An unchanged text keeps its timings; a changed one would no longer match them word for word.
    if (rescored.text != c.text) c.timings = relabel_timings(c.timings, rescored.text);

    CommittedUtterance out;
    out.id = u.id;
    out.source = std::string(lane_source_name(lane_));
    out.state = UtteranceState::Committed;
    out.text = std::move(rescored.text);
    out.start_time = static_cast<double>(u.start_ms) / 1000.0;
    out.end_time = static_cast<double>(u.end_ms) / 1000.0;
    // Unsigned subtraction would wrap if the end lay before the start, so such a length becomes 0.
    const std::uint64_t length = u.end_ms >= u.start_ms ? u.end_ms - u.start_ms : 0;
    out.word_timings = offset_word_timings(c.timings, u.start_ms, true, length);
    if (u.embedding) {
      out.embedding_window =
          EmbeddingWindow{u.window_start_sec, u.window_len_sec, u.window_ambiguous};
      out.embedding = std::move(u.embedding);
    }
    out.language = c.language;
    host_->deliver_utterance(std::move(out));

    const std::uint64_t audio_ms = sample_count * 1000 / 16000;
    const double rescore_ms = std::chrono::duration<double, std::milli>(rescored.took).count();
    const double wall = static_cast<double>(c.batch_ms) + rescore_ms;
    // Processing time over audio time: 710 ms for 1600 ms of audio gives 0.44. Audio under 1 ms
    // reports 0 instead of dividing by zero.
    const double rtf = audio_ms >= 1 ? wall / static_cast<double>(audio_ms) : 0.0;
    log::info(kCommitTarget,
              "commit {} uuid={} audio={}ms commit_wall={:.0f}ms commit_rtf={:.2f} | "
              "batch-asr={}ms commit-rescore={}ms",
              name_, u.id.substr(0, 8), audio_ms, wall, rtf, c.batch_ms,
              std::chrono::duration_cast<std::chrono::milliseconds>(rescored.took).count());

    // Judged by the state at the start, so the utterance that engages degrade is counted and those
    // begun under it are not. The queueing time is passed, not the time of handling, so the
    // window's span follows arrival.
    if (!with_decoder && !degraded_at_start)
      note_batch_cost(window_, models_.asr_degraded, enqueued_at, c.batch_ms);
    // Comes after the cost is noted, so the utterance that engages degrade also raises the
    // warning.
    surface_degrade_warning(models_.asr_degraded, models_.degrade_toast_shown, lane_, *host_);
  }

  std::string label() const { return "commit " + std::string(name_); }

  CommitModels models_;
  Lane lane_;
  // A view: the lane's display name must outlive the loop.
  std::string_view name_;
  metrics::Stage stage_;
  std::shared_ptr<TentativeHost> host_;
  std::shared_ptr<metrics::SessionMetrics> metrics_;
  channel::Receiver<QueuedCommit> queue_;
  CommitVocabState vocab_;
  // Each lane measures its own cost, though the flag it sets is shared.
  DegradeWindow window_;
};

// The thread's entry: the loop under the panic guard, reported once.
void commit_worker_main(std::shared_ptr<CommitLoop>& loop, WorkerOutcome& outcome) {
  try {
    loop->run();
  } catch (...) {
    const std::string text = current_panic_text();
    log::error(kCommitTarget, "InProcessEngine {} commit worker PANIC: {}", loop->name(), text);
    loop->host().emit_event(
        EngineError{.message = fmt::format("commit worker ({}) crashed: {}", loop->name(), text),
                    .fatal = true,
                    .kind = EngineErrorKind::WorkerCrash});
    // Makes the join report the failure to the thread's owner.
    outcome.panic = text;
  }
  // The queue closes here: senders see the worker gone; host and metrics go.
  loop.reset();
}

} // namespace

Result<CommitWorker> spawn_commit_worker(CommitModels models, Lane lane,
                                         std::shared_ptr<TentativeHost> host,
                                         std::shared_ptr<metrics::SessionMetrics> metrics) {
  // The loop dereferences both without a check, so a null is turned away here.
  if (!host || !metrics) return fail("Failed to start the commit worker: no host or metrics");
  auto [sender, receiver] = channel::make_bounded<QueuedCommit>(kCommitChannelCapacity);
  auto loop = std::make_unique<CommitLoop>(std::move(models), lane, std::move(host),
                                           std::move(metrics), std::move(receiver));
  auto thread = WorkerThread::spawn(
      internal::lane_thread_name(lane, "commit"),
      [loop = std::shared_ptr<CommitLoop>(std::move(loop))](WorkerOutcome& outcome) mutable {
        commit_worker_main(loop, outcome);
      });
  if (!thread) return fail("Failed to start the commit worker: {}", thread.error().message);
  return CommitWorker(std::move(sender), std::move(*thread));
}

} // namespace vorma::engine
