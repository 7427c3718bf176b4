/*
 * Checks the sample ring, the capture error texts and the shared capture cells through their
 * public functions. The ring tests hold both halves of one pair, first on a single thread to pin
 * the overflow arithmetic, then with the producer moved to a writer thread to check order under
 * concurrency.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <thread>

#include "app/audio_capture/capture_types.h"

namespace vorma::app::audio_capture {
namespace {

TEST(SampleRingTest, AnUndrainedRingTakes96000SamplesThenCountsTheRest) {
  auto [producer, consumer] = make_sample_ring();
  for (int i = 0; i < 96000; ++i)
    ASSERT_TRUE(producer.push(static_cast<float>(i)));
  // A plain `push` that fails leaves the overflow counter alone. The 11 expected below is 1 from
  // `push_one_or_count` plus 10 from `push_or_count`.
  EXPECT_FALSE(producer.push(1.0f));
  producer.push_one_or_count(2.0f);
  std::vector<float> more(10, 3.0f);
  EXPECT_EQ(producer.push_or_count(more), 0u);
  EXPECT_EQ(consumer.overflow()->load(), 11u);
  EXPECT_EQ(consumer.size(), 96000u);

  std::vector<float> out(5);
  ASSERT_EQ(consumer.pop(out), 5u);
  EXPECT_EQ(out, (std::vector<float>{0, 1, 2, 3, 4}));
  // Room again after the consumer read.
  EXPECT_EQ(producer.push_or_count(more), 5u);
  // Popping 5 made room for 5 of the 10 new samples, so the other 5 raise the count from 11 to 16.
  EXPECT_EQ(consumer.overflow()->load(), 16u);
}

TEST(SampleRingTest, KeepsOrderAcrossTheWrapAndBetweenThreads) {
  // A ring of 1000 carries 200000 samples, so the positions wrap many times. Blocks of 37 against
  // reads of 123 keep the two sides from moving in step.
  auto [producer, consumer] = make_sample_ring(1000);
  constexpr int kTotal = 200000;
  std::thread writer([p = std::move(producer)]() mutable {
    std::vector<float> block(37);
    int next = 0;
    while (next < kTotal) {
      const int n = std::min<int>(37, kTotal - next);
      for (int i = 0; i < n; ++i)
        block[i] = static_cast<float>(next + i);
      // Retry what does not fit, so the test sees every sample.
      std::size_t stored = 0;
      while (stored < static_cast<std::size_t>(n)) {
        if (p.push(block[stored]))
          ++stored;
        else
          std::this_thread::yield();
      }
      next += n;
    }
  });
  std::vector<float> got;
  std::vector<float> buffer(123);
  while (got.size() < kTotal) {
    const std::size_t n = consumer.pop(buffer);
    got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    if (n == 0) std::this_thread::yield();
  }
  writer.join();
  // Each value equals its index, so a lost, repeated or swapped sample shows at once. Integers up
  // to 200000 are exact in a float.
  for (int i = 0; i < kTotal; ++i)
    ASSERT_EQ(got[i], static_cast<float>(i)) << i;
  // Failed attempts were retried with `push`, which does not count them.
  EXPECT_EQ(consumer.overflow()->load(), 0u);
}

TEST(CaptureErrorTest, DisplayTexts) {
  struct Case {
    CaptureError error;
    std::string text;
  };
  const Case cases[] = {
      {CaptureError::format_unavailable(), "Device stream format unavailable after retries"},
      {CaptureError::mic_start("it offers no input formats", "USB Mic"),
       "Failed to start microphone 'USB Mic': it offers no input formats"},
      {CaptureError::mic_start("it offers no input formats", std::nullopt),
       "Failed to start microphone: it offers no input formats"},
      {CaptureError::no_render_device(), "No render device available for loopback capture"},
      {CaptureError::no_input_device(), "No input device available"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(capture_error_text(c.error), c.text);
}

TEST(CaptureCellsTest, StartNeutralAndSlotsCopyOut) {
  CaptureCells cells = make_capture_cells();
  EXPECT_FALSE(cells.stream_discontinuity->load());
  EXPECT_EQ(cells.system_boost_db->load(), 0.0f);
  EXPECT_EQ(shared_text_get(cells.output_in_use), std::nullopt);
  EXPECT_FALSE(cells.output_hook->hook.has_value());
  {
    // Writers take the slot's mutex themselves, while `shared_text_get` is called after this block
    // has released it.
    std::lock_guard lock(cells.output_in_use->mutex);
    cells.output_in_use->value = "sink-1";
  }
  EXPECT_EQ(shared_text_get(cells.output_in_use), "sink-1");
}

} // namespace
} // namespace vorma::app::audio_capture
