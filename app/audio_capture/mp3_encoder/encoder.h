// The session MP3 encoder: the capture's sender threads feed blocks of both
// sources into a bounded queue without ever waiting; the "mp3-encoder"
// thread places them on one timeline, mixes, limits and encodes them into the
// mixed file, `audio.data` and the optional track files.
//
//   auto encoder = start_mp3_encoder(start_stamp, paths);
//   if (!encoder) ...;                       // no audio files for this session
//   feed_mp3_encoder(*encoder, kMicSource, block, stamp);
//   finish_mp3_encoder(*encoder);            // every file complete and closed
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "app/audio_capture/capture_engine.h"
#include "app/audio_capture/mp3_encoder/stream.h"
#include "app/audio_capture/mp3_encoder/tail_journal.h"
#include "vorma-core/channel.h"
#include "vorma-core/thread.h"

namespace vorma::app::audio_capture::mp3_encoder {

inline constexpr std::size_t kQueueCapacity = 512;

struct Chunk {
  std::vector<float> samples;
  std::uint64_t stamp = 0; // capture clock at the block's end, 100 ns ticks
  std::uint8_t source = 0; // kMicSource or kSystemSource
};
// Encode up to `target_sample`, flush the files, then set `ack`.
struct Flush {
  std::uint64_t target_sample = 0;
  std::promise<void> ack;
};
struct Stop {};
using EncoderMessage = std::variant<Chunk, Flush, Stop>;

// How far before the encode frontier the tail journals still keep audio:
// more than the limiter and LAME hold before bytes reach the files.
inline constexpr std::uint64_t kTailMarginSamples = 16000;

// The open files of one session, by stream, and the lanes' tail journals.
struct EncoderSinks {
  std::vector<EncoderSink> mixed; // the mixed file (when recorded), then audio.data
  std::vector<EncoderSink> mic;
  std::vector<EncoderSink> system;
  std::optional<TailJournal> mic_tail;
  std::optional<TailJournal> system_tail;
};

// The worker's body: runs until `Stop` or until every sender is gone, then
// finishes the files. A track file stays only when its source delivered and
// neither it nor the mix stopped. Without a mixed stream it only drains the
// queue (acknowledging each `Flush`). The tail journals are deleted once the
// files are complete (or at once, without a mixed stream).
void run_encoder_worker(channel::Receiver<EncoderMessage>& queue, EncoderSinks sinks,
                        std::uint64_t session_start, const CodecOpener& open_codec);

// What the feeders and the stop paths share.
struct Mp3EncoderHandle {
  channel::Sender<EncoderMessage> queue;
  std::shared_ptr<std::atomic<std::uint64_t>> dropped =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  std::mutex worker_mutex;
  std::optional<NamedThread> worker;           // behind worker_mutex
  std::shared_ptr<std::string> worker_failure; // set by a body that threw
  std::atomic<bool> finished{false};
};

// Opens the sinks of `paths` and the lanes' tail journals beside `audio.data`
// (`kMicTailFile`, `kSystemTailFile`; a journal that cannot be created is
// logged and left out) and starts the worker; nothing (logged) when no mixed
// sink opened or the thread could not start.
std::shared_ptr<Mp3EncoderHandle> start_mp3_encoder(std::uint64_t session_start,
                                                    const Mp3Paths& paths,
                                                    CodecOpener open_codec = lame_codec_opener());

// Offers a copy of `samples` to the queue without waiting; a full queue drops
// it (counted, warned at the 1st, 101st, ... drop), a gone worker silently.
void feed_mp3_encoder(Mp3EncoderHandle& handle, std::uint8_t source, std::span<const float> samples,
                      std::uint64_t stamp);

// Asks for everything up to `target_sample` to be written, waiting at most
// `send_deadline` for room; the future is ready once it is. Nothing when the
// request found no room or no worker.
std::optional<std::future<void>> request_mp3_flush(Mp3EncoderHandle& handle,
                                                   std::uint64_t target_sample,
                                                   std::chrono::milliseconds send_deadline);

// Once: sends `Stop` (waiting for room) and waits for the worker, so every
// file is flushed and closed on return. Later calls return at once.
void finish_mp3_encoder(Mp3EncoderHandle& handle);

// The capture's MP3 writer over this encoder (Lane::Mic feeds source 0,
// Lane::System source 1); finished when dropped.
Mp3EncoderStarter mp3_encoder_starter();

} // namespace vorma::app::audio_capture::mp3_encoder
