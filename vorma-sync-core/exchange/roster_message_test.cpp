/*
 * Checks the roster message in both directions with real records from a three-member fixture:
 * exact text and order, refusal of the whole message for one bad element, and seeded mutations.
 */
#include "vorma-sync-core/exchange/roster_message.h"

#include <gtest/gtest.h>

#include "vorma-core/base64.h"
#include "vorma-sync-core/testing/byte_mutator.h"
#include "vorma-sync-core/testing/roster_fixture.h"

namespace vorma::sync {
namespace {

// Skips the roster's first record. The tests use indexes 0 and 1, so at least two must follow it.
std::vector<RosterRecord> records_after_genesis() {
  const Roster roster = testing::group_of_three();
  return {roster.records.begin() + 1, roster.records.end()};
}

std::string encoded(const RosterRecord& record) {
  return base64_encode(roster_record_bytes(record));
}

TEST(RosterMessage, RecordsTravelInOrder) {
  const auto records = records_after_genesis();
  const std::string payload = write_roster_message(records);
  EXPECT_EQ(payload, "[\"" + encoded(records[0]) + "\",\"" + encoded(records[1]) + "\"]");
  EXPECT_EQ(decode_roster_message_records(payload), records);
  // White space around the array and its string is allowed by JSON and must not matter.
  EXPECT_EQ(decode_roster_message_records(" [ \"" + encoded(records[1]) + "\" ] "),
            std::vector<RosterRecord>{records[1]});
  EXPECT_EQ(write_roster_message({}), "[]");
  EXPECT_EQ(decode_roster_message_records("[]"), std::vector<RosterRecord>{});
}

TEST(RosterMessage, OneBadStringRefusesTheWhole) {
  const auto records = records_after_genesis();
  // A good element with its comma, so in the array cases that use it the refusal must come from
  // what follows.
  const std::string first = "\"" + encoded(records[0]) + "\",";
  std::string unpadded = encoded(records[1]);
  // Needs an encoding that ends in "=", that is, a record whose length is no multiple of three.
  while (unpadded.ends_with('='))
    unpadded.pop_back();
  Bytes short_bytes = roster_record_bytes(records[1]);
  // Its base64 is valid, so this case gets as far as the record decoder.
  short_bytes.pop_back();
  const std::string cases[] = {
      "[" + first + "\"not base64!\"]",
      "[" + first + "\"" + unpadded + "\"]",
      "[" + first + "\"" + base64_encode(short_bytes) + "\"]",
      "[" + first + "\"" + encoded(records[1]) + "\n\"]",
      "[" + first + "5]",
      "[" + first + "[]]",
      "[" + first + "null]",
      "{\"records\":[]}",
      "\"" + encoded(records[0]) + "\"",
      "[" + first.substr(0, first.size() - 1),
      "",
  };
  for (const std::string& payload : cases)
    EXPECT_EQ(decode_roster_message_records(payload).error(),
              "sync: refused an unreadable roster message")
        << payload;
}

TEST(RosterMessage, SeededMutationsAreRefusedOrDecoded) {
  const std::string payload = write_roster_message(records_after_genesis());
  testing::ByteMutator mutator(0x7057e);
  for (int round = 0; round < 1000; ++round) {
    const Bytes bytes = mutator.mutate(Bytes(payload.begin(), payload.end()));
    auto records = decode_roster_message_records(std::string(bytes.begin(), bytes.end()));
    if (records) {
      // Compares records, not text, since a mutated payload may differ in white space and still
      // decode.
      EXPECT_EQ(decode_roster_message_records(write_roster_message(*records)), *records);
    } else {
      EXPECT_EQ(records.error(), "sync: refused an unreadable roster message");
    }
  }
}

} // namespace
} // namespace vorma::sync
