/*
 * Runs recorded_at on files put together byte by byte. Small helpers nest boxes as strings, the
 * fixture writes them to a temporary folder under a chosen modification time, and the tests
 * compare the start and, in some, the logged source. The current time is passed in as a constant,
 * so the results do not depend on the day of the run. The creation and modification times lie far
 * apart, so the start alone shows which was used.
 */
#include "app/engine/import/recorded_at.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::engine {
namespace {

constexpr std::uint64_t k1904 = 2082844800;
constexpr double kNow = 1'800'000'000.0;
// The half second shows whether the nanosecond part is carried through.
constexpr double kModified = 1'700'000'000.5;

// Highest byte first, so be(512, 4) gives 00 00 02 00. Values wider than `bytes` lose their upper
// part.
std::string be(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i)
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

std::string box(std::string_view type, const std::string& payload) {
  // The size counts its own 8-byte header, so an empty payload gives 8.
  return be(8 + payload.size(), 4) + std::string(type) + payload;
}

std::string large_box(std::string_view type, const std::string& payload) {
  // The 1 sends the reader to the 8-byte size behind the type; that size counts a header of 16.
  return be(1, 4) + std::string(type) + be(16 + payload.size(), 8) + payload;
}

std::string ftyp() { return box("ftyp", "isom" + be(512, 4) + "isomiso2mp41"); }

std::string mvhd_v0(std::uint64_t created) {
  // Version and flags are zero, then two times of 4 bytes each; the filling brings the content to
  // 100 bytes.
  return box("mvhd", be(0, 4) + be(created, 4) + be(created, 4) + std::string(88, '\0'));
}

std::string mvhd_v1(std::uint64_t created) {
  // The leading 01 is the version byte that makes the reader take an 8-byte time.
  return box("mvhd", be(0x01000000, 4) + be(created, 8) + be(created, 8) + std::string(100, '\0'));
}

struct RecordedAt : ::testing::Test {
  vorma::testing::TempFolder dir{"vorma-recorded-at"};
  vorma::testing::LogCapture logs;

  ImportRequest file(const std::string& bytes, double modified = kModified) {
    const auto path = dir.path() / "call.m4a";
    vorma::testing::write_file(path, bytes);
    timespec times[2];
    // Splits the time into whole seconds and nanoseconds: 1700000000.5 becomes 1700000000 and
    // 500000000.
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(modified);
    times[0].tv_nsec = times[1].tv_nsec =
        static_cast<long>((modified - static_cast<double>(times[0].tv_sec)) * 1e9);
    // Has to follow the write, which would otherwise set the modification time to the real current
    // time.
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    ImportRequest request;
    request.path = path;
    return request;
  }
};

struct ContainerCase {
  const char* name;
  std::string bytes;
  bool from_container; // else from the modification time
};

class RecordedAtContainer : public RecordedAt,
                            public ::testing::WithParamInterface<ContainerCase> {};

// With k1904 added this is 3732844800, which still fits the 4-byte field of version 0.
constexpr std::uint64_t kCreated = 1'650'000'000;

TEST_P(RecordedAtContainer, ReadsTheMovieHeaderOrFallsBack) {
  const ContainerCase& c = GetParam();
  const auto start = recorded_at(file(c.bytes), 100.0, kNow);
  ASSERT_TRUE(start);
  if (c.from_container) {
    // The container's time is already the start, so the 100 seconds are taken off only in the
    // other branch.
    EXPECT_DOUBLE_EQ(*start, static_cast<double>(kCreated));
    EXPECT_TRUE(logs.contains("import: recorded_at source=container"));
  } else {
    EXPECT_NEAR(*start, kModified - 100.0, 1e-6);
    EXPECT_TRUE(logs.contains("import: recorded_at source=modified"));
  }
}

// A walk that strayed into these bytes would read a size far past the file's end and stop.
const std::string kMdat = box("mdat", std::string(3000, '\x55'));

// The falling-back cases stop at different steps: a time of exactly k1904 is zero Unix seconds, a
// size of 100000 exceeds the file, and the short mvhd holds 6 content bytes where 8 are needed.
// The RIFF text is given its length of 16 because it contains zero bytes.
INSTANTIATE_TEST_SUITE_P(
    RecordedAt, RecordedAtContainer,
    ::testing::Values(
        ContainerCase{"mvhd_v0", ftyp() + box("moov", mvhd_v0(k1904 + kCreated)) + kMdat, true},
        ContainerCase{"mvhd_v1", ftyp() + box("moov", mvhd_v1(k1904 + kCreated)) + kMdat, true},
        ContainerCase{"moov_after_mdat_and_free",
                      ftyp() + box("free", "xx") + kMdat +
                          box("moov", box("udta", "abc") + mvhd_v0(k1904 + kCreated)),
                      true},
        ContainerCase{"large_size_moov",
                      ftyp() + large_box("moov", mvhd_v0(k1904 + kCreated)) + kMdat, true},
        ContainerCase{"moov_runs_to_the_end",
                      ftyp() + be(0, 4) + "moov" + mvhd_v0(k1904 + kCreated), true},
        ContainerCase{"creation_before_1970", ftyp() + box("moov", mvhd_v0(k1904)) + kMdat, false},
        ContainerCase{"not_ftyp_first", box("moov", mvhd_v0(k1904 + kCreated)) + ftyp(), false},
        ContainerCase{"no_mvhd", ftyp() + box("moov", box("trak", "")) + kMdat, false},
        ContainerCase{"box_past_the_end",
                      ftyp() + be(100000, 4) + "moov" + mvhd_v0(k1904 + kCreated), false},
        ContainerCase{"mvhd_cut_short", ftyp() + box("moov", box("mvhd", be(0, 4) + "ab")), false},
        ContainerCase{"plain_audio",
                      std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + std::string(100, '\0'), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordedAt, CreationInTheFutureFallsBackToTheModificationTime) {
  // The recording would end after now.
  const auto request = file(ftyp() + box("moov", mvhd_v0(k1904 + 1'799'999'950)) + kMdat);
  // The creation time itself is 50 seconds before kNow; adding the 100 seconds gives 1800000050,
  // which is 50 past it.
  const auto start = recorded_at(request, 100.0, kNow);
  ASSERT_TRUE(start);
  EXPECT_NEAR(*start, kModified - 100.0, 1e-6);
}

TEST_F(RecordedAt, ModificationInTheFutureGivesNone) {
  // The text has no boxes, so only the modification time is left, and it lies 60 seconds after
  // kNow.
  const auto start = recorded_at(file("text", kNow + 60), 10.0, kNow);
  EXPECT_FALSE(start);
  EXPECT_TRUE(logs.contains("import: recorded_at source=none"));
}

TEST_F(RecordedAt, StartBeforeTheEpochGivesNone) {
  // Counting back gives 50 - 100 = -50, and a start must be above zero.
  EXPECT_FALSE(recorded_at(file("text", 50.0), 100.0, kNow));
}

TEST_F(RecordedAt, CompanionAndMissingFilesGiveNone) {
  // The file has a usable movie header, so it is the companion entry alone that leads to no start.
  ImportRequest companion = file(ftyp() + box("moov", mvhd_v0(k1904 + kCreated)));
  companion.companion =
      CompanionImport{.meeting_id = "m", .file_name = "a.m4a", .recorded_start = 1.6e9};
  EXPECT_FALSE(recorded_at(companion, 10.0, kNow));
  ImportRequest missing;
  missing.path = dir.path() / "gone.m4a";
  EXPECT_FALSE(recorded_at(missing, 10.0, kNow));
}

} // namespace
} // namespace vorma::app::engine
