#include "app/audio_capture/mp3_encoder/tail_journal.h"

#include <cstring>
#include <fstream>
#include <vector>

#include <fmt/core.h>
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

constexpr double kSessionStart = 1'790'000'000.25; // the Unix time of timeline sample 0

struct TailJournalTest : ::testing::Test {
  vorma::testing::TempFolder dir{"vorma-tail-journal"};
  fs::path path = dir.path() / kMicTailFile;
};

TEST_F(TailJournalTest, ReadsBackWhatWasFlushedAndNothingBuffered) {
  auto journal = TailJournal::create(path, kSessionStart);
  ASSERT_TRUE(journal);
  journal->append(100, ramp(320, 0.1f));
  journal->append(420, ramp(160, 0.2f));
  ASSERT_TRUE(journal->flush());
  journal->append(580, ramp(320, 0.3f)); // never flushed: a kill loses it

  auto read = read_tail_journal(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->session_start, kSessionStart);
  const std::vector<TailRecord>& records = read->records;
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].start, 100u);
  EXPECT_EQ(records[0].samples, ramp(320, 0.1f));
  EXPECT_EQ(records[1].start, 420u);
  EXPECT_EQ(records[1].end(), 580u);
}

// A side file an earlier version left (no session start after the magic) is
// still read, with no start.
TEST_F(TailJournalTest, ReadsTheOlderFormWithoutAStart) {
  std::string bytes = "VRMTAIL1";
  const std::uint64_t start = 640;
  const std::uint32_t count = 2;
  const float samples[] = {0.5f, -0.25f};
  bytes.append(reinterpret_cast<const char*>(&start), 8);
  bytes.append(reinterpret_cast<const char*>(&count), 4);
  bytes.append(reinterpret_cast<const char*>(samples), sizeof samples);
  vorma::testing::write_file(path, bytes);

  auto read = read_tail_journal(path);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_FALSE(read->session_start);
  ASSERT_EQ(read->records.size(), 1u);
  EXPECT_EQ(read->records[0].start, 640u);
  EXPECT_EQ(read->records[0].samples, (std::vector<float>{0.5f, -0.25f}));
}

TEST_F(TailJournalTest, AKillInsideARecordKeepsItsWholeSamples) {
  {
    auto journal = TailJournal::create(path, kSessionStart);
    ASSERT_TRUE(journal);
    journal->append(0, ramp(320, 0.1f));
    journal->append(320, ramp(320, 0.2f));
    ASSERT_TRUE(journal->flush());
  }
  // The second record cut after 10 and a half samples.
  constexpr std::size_t kHead = 8 + 8; // the magic and the session start
  fs::resize_file(path, kHead + (12 + 320 * 4) + 12 + 42);
  auto read = read_tail_journal(path);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->records.size(), 2u);
  const std::vector<float> second = ramp(320, 0.2f);
  EXPECT_EQ(read->records[1].samples, std::vector<float>(second.begin(), second.begin() + 10));
  // A header cut short is no record.
  fs::resize_file(path, kHead + (12 + 320 * 4) + 7);
  read = read_tail_journal(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->records.size(), 1u);
  // Nor is a file cut inside its start.
  fs::resize_file(path, 12);
  read = read_tail_journal(path);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->records.empty());
}

// A damaged header is counted: one whose count is 0 or larger than any block
// ends the read (where the next record begins is lost with it) and leaves
// the bytes from it on unread; one whose end overflows the counter is
// skipped, the records after it still in step. A record a kill cut short is
// neither.
TEST_F(TailJournalTest, ADamagedHeaderIsCountedAndTheBytesItLeavesUnreadAreTold) {
  constexpr std::size_t kHead = 8 + 8; // the magic and the session start
  constexpr std::size_t kRecordBytes = 12 + 320 * 4;
  struct Case {
    const char* what;
    std::uint64_t start; // of the second of three records
    std::uint32_t count;
    std::size_t kept;    // records read
    std::size_t damaged; // records counted as damaged
    std::uint64_t unread;
  };
  for (const Case& c : {
           Case{"a count of 0", 320, 0, 1, 1, 2 * kRecordBytes},
           Case{"a count above any block", 320, 16000 * 60 + 1, 1, 1, 2 * kRecordBytes},
           Case{"a count of a block and then some", 320, 0x80000140, 1, 1, 2 * kRecordBytes},
           Case{"an end past the counter's range", UINT64_MAX - 100, 320, 2, 1, 0},
           Case{"a sane header", 320, 320, 3, 0, 0},
       }) {
    SCOPED_TRACE(c.what);
    {
      auto journal = TailJournal::create(path, kSessionStart);
      ASSERT_TRUE(journal);
      for (std::uint64_t start : {0, 320, 640})
        journal->append(start, ramp(320, 0.1f));
      ASSERT_TRUE(journal->flush());
    }
    std::string bytes = vorma::testing::read_file(path);
    ASSERT_EQ(bytes.size(), kHead + 3 * kRecordBytes);
    std::memcpy(bytes.data() + kHead + kRecordBytes, &c.start, 8);
    std::memcpy(bytes.data() + kHead + kRecordBytes + 8, &c.count, 4);
    vorma::testing::write_file(path, bytes);

    auto read = read_tail_journal(path);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->records.size(), c.kept);
    EXPECT_EQ(read->records.front().start, 0u);
    EXPECT_EQ(read->records.back().end(), c.kept == 1 ? 320u : 960u);
    EXPECT_EQ(read->damaged_records, c.damaged);
    EXPECT_EQ(read->unread_bytes, c.unread);
  }
  // A last record cut short keeps its whole samples and is no damage.
  fs::resize_file(path, kHead + 2 * kRecordBytes + 12 + 42);
  auto read = read_tail_journal(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->records.size(), 3u);
  EXPECT_EQ(read->records.back().samples.size(), 10u);
  EXPECT_EQ(read->damaged_records, 0u);
  EXPECT_EQ(read->unread_bytes, 0u);
}

// A file that cannot be read answers its error; nothing is thrown.
TEST_F(TailJournalTest, AJournalThatCannotBeReadAnswersItsError) {
  fs::create_directory(path);
  auto read = read_tail_journal(path);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, fmt::format("cannot read {}: Is a directory", path.string()));
}

TEST_F(TailJournalTest, AGrownFileIsRewrittenWithTheRecordsStillHeld) {
  auto journal = TailJournal::create(path, kSessionStart);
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

  auto read = read_tail_journal(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->session_start, kSessionStart); // the rewritten file keeps it
  const std::vector<TailRecord>& records = read->records;
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().end(), at);
  EXPECT_GE(records.front().start + 16000 + block.size(), at - block.size());
  for (std::size_t i = 1; i < records.size(); ++i)
    EXPECT_EQ(records[i].start, records[i - 1].end());
}

TEST_F(TailJournalTest, RefusesAFileThatIsNoJournalAndRemovesItself) {
  vorma::testing::write_file(path, "not a journal");
  EXPECT_FALSE(read_tail_journal(path));
  auto none = read_tail_journal(dir.path() / "absent.tail");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->records.empty());

  auto journal = TailJournal::create(path, kSessionStart);
  ASSERT_TRUE(journal);
  journal->remove();
  EXPECT_FALSE(fs::exists(path));
}

} // namespace
} // namespace vorma::app::audio_capture::mp3_encoder
