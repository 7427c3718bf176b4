#include "app/engine/import/import_feed.h"

#include <chrono>
#include <future>
#include <thread>
#include <utility>

#include "vorma-core/log.h"

namespace vorma::app::engine {
namespace {

namespace eng = vorma::engine;
constexpr std::string_view kTarget = "vorma_app::engine::import::session";

// The encoder's feed drops what it has no room for, and a file is decoded far
// faster than it plays: every few seconds of audio the feed waits until the
// encoder has written what it was given, so the MP3 loses nothing.
constexpr std::uint64_t kMp3CatchUpSamples = 4 * 16000;
constexpr std::chrono::seconds kMp3CatchUpDeadline{5};

void catch_up(audio_capture::Mp3Writer& mp3, std::uint64_t samples) {
  if (auto written = mp3.request_flush(samples, kMp3CatchUpDeadline)) written->wait();
}

// Waits for room in the worker's bounded queue; false once the worker is gone.
bool offer_block(const channel::Sender<eng::LaneMessage>& worker, eng::AudioBlock block) {
  eng::LaneMessage message{std::move(block), std::chrono::steady_clock::now()};
  for (;;) {
    switch (worker.offer(std::move(message))) {
    case channel::Offer::Accepted: return true;
    case channel::Offer::Disconnected: return false;
    case channel::Offer::Full: std::this_thread::sleep_for(std::chrono::milliseconds(1)); break;
    }
  }
}

} // namespace

FeedResult feed_import(ImportBlockSource& blocks, const FeedTargets& targets) {
  FeedResult result;
  std::uint64_t next_catch_up = kMp3CatchUpSamples;
  for (;;) {
    if (blocks.finished() || targets.cancel->load()) break;
    ImportDecoder::Next next = blocks.next_block();
    if (next.step == ImportDecoder::Step::End) break;
    if (next.step == ImportDecoder::Step::Nothing || next.block.empty()) continue;

    result.samples_fed += next.block.size();
    const std::uint64_t stamp = feed_stamp(targets.capture_start, result.samples_fed);
    if (targets.mp3) {
      targets.mp3->write_mp3_lane(audio_capture::Lane::System, next.block, stamp);
      if (result.samples_fed >= next_catch_up) {
        catch_up(*targets.mp3, result.samples_fed);
        next_catch_up = result.samples_fed + kMp3CatchUpSamples;
      }
    }
    if (!offer_block(*targets.worker, eng::AudioBlock{std::move(next.block), stamp})) {
      log::error(kTarget, "import: worker exited mid-feed, audio dropped");
      result.worker_gone = true;
      break;
    }
    if (targets.cancelled && targets.cancelled()) targets.cancel->store(true);
  }
  return result;
}

} // namespace vorma::app::engine
