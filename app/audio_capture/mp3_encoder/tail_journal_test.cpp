#include "app/audio_capture/mp3_encoder/tail_journal.h"

#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::audio_capture::mp3_encoder {
namespace {

namespace fs = std::filesystem;

std::vector<float> ramp(std::size_t n, float from) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = from + static_cast<float>(i) * 1e-4f;
  return out;
}

struct TailJournalTest : ::testing::Test {
  vorma::testing::TempFolder dir{"vorma-tail-journal"};
  fs::path path = dir.path() / kMicTailFile;
};

TEST_F(TailJournalTest, ReadsBackWhatWasFlushedAndNothingBuffered) {
  auto journal = TailJournal::create(path);
  ASSERT_TRUE(journal);
  journal->append(100, ramp(320, 0.1f));
  journal->append(420, ramp(160, 0.2f));
  ASSERT_TRUE(journal->flush());
  journal->append(580, ramp(320, 0.3f)); // never flushed: a kill loses it

  auto records = read_tail_journal(path);
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 2u);
  EXPECT_EQ((*records)[0].start, 100u);
  EXPECT_EQ((*records)[0].samples, ramp(320, 0.1f));
  EXPECT_EQ((*records)[1].start, 420u);
  EXPECT_EQ((*records)[1].end(), 580u);
}

TEST_F(TailJournalTest, AKillInsideARecordKeepsItsWholeSamples) {
  {
    auto journal = TailJournal::create(path);
    ASSERT_TRUE(journal);
    journal->append(0, ramp(320, 0.1f));
    journal->append(320, ramp(320, 0.2f));
    ASSERT_TRUE(journal->flush());
  }
  // The second record cut after 10 and a half samples.
  fs::resize_file(path, 8 + (12 + 320 * 4) + 12 + 42);
  auto records = read_tail_journal(path);
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 2u);
  const std::vector<float> second = ramp(320, 0.2f);
  EXPECT_EQ((*records)[1].samples, std::vector<float>(second.begin(), second.begin() + 10));
  // A header cut short is no record.
  fs::resize_file(path, 8 + (12 + 320 * 4) + 7);
  records = read_tail_journal(path);
  ASSERT_TRUE(records);
  EXPECT_EQ(records->size(), 1u);
}

TEST_F(TailJournalTest, AGrownFileIsRewrittenWithTheRecordsStillHeld) {
  auto journal = TailJournal::create(path);
  ASSERT_TRUE(journal);
  std::uint64_t at = 0;
  const std::vector<float> block = ramp(1600, 0.1f);
  while (fs::file_size(path) <= kTailRotateBytes) {
    journal->append(at, block);
    at += block.size();
    journal->release_before(at > 16000 ? at - 16000 : 0);
    ASSERT_TRUE(journal->flush());
  }
  journal->append(at, block);
  at += block.size();
  ASSERT_TRUE(journal->flush()); // rotates, then holds this block too
  // About the second held before the frontier, not the megabyte.
  EXPECT_LT(fs::file_size(path), 128u * 1024);
  EXPECT_FALSE(fs::exists(fs::path(path).concat(".new")));

  auto records = read_tail_journal(path);
  ASSERT_TRUE(records);
  ASSERT_FALSE(records->empty());
  EXPECT_EQ(records->back().end(), at);
  EXPECT_GE(records->front().start + 16000 + block.size(), at - block.size());
  for (std::size_t i = 1; i < records->size(); ++i)
    EXPECT_EQ((*records)[i].start, (*records)[i - 1].end());
}

TEST_F(TailJournalTest, RefusesAFileThatIsNoJournalAndRemovesItself) {
  vorma::testing::write_file(path, "not a journal");
  EXPECT_FALSE(read_tail_journal(path));
  auto none = read_tail_journal(dir.path() / "absent.tail");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  auto journal = TailJournal::create(path);
  ASSERT_TRUE(journal);
  journal->remove();
  EXPECT_FALSE(fs::exists(path));
}

} // namespace
} // namespace vorma::app::audio_capture::mp3_encoder
