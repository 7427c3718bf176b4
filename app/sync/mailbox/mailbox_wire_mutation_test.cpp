// Seeded mutations of valid mailbox answers: every reader either reads the
// document or explains why not, and never throws, crashes or hangs.
#include <gtest/gtest.h>

#include "app/sync/mailbox/mailbox_wire.h"
#include "vorma-core/base64.h"
#include "vorma-sync-core/testing/byte_mutator.h"
#include "vorma-sync-core/testing/roster_fixture.h"

namespace vorma::app::sync {
namespace {

using vorma::sync::Bytes;

// Mutated documents tried per sample.
constexpr int kRounds = 3000;

std::string text_of(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }
Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Returns void because `ASSERT_TRUE` can only leave a void function. The seed is fixed per sample,
// so each reader gets its own repeatable run.
template <class Reader>
void mutate_and_read(std::string_view sample, Reader read, std::uint32_t seed) {
  // A broken sample would fail in every round with a proper reason, and the test would pass
  // without reaching the deeper checks.
  ASSERT_TRUE(read(sample)) << "the sample itself must read: " << sample;
  vorma::sync::testing::ByteMutator mutator(seed);
  for (int round = 0; round < kRounds; ++round) {
    // Each round starts again from the intact sample, so damage does not pile up over the rounds.
    const std::string mutated = text_of(mutator.mutate(bytes_of(sample)));
    auto got = read(mutated);
    // A mutated text may still be a valid document, so success is accepted without looking at the
    // value.
    if (!got) {
      EXPECT_FALSE(got.error().empty()) << mutated;
    }
  }
}

TEST(MailboxWireMutationTest, ListingsReadOrExplain) {
  // The second entry has its keys in another order, a nested unknown key and a size of 0, so
  // mutations also land in parts the reader skips.
  const std::string sample =
      R"([{"message_id":"00112233445566778899aabbccddeeff","sender":"ffeeddccbbaa99887766554433221100","size":4096},)"
      R"({"size":0,"extra":[1,{"a":null}],"sender":"0123456789abcdef0123456789abcdef","message_id":"fedcba9876543210fedcba9876543210"}])";
  mutate_and_read(
      sample, [](std::string_view text) { return read_listing(text); }, 0x11);
}

TEST(MailboxWireMutationTest, RosterRecordsReadOrExplain) {
  const auto roster = vorma::sync::testing::group_of_three();
  std::string sample = R"({"records":[)";
  for (std::size_t i = 0; i < roster.records.size(); ++i) {
    // A comma goes before every record but the first, which keeps the array valid JSON.
    if (i) sample += ",";
    sample +=
        "\"" + vorma::base64_encode(vorma::sync::roster_record_bytes(roster.records[i])) + "\"";
  }
  sample += "]}";
  mutate_and_read(
      sample, [](std::string_view text) { return read_records(text); }, 0x22);
}

TEST(MailboxWireMutationTest, StatesAndLabelsReadOrExplain) {
  mutate_and_read(R"({"state":"uploading","extra":{"deep":[1,2,3]}})",
                  [](std::string_view text) { return read_state(text); }, 0x33);
  mutate_and_read(R"({"label":"ABCD2345"})", [](std::string_view text) { return read_label(text); },
                  0x44);
}

} // namespace
} // namespace vorma::app::sync
