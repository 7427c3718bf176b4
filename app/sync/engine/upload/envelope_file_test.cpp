/*
 * Exercises the envelope files on a real temporary folder: round trips, comparisons that must
 * fail, and a missing file. The fixture gives each test an empty folder and writes under one fixed
 * message id, so a later write in the same test replaces the earlier file.
 */
#include "app/sync/engine/upload/envelope_file.h"

#include <fstream>

#include <gtest/gtest.h>

#include "app/sync/engine/outbox.h"

namespace vorma::app::sync {
namespace {

constexpr std::size_t kPiece = 64 * 1024;

class EnvelopeFile : public ::testing::Test {
protected:
  void SetUp() override {
    // Named after the running test, so tests run in parallel do not share files; it is cleared
    // first in case an aborted run left some.
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("envelope_file_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path write(const vorma::sync::Bytes& bytes) {
    MessageId id{};
    id.fill(0x11);
    auto path = write_envelope_file(dir_, id, bytes);
    EXPECT_TRUE(path) << path.error();
    return *path;
  }

  std::filesystem::path dir_;
};

vorma::sync::Bytes pattern(std::size_t size) {
  vorma::sync::Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 131 + i / 977);
  return bytes;
}

// Sizes around the pieces the file is read and compared in, and none.
const std::size_t kSizes[] = {0, 1, kPiece - 1, kPiece, kPiece + 1, 3 * kPiece, 3 * kPiece + 7};

TEST_F(EnvelopeFile, ReadsBackWhatWasWrittenAtEveryPieceBoundary) {
  for (const std::size_t size : kSizes) {
    const vorma::sync::Bytes bytes = pattern(size);
    const auto path = write(bytes);
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".partial"));
    EXPECT_EQ(read_envelope_file(path), bytes) << size;
    EXPECT_EQ(envelope_file_holds(path, bytes), true) << size;
  }
}

TEST_F(EnvelopeFile, AFileThatDiffersAnywhereDoesNotHoldTheBytes) {
  for (const std::size_t size : kSizes) {
    // An empty file has no byte to flip or drop.
    if (size == 0) continue;
    const vorma::sync::Bytes bytes = pattern(size);
    const auto path = write(bytes);
    vorma::sync::Bytes damaged = bytes;
    damaged[size / 2] ^= 0x40; // in the middle piece of a longer file
    EXPECT_EQ(envelope_file_holds(path, damaged), false) << size;
    const vorma::sync::Bytes shorter(bytes.begin(), bytes.end() - 1);
    // At size 1 this compares with nothing at all, and the file's one byte must still be too many.
    EXPECT_EQ(envelope_file_holds(path, shorter), false) << size;
    vorma::sync::Bytes longer = bytes;
    longer.push_back(0);
    // Here the file matches until it ends, with one expected byte left over.
    EXPECT_EQ(envelope_file_holds(path, longer), false) << size;
    EXPECT_EQ(envelope_file_holds(path, {}), false) << size;
  }
}

TEST_F(EnvelopeFile, AMissingFileGivesTheSystemsReason) {
  const auto missing = dir_ / "missing";
  const auto read = read_envelope_file(missing);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "No such file or directory");
  const auto holds = envelope_file_holds(missing, pattern(10));
  ASSERT_FALSE(holds);
  EXPECT_EQ(holds.error(), "No such file or directory");
}

} // namespace
} // namespace vorma::app::sync
