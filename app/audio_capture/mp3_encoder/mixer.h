// The session encoder's timeline: places each source's blocks by their
// capture stamps, holds them until both sources had their chance to arrive,
// and hands the encoder equal pieces of the mix and of each source.
//
//   Mixer mixer(session_start);
//   mixer.place(kMicSource, block, stamp, streams);  // may encode older pieces
//   mixer.drain(streams);                            // everything still held
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace vorma::app::audio_capture::mp3_encoder {

inline constexpr std::uint8_t kMicSource = 0;
inline constexpr std::uint8_t kSystemSource = 1;
inline constexpr std::size_t kSourceCount = 2;

inline constexpr std::uint64_t kSamplesPerSecond = 16000;
// A gap up to this is capture jitter: the block joins its predecessor.
inline constexpr std::uint64_t kGapToleranceSamples = 800;
// After this many gapped blocks in a row the gap is taken as real.
inline constexpr std::uint32_t kGapRunBlocks = 50;
// How far the encoded timeline stays behind a source's newest block.
inline constexpr std::uint64_t kEncodeLagSamples = 32000;
inline constexpr std::uint64_t kEncodePieceSamples = 16000;
// The files (and the lanes' tail journals) are handed to the system at the
// first block and then each time the newest block has advanced this far: a
// killed program loses no more.
inline constexpr std::uint64_t kSinkFlushSamples = 8000;
inline constexpr std::uint64_t kBehindWarnSamples = 16000;

// The timeline sample at which a block stamped `stamp` (100 ns ticks of the
// capture clock) ends, in a session that started at `session_start`; 0 for a
// stamp before the start.
std::uint64_t end_sample_at(std::uint64_t stamp, std::uint64_t session_start);

// Where one source's blocks go on the timeline. Small gaps between blocks are
// closed; a lasting gap (a run of 50 gapped blocks) is kept, at its smallest.
class BlockPlacer {
public:
  // The start of a block of `n` samples whose stamp says it starts at `proposed`.
  std::uint64_t place(std::uint64_t proposed, std::size_t n);
  std::uint64_t expected_end() const { return expected_end_; }

private:
  bool has_previous_ = false;
  std::uint64_t expected_end_ = 0;
  bool in_run_ = false;
  std::uint64_t smallest_gap_ = 0;
  std::uint32_t run_blocks_ = 0;
};

// The streams the mixer encodes into.
class MixTarget {
public:
  virtual ~MixTarget() = default;
  // The next piece of the timeline: the sum of both sources and each source
  // alone, all of one length.
  virtual void encode(std::span<const float> mixed, std::span<const float> mic,
                      std::span<const float> system) = 0;
  // Pushes buffered bytes to the files.
  virtual void flush_sinks() = 0;
  // A block as it lies on the timeline (cut at the frontier), before any of it
  // is encoded; everything before `frontier` has been.
  virtual void placed(std::uint8_t /*source*/, std::uint64_t /*start*/,
                      std::span<const float> /*samples*/, std::uint64_t /*frontier*/) {}
};

class Mixer {
public:
  explicit Mixer(std::uint64_t session_start) : session_start_(session_start) {}

  // Places a block of `source` stamped at its end with `stamp`; encodes what
  // lies more than 2 s before the source's newest sample. Audio behind the
  // encoded timeline is cut off (and counted). Flushes the files at the first
  // block and each time the newest placed sample has advanced half a second.
  void place(std::uint8_t source, std::span<const float> samples, std::uint64_t stamp,
             MixTarget& target);
  // Encodes up to `target_sample` (no further than what is held), then flushes.
  void flush(std::uint64_t target_sample, MixTarget& target);
  // Encodes everything held.
  void drain(MixTarget& target);

  // Everything before this sample has been encoded.
  std::uint64_t frontier() const { return frontier_; }
  // Samples that arrived behind the frontier and were cut off.
  std::uint64_t behind_total() const { return behind_total_; }
  bool delivered(std::uint8_t source) const { return delivered_[source]; }
  std::size_t held(std::uint8_t source) const { return pending_[source].size(); }

private:
  void encode_up_to(std::uint64_t end, MixTarget& target);
  std::uint64_t longest_held() const;

  std::uint64_t session_start_;
  std::array<BlockPlacer, kSourceCount> placers_;
  // Element 0 of each queue is the sample at the frontier.
  std::array<std::deque<float>, kSourceCount> pending_;
  std::array<bool, kSourceCount> delivered_{};
  std::uint64_t frontier_ = 0;
  std::uint64_t behind_total_ = 0;
  std::uint64_t newest_ = 0; // the end of the newest placed block
  // 0: the first block is flushed at once, however late the capture began.
  std::uint64_t next_flush_ = 0;
  std::vector<float> mixed_, mic_, system_; // piece buffers, reused
};

} // namespace vorma::app::audio_capture::mp3_encoder
