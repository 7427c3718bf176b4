#include "app/audio_capture/mp3_encoder/encoder.h"

#include <chrono>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include <gtest/gtest.h>

#include "app/audio_capture/mp3_encoder/mixer.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::audio_capture::mp3_encoder {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint64_t kStart = 1'000'000'000;
std::uint64_t stamp_at(std::uint64_t end_sample) { return kStart + end_sample * 625; }

std::vector<float> tone(std::size_t n, std::size_t offset, float frequency) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = 0.3f * std::sin(2.0f * std::numbers::pi_v<float> * frequency *
                             static_cast<float>(offset + i) / 16000.0f);
  return out;
}

struct EncoderFixture : ::testing::Test {
  vorma::testing::TempFolder dir{"vorma-mp3-encoder"};
  fs::path path(std::string_view name) { return dir.path() / name; }
  Mp3Paths all_paths() {
    return {.mix = path("audio.mp3"),
            .data = path("audio.data"),
            .per_source = std::pair{path("audio.mic.mp3"), path("audio.system.mp3")}};
  }
  EncoderSinks open_all() {
    EncoderSinks sinks;
    auto add = [&](std::vector<EncoderSink>& list, std::string_view name) {
      // As the session opens them: audio.data bare, for the readers that seek by bytes.
      auto sink = EncoderSink::create(
          path(name), name == "audio.data" ? SinkLayout::Plain : SinkLayout::Tagged);
      ASSERT_TRUE(sink);
      list.push_back(std::move(*sink));
    };
    add(sinks.mixed, "audio.mp3");
    add(sinks.mixed, "audio.data");
    add(sinks.mic, "audio.mic.mp3");
    add(sinks.system, "audio.system.mp3");
    return sinks;
  }
  // Runs the worker on this thread over the messages queued so far.
  void run(channel::Pair<EncoderMessage>& queue, EncoderSinks sinks,
           CodecOpener codec = lame_codec_opener()) {
    { auto senders_gone = std::move(queue.sender); }
    run_encoder_worker(queue.receiver, std::move(sinks), kStart, codec);
  }
  static void feed(channel::Pair<EncoderMessage>& queue, std::uint8_t source,
                   std::uint64_t seconds) {
    for (std::uint64_t end = 320; end <= seconds * 16000; end += 320)
      queue.sender.send(Chunk{.samples = tone(320, end - 320, source == kMicSource ? 300 : 500),
                              .stamp = stamp_at(end),
                              .source = source});
  }
};

TEST_F(EncoderFixture, WritesTheMixDataAndTracksOfBothSources) {
  auto queue = channel::make_unbounded<EncoderMessage>();
  feed(queue, kMicSource, 3);
  feed(queue, kSystemSource, 3);
  queue.sender.send(Stop{});
  run(queue, open_all());

  for (std::string_view name : {"audio.mp3", "audio.data", "audio.mic.mp3", "audio.system.mp3"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(path(name)));
    EXPECT_GE(fs::file_size(path(name)), 3u * 8000);
    EXPECT_EQ(fs::file_size(path(name)) % 288, 0u);
  }
  // audio.data holds exactly the stream the mixed file holds after its Info frame.
  const std::string mixed = vorma::testing::read_file(path("audio.mp3"));
  EXPECT_NE(mixed.substr(0, 288).find("Info"), std::string::npos);
  EXPECT_EQ(mixed.substr(288), vorma::testing::read_file(path("audio.data")));
  EXPECT_NE(vorma::testing::read_file(path("audio.mic.mp3")),
            vorma::testing::read_file(path("audio.system.mp3")));
}

TEST_F(EncoderFixture, ASourceThatNeverDeliveredLeavesNoTrackFile) {
  auto queue = channel::make_unbounded<EncoderMessage>();
  feed(queue, kMicSource, 2);
  run(queue, open_all()); // the senders went away: the same end as a Stop
  EXPECT_TRUE(fs::exists(path("audio.mp3")));
  EXPECT_TRUE(fs::exists(path("audio.mic.mp3")));
  EXPECT_FALSE(fs::exists(path("audio.system.mp3")));
}

TEST_F(EncoderFixture, AFlushBeyondTheBufferedAudioIsStillAcknowledged) {
  auto queue = channel::make_unbounded<EncoderMessage>();
  feed(queue, kMicSource, 1);
  std::promise<void> ack;
  auto acknowledged = ack.get_future();
  queue.sender.send(Flush{.target_sample = 1'000'000'000, .ack = std::move(ack)});
  run(queue, open_all());
  EXPECT_EQ(acknowledged.wait_for(0s), std::future_status::ready);
}

TEST_F(EncoderFixture, WithoutAMixedStreamTheWorkerOnlyDrains) {
  vorma::testing::LogCapture logs;
  auto queue = channel::make_unbounded<EncoderMessage>();
  feed(queue, kMicSource, 1);
  std::promise<void> ack;
  auto acknowledged = ack.get_future();
  queue.sender.send(Flush{.target_sample = 100, .ack = std::move(ack)});
  queue.sender.send(Stop{});
  feed(queue, kSystemSource, 1); // after the Stop: never looked at
  CodecOpener broken = []() -> Result<std::unique_ptr<Mp3Codec>> {
    return fail("LAME init failed");
  };
  run(queue, open_all(), broken);
  EXPECT_EQ(acknowledged.wait_for(0s), std::future_status::ready);
  for (std::string_view name : {"audio.mp3", "audio.data", "audio.mic.mp3", "audio.system.mp3"})
    EXPECT_FALSE(fs::exists(path(name))) << name;
  EXPECT_TRUE(logs.contains("mp3-encoder: LAME init failed: LAME init failed"));
}

TEST_F(EncoderFixture, StartOpensWhatItCanAndNeedsAMixedSink) {
  const std::string missing_mix = path("missing/audio.mp3").string();
  const std::string missing_data = path("missing/audio.data").string();
  struct Case {
    const char* name;
    std::optional<std::string> mix;
    std::string data;
    bool starts;
    std::vector<std::string> errors;
  } cases[] = {
      {"recording off: audio.data only", std::nullopt, "audio.data", true, {}},
      {"mixed file cannot be created",
       "missing/audio.mp3",
       "audio.data",
       true,
       {"mp3-encoder: cannot create " + missing_mix + ": No such file or directory"}},
      {"no mixed sink at all",
       "missing/audio.mp3",
       "missing/audio.data",
       false,
       {"mp3-encoder: cannot create " + missing_mix + ": No such file or directory",
        "mp3-encoder: cannot create " + missing_data + ": No such file or directory",
        "mp3-encoder: no sink could be opened — recording without audio artifacts"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vorma::testing::LogCapture logs;
    Mp3Paths paths = all_paths();
    paths.mix = c.mix ? std::optional(path(*c.mix)) : std::nullopt;
    paths.data = path(c.data);
    auto handle = start_mp3_encoder(kStart, paths);
    EXPECT_EQ(handle != nullptr, c.starts);
    if (handle) finish_mp3_encoder(*handle);
    std::vector<std::string> errors;
    for (const auto& line : logs.lines())
      if (line.level == log::Level::Error) errors.push_back(line.message);
    EXPECT_EQ(errors, c.errors);
    // Without a mixed sink the tracks are never opened; a session whose
    // sources never delivered leaves none.
    EXPECT_FALSE(fs::exists(path("audio.mic.mp3")));
    EXPECT_FALSE(fs::exists(path("audio.system.mp3")));
  }
}

TEST(EncoderFeed, WarnsAtTheFirstAndEveryHundredthDrop) {
  vorma::testing::LogCapture logs;
  Mp3EncoderHandle handle;
  auto [sender, receiver] = channel::make_bounded<EncoderMessage>(1);
  handle.queue = sender;
  const std::vector<float> block(160, 0.1f);
  for (int i = 0; i < 1 + 250; ++i)
    feed_mp3_encoder(handle, kMicSource, block, 0);
  EXPECT_EQ(handle.dropped->load(), 250u);
  std::vector<std::string> warnings;
  for (const auto& line : logs.lines())
    if (line.level == log::Level::Warn) warnings.push_back(line.message);
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "mp3-encoder: feed full — dropped 1 chunks total",
                          "mp3-encoder: feed full — dropped 101 chunks total",
                          "mp3-encoder: feed full — dropped 201 chunks total",
                      }));
  ASSERT_TRUE(receiver.try_recv());
}

TEST(EncoderFeed, AGoneWorkerDropsSilently) {
  vorma::testing::LogCapture logs;
  Mp3EncoderHandle handle;
  {
    auto pair = channel::make_bounded<EncoderMessage>(1);
    handle.queue = pair.sender;
  }
  feed_mp3_encoder(handle, kSystemSource, std::vector<float>(160, 0.1f), 0);
  EXPECT_EQ(handle.dropped->load(), 0u);
  EXPECT_TRUE(logs.lines().empty());
  EXPECT_FALSE(request_mp3_flush(handle, 10, 10ms));
}

TEST(EncoderFinish, RunsOnceAndSendsOneStop) {
  Mp3EncoderHandle handle;
  auto [sender, receiver] = channel::make_unbounded<EncoderMessage>();
  handle.queue = sender;
  finish_mp3_encoder(handle);
  finish_mp3_encoder(handle);
  EXPECT_TRUE(handle.finished.load());
  auto first = receiver.try_recv();
  ASSERT_TRUE(first);
  EXPECT_TRUE(std::holds_alternative<Stop>(*first));
  EXPECT_FALSE(receiver.try_recv());
}

TEST(EncoderFinish, ReportsAWorkerThatFailed) {
  vorma::testing::TempFolder dir("vorma-mp3-encoder");
  vorma::testing::LogCapture logs;
  CodecOpener throwing = []() -> Result<std::unique_ptr<Mp3Codec>> {
    throw std::runtime_error("codec exploded");
  };
  Mp3Paths paths;
  paths.data = dir.path() / "audio.data";
  auto handle = start_mp3_encoder(kStart, paths, throwing);
  ASSERT_TRUE(handle);
  finish_mp3_encoder(*handle);
  EXPECT_TRUE(logs.contains("mp3-encoder: worker panicked during join: codec exploded"));
}

TEST_F(EncoderFixture, TheCaptureWriterFeedsFlushesAndFinishesTheWorker) {
  auto writer = mp3_encoder_starter()(kStart, all_paths());
  ASSERT_TRUE(writer);
  EXPECT_TRUE(writer->running());
  for (std::uint64_t end = 160; end <= 16000; end += 160) {
    writer->write_mp3_lane(Lane::Mic, tone(160, end - 160, 300), stamp_at(end));
    writer->write_mp3_lane(Lane::System, tone(160, end - 160, 500), stamp_at(end));
  }
  auto flushed = writer->request_flush(16000, 1000ms);
  ASSERT_TRUE(flushed);
  ASSERT_EQ(flushed->wait_for(10s), std::future_status::ready);
  // Everything up to the target is in audio.data once acknowledged.
  EXPECT_GE(fs::file_size(path("audio.data")), 4000u); // less than the sinks buffer
  writer->finish();
  writer->finish();
  EXPECT_FALSE(writer->running());
  EXPECT_FALSE(writer->request_flush(16000, 10ms));
  for (std::string_view name : {"audio.mp3", "audio.data", "audio.mic.mp3", "audio.system.mp3"})
    EXPECT_GE(fs::file_size(path(name)), 8000u) << name;
}

} // namespace
} // namespace vorma::app::audio_capture::mp3_encoder
