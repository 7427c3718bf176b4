// What a lane's commit worker receives on its bounded queue: finished
// utterances to recognise and deliver, flush requests, and the session's
// vocabulary boost. Also the models the worker recognises with.
//
//   commit_tx.send(QueuedCommit{std::move(finished), now()});   // blocks while 16 wait
//   commit_tx.send(QueuedCommit{commit_msg::Flush{ack_tx}, now()});
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "vorma-core/channel.h"
#include "vorma-core/session_metrics.h"
#include "vorma-engine/lane/utterance.h"
#include "vorma-engine/vocab/ctc_bundle.h"
#include "vorma-engine/workers/lane_message.h"
#include "vorma-inference/asr_variant.h"
#include "vorma-inference/preview_nemotron.h"
#include "vorma-inference/vocab/bpe_tokenizer.h"
#include "vorma-inference/vocab/vocabulary_term.h"

namespace vorma::engine {

// Capacity of a commit queue; a sender waits while it is full.
inline constexpr std::size_t kCommitChannelCapacity = 16;

namespace commit_msg {

// Acknowledged once every item queued before it has been handled.
struct Flush {
  channel::Sender<Ack> done;
};

struct SetVocabulary {
  std::vector<inference::vocab::VocabularyTerm> terms;
};

// The loaded CTC bundle's spotter, or none when no bundle is loaded.
struct SetSpotter {
  vocab::TermSpotterHandle spotter;
};

// The same bundle's tokenizer, or none.
struct SetTokenizer {
  inference::vocab::BpeTokenizerHandle tokenizer;
};

} // namespace commit_msg

using CommitMessage = std::variant<FinishedUtterance, commit_msg::Flush, commit_msg::SetVocabulary,
                                   commit_msg::SetSpotter, commit_msg::SetTokenizer>;

// A message with the instant its sender queued it.
struct QueuedCommit {
  CommitMessage message;
  std::chrono::steady_clock::time_point enqueued_at{};
};

// A flag shared between the workers of both live lanes.
using SharedFlag = std::shared_ptr<std::atomic<bool>>;

struct CommitModels {
  inference::BatchHandles batch;
  // Imports with the multilingual batch model only: a second opinion.
  std::optional<inference::NemotronDecoder> nemotron;
  // Live degrade: the one flag of both lanes' workers; null for imports.
  SharedFlag asr_degraded;
  // The degrade warning was surfaced in this degraded period; null for imports.
  SharedFlag degrade_toast_shown;
  // The monotonic clock the worker measures batch time and queue latency with.
  metrics::MonotonicClock now = std::chrono::steady_clock::now;
};

} // namespace vorma::engine
