// The feed of an import: the decoded blocks of one file, as fast as the
// system lane's inference worker takes them, with a copy to the MP3 encoder
// stamped on the import's own capture clock.
//
//   DecoderBlocks blocks(admitted.decoder);
//   FeedResult fed = feed_import(blocks, {.worker = infer.sender, .mp3 = mp3.get(), ...});
//   if (fed.worker_gone) discard();
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "app/audio_capture/capture_engine.h"
#include "app/engine/import/decoder.h"
#include "vorma-core/channel.h"
#include "vorma-engine/workers/lane_message.h"

namespace vorma::app::engine {

// Where the feed reads its audio: the file's decoder, or a test's blocks.
class ImportBlockSource {
public:
  virtual ~ImportBlockSource() = default;
  virtual bool finished() const = 0;
  virtual ImportDecoder::Next next_block() = 0;
};

class DecoderBlocks final : public ImportBlockSource {
public:
  explicit DecoderBlocks(ImportDecoder& decoder) : decoder_(decoder) {}
  bool finished() const override { return decoder_.finished(); }
  ImportDecoder::Next next_block() override { return decoder_.next_block(); }

private:
  ImportDecoder& decoder_;
};

struct FeedTargets {
  const channel::Sender<vorma::engine::LaneMessage>* worker = nullptr;
  audio_capture::Mp3Writer* mp3 = nullptr; // null: no audio files
  std::uint64_t capture_start = 0;         // 100 ns ticks
  std::atomic<bool>* cancel = nullptr;
  std::function<bool()> cancelled; // the caller's probe; a yes sets `cancel`
};

struct FeedResult {
  std::uint64_t samples_fed = 0;
  // The worker's queue closed under the feed: the rest of the file was not
  // transcribed.
  bool worker_gone = false;
};

// Feeds until the source ends, the cancel flag is set or the worker is gone.
FeedResult feed_import(ImportBlockSource& blocks, const FeedTargets& targets);

// The capture clock (100 ns ticks) at the end of `samples` 16 kHz samples.
inline std::uint64_t feed_stamp(std::uint64_t capture_start, std::uint64_t samples) {
  return capture_start + samples * 625;
}

} // namespace vorma::app::engine
