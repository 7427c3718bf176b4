/*
 * Turns each queued region into corrected text or into the decision to keep its preview. A job
 * goes from the receive loop to correct_region, which first brings the vocabulary state in line
 * with the job's snapshot, then runs the gate, the batch pass, two checks on its text and the
 * rescoring. Each of these steps before the rescoring can end the work with no text, and the
 * result still carries the region id. The loop owns its corrector, so the state kept between jobs
 * needs no lock.
 */
#include "vorma-engine/dictation/region_correction.h"

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vorma-core/log.h"
#include "vorma-engine/lane/transcript_choice.h"
#include "vorma-inference/batch_recogniser.h"

namespace vorma::engine::dictation {

namespace {

namespace vi = inference::vocab;

// At 16 samples per millisecond, 48000 samples are logged as 3000 ms.
constexpr std::uint64_t kSamplesPerMs = 16;
constexpr float kSampleRate = 16000.0f;

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - since)
                                        .count());
}

// Rebuilds the vocabulary state when the job carries another snapshot than the last one.
void adopt_snapshot(RegionCorrector& corrector, const BoosterSnapshot& snapshot) {
  // Pointers are compared, not contents: regions that share a snapshot skip the rebuild, while a
  // new snapshot with equal terms still causes one.
  if (snapshot == corrector.snapshot) return;
  // Starting from an empty state means a null snapshot leaves no terms, spotter or tokenizer of
  // the previous one behind.
  corrector.vocab = CommitVocabState{};
  if (snapshot) {
    corrector.vocab.terms = snapshot->terms;
    corrector.vocab.spotter = snapshot->spotter;
    corrector.vocab.tokenizer = snapshot->tokenizer;
    rebuild_commit_booster(corrector.vocab);
  }
  // Holding the pointer also keeps the snapshot alive, so a later one cannot be given the same
  // address and pass for it in the comparison above.
  corrector.snapshot = snapshot;
  log::info(kDictationBundleTarget, "[dictation][batch] vocabulary boost {}",
            snapshot ? fmt::format("armed with {} term(s)", snapshot->terms.size())
                     : std::string("off"));
}

// The batch pass, retried once on an error; none after two errors.
std::optional<inference::BatchTranscript> batch_pass(const RegionCorrector& corrector,
                                                     const RegionJob& job) {
  // The samples are only read here and stay in the job, since the retry needs them again and the
  // rescoring takes them afterwards.
  auto transcript = inference::transcribe_windows(corrector.batch, job.samples);
  if (transcript) return std::move(*transcript);
  log::warn(kDictationBundleTarget, "dictation batch correction failed, retrying once: {}",
            transcript.error().message);
  transcript = inference::transcribe_windows(corrector.batch, job.samples);
  if (transcript) return std::move(*transcript);
  log::warn(kDictationBundleTarget, "[dictation][batch] region {} correction failed twice: {}",
            job.region, transcript.error().message);
  return std::nullopt;
}

// Returning none keeps the preview. On the way to the rescoring the samples are moved out of
// `job`, so a caller that needs them or their count must read them before the call.
std::optional<std::string> corrected_text(RegionCorrector& corrector, RegionJob& job) {
  const std::uint64_t samples = job.samples.size();
  const std::optional<std::string_view> language =
      job.language ? std::optional<std::string_view>(*job.language) : std::nullopt;
  // Asked before the batch pass, so a region that keeps its preview here costs no recognition.
  if (keep_streaming_gate(is_v3_batch_model(corrector.batch), language, job.preview, samples)) {
    log::info(kDictationBundleTarget, "[dictation] keeping streaming preview (keep-Nemotron gate)");
    return std::nullopt;
  }
  auto transcript = batch_pass(corrector, job);
  if (!transcript) return std::nullopt;

  std::string batch(trimmed(transcript->text));
  // Blank batch text must not wipe out a preview that has words. When both are blank there is
  // nothing to protect, and the region goes on to the next check.
  if (batch.empty() && !trimmed(job.preview).empty()) {
    log::info(kDictationBundleTarget, "[dictation] batch empty \u2014 keeping streaming preview");
    return std::nullopt;
  }
  // The length is passed in seconds as a float, so 24000 samples count as 1.5 and not as a whole
  // number.
  if (batch_implausibly_sparse(batch, job.preview, static_cast<float>(samples) / kSampleRate)) {
    log::info(kDictationBundleTarget,
              "[dictation] batch implausibly sparse \u2014 keeping streaming preview");
    return std::nullopt;
  }
  vi::RescoreInput input;
  input.text = std::move(batch);
  input.log_probs = std::move(transcript->ctc_log_probs);
  input.audio = std::move(job.samples);
  input.token_ids = std::move(transcript->token_ids);
  input.token_frames.assign(transcript->token_frames.begin(), transcript->token_frames.end());
  // This is an address, not a copy, so the batch vocabulary has to stay in place until the
  // rescoring returns.
  input.token_vocab = &corrector.batch.vocab();
  input.language = job.language;
  auto rescored = rescore_committed_text(corrector.vocab, std::move(input), "dictation");
  if (rescored.took.count() > 0) {
    log::debug(kDictationBundleTarget, "[dictation][batch] vocab rescore took {} ms",
               std::chrono::duration_cast<std::chrono::milliseconds>(rescored.took).count());
  }
  return std::move(rescored.text);
}

} // namespace

RegionResult correct_region(RegionCorrector& corrector, RegionJob job) {
  adopt_snapshot(corrector, job.booster);
  // Counted up front because corrected_text gets the job to modify; both log lines use this
  // number.
  const std::uint64_t preview_chars = char_count(job.preview);
  log::info(kDictationBundleTarget,
            "[dictation][batch] correcting region {}: {} ms audio, preview {} chars in", job.region,
            job.samples.size() / kSamplesPerMs, preview_chars);
  const auto started = std::chrono::steady_clock::now();
  // The id is copied from the job whether or not there is text, which lets the receiver match a
  // result to its region.
  RegionResult result{corrected_text(corrector, job), job.region};
  log::info(kDictationBundleTarget, "[dictation][batch] region {} resolved in {} ms \u2192 {}",
            result.region, elapsed_ms(started),
            result.text ? fmt::format("{} chars out (from {} preview)", char_count(*result.text),
                                      preview_chars)
                        : std::string("kept streaming preview"));
  return result;
}

void correct_dictation_region(channel::Receiver<RegionJob> jobs,
                              channel::Sender<RegionResult> results,
                              inference::BatchHandles batch) {
  RegionCorrector corrector(std::move(batch));
  while (auto job = jobs.recv()) {
    // A failed send ends the loop after the current region was corrected in full; jobs still
    // queued are then left uncorrected.
    if (!results.send(correct_region(corrector, std::move(*job)))) break;
  }
}

vorma::Result<NamedThread> spawn_dictation_batch(channel::Receiver<RegionJob> jobs,
                                                 channel::Sender<RegionResult> results,
                                                 inference::BatchHandles batch) {
  // std::function needs a copyable body: the receiver travels in a shared slot.
  auto jobs_slot = std::make_shared<channel::Receiver<RegionJob>>(std::move(jobs));
  auto thread = NamedThread::spawn(
      std::string(kDictationBatchThread),
      [jobs_slot, results = std::move(results), batch = std::move(batch)]() mutable {
        // The captures are moved out, which is why the lambda is mutable and why its body can run
        // only once. The moves also make the receiver and the sender end with the loop, not with
        // the thread object.
        correct_dictation_region(std::move(*jobs_slot), std::move(results), std::move(batch));
      });
  if (!thread)
    return vorma::fail("Failed to spawn dictation-batch thread: {}", thread.error().message);
  return std::move(*thread);
}

} // namespace vorma::engine::dictation
