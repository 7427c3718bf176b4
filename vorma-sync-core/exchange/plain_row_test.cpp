/*
 * Holds read_plain_row to one promise: it gives the same row as the general reader, or nothing.
 * The first test writes rows with write_row_change and compares the plain reading with the general
 * one, value types included. The second feeds texts outside the compact form, checks that the
 * plain reader declines each, and then that read_row_change ends as the general reader does.
 * general_read supplies the reference result in both.
 */
#include "vorma-sync-core/exchange/plain_row.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorma-core/error.h"
#include "vorma-sync-core/exchange/tracked_json.h"

namespace vorma::sync {
namespace {

using Json = nlohmann::json;

// The plain reader takes a clock as any quoted printable ASCII and does not look inside it.
const std::string kClock = "1767110400000-000042-ab000000000000000000000000000000";

// What the general reader makes of a row: read inside a change set, which
// never takes the plain way.
SyncResult<RowChange> general_read(const std::string& row_text) {
  // The row text is pasted in unchecked, so a broken row breaks the whole change set and comes
  // back as a refusal.
  VORMA_ASSIGN_OR_RETURN(auto read,
                         read_changeset("{\"schema\":5,\"rows\":[" + row_text + "],\"refs\":[]}"));
  // Guards front() against an empty list, and against a text that closes its own row and opens
  // another.
  if (read.rows.size() != 1) return unreadable("not one row");
  return std::move(read.rows.front());
}

// Equal rows whose values have the same JSON types too (200 read as a
// signed integer would still compare equal to an unsigned one).
void expect_same_row(const RowChange& got, const RowChange& want) {
  EXPECT_EQ(got, want);
  for (const auto& [column, field] : want.fields) {
    const auto found = got.fields.find(column);
    // The equality check above does not stop the test on failure, so a column may be missing here;
    // this one stops before the end iterator is dereferenced.
    ASSERT_NE(found, got.fields.end()) << column;
    EXPECT_EQ(found->second.v.type(), field.v.type()) << column;
  }
}

RowChange row_with(std::map<std::string, FieldValue> fields,
                   std::optional<std::string> present = std::nullopt) {
  return RowChange{"segment", "m1-7", std::move(fields), std::move(present)};
}

TEST(PlainRowReader, ReadsWhatTheWriterWrites) {
  // The first row takes the empty-fields path and the last one the "present" path. The integers
  // are the largest unsigned and the smallest signed 64-bit values, which must still fit; the next
  // test goes one past each. The smallest is written as a subtraction because its digits alone
  // overflow long long.
  const std::vector<RowChange> rows = {
      row_with({}),
      row_with({{"text", {Json("we agreed \"yes\" \\ / a\tb\nc\rd\be\ff"), kClock}},
                {"startTime", {Json(1.8), kClock}},
                {"endTime", {Json(-3.25e-7), kClock}},
                {"createdAt", {Json(1767110400.5), kClock}},
                {"count", {Json(std::uint64_t{18446744073709551615ull}), kClock}},
                {"offset", {Json(std::int64_t{-9223372036854775807LL - 1}), kClock}},
                {"zero", {Json(0), kClock}},
                {"redacted", {Json(false), kClock}},
                {"locked", {Json(true), kClock}},
                {"speakerId", {Json(nullptr), kClock}},
                {"embedding", {Json(std::string(1368, 'A') + "+/=="), kClock}}}),
      RowChange{"meeting_tag", "m1|t1", {{"addedAt", {Json(5), kClock}}}, kClock},
  };
  for (const auto& row : rows) {
    const std::string text = write_row_change(row);
    SCOPED_TRACE(text);
    const auto plain = read_plain_row(text);
    ASSERT_TRUE(plain);
    // Only values are compared here: Json(0) in the row is signed while the reader gives an
    // unsigned 0, and the two compare equal. Types are compared with the general reading below.
    EXPECT_EQ(*plain, row);
    auto general = general_read(text);
    ASSERT_TRUE(general);
    expect_same_row(*plain, *general);
  }
}

// Whatever the plain way leaves, the general reader reads (or refuses) it,
// and read_row_change gives exactly that.
TEST(PlainRowReader, LeavesEveryOtherFormToTheGeneralReader) {
  // Everything after a column name, so that a case can put the name in front, even the same name
  // twice.
  const std::string field = ":{\"v\":1,\"hlc\":\"" + kClock + "\"}";
  auto row_of = [&](const std::string& fields) {
    return "{\"tbl\":\"segment\",\"pk\":\"s1\",\"fields\":{" + fields + "}}";
  };
  const std::vector<std::string> texts = {
      // Valid, but not the writer's form.
      "{ \"tbl\":\"segment\",\"pk\":\"s1\",\"fields\":{}}",
      "{\"pk\":\"s1\",\"tbl\":\"segment\",\"fields\":{}}",
      "{\"tbl\":\"segment\",\"pk\":\"s1\",\"fields\":{},\"present\":null}",
      "{\"tbl\":\"segment\",\"pk\":\"s1\",\"fields\":{},\"extra\":1}",
      "[\"segment\",\"s1\",{}]",
      row_of("\"text\":{\"hlc\":\"" + kClock + "\",\"v\":1}"),
      row_of("\"text\":{\"v\":\"caf\\u00e9\",\"hlc\":\"" + kClock + "\"}"),
      row_of("\"text\":{\"v\":\"caf\xc3\xa9\",\"hlc\":\"" + kClock + "\"}"),
      row_of("\"text\":{\"v\":[1,{\"a\":2}],\"hlc\":\"" + kClock + "\"}"),
      row_of("\"n\":{\"v\":18446744073709551616,\"hlc\":\"" + kClock + "\"}"),
      row_of("\"n\":{\"v\":-9223372036854775809,\"hlc\":\"" + kClock + "\"}"),
      // Refused.
      row_of("\"text\"" + field + ",\"text\"" + field),
      row_of("\"n\":{\"v\":1e400,\"hlc\":\"" + kClock + "\"}"),
      row_of("\"n\":{\"v\":01,\"hlc\":\"" + kClock + "\"}"),
      row_of("\"n\":{\"v\":1.,\"hlc\":\"" + kClock + "\"}"),
      row_of("\"n\":{\"v\":-,\"hlc\":\"" + kClock + "\"}"),
      row_of("\"n\":{\"v\":tru,\"hlc\":\"" + kClock + "\"}"),
      row_of("\"n\":{\"v\":1,\"hlc\":7}"),
      row_of("\"n\":{\"v\":\"a\x01\",\"hlc\":\"" + kClock + "\"}"),
      row_of("\"n\":{\"v\":\"a\\x\",\"hlc\":\"" + kClock + "\"}"),
      row_of("\"n\":{\"v\":\"open"),
      row_of("\"text\"" + field) + "x",
      "{\"tbl\":\"segment\",\"pk\":\"s1\",\"fields\":{},\"present\":5}",
      "{\"tbl\":\"segment\",\"pk\":\"s1\"}",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    // Valid and refused texts must both give none here. For example 01 fails on its leading zero,
    // and 18446744073709551616 is one more than an unsigned 64-bit integer holds.
    EXPECT_FALSE(read_plain_row(text));
    const auto general = general_read(text);
    const auto read = read_row_change(text);
    // Whether a text is readable is not stated per case; the general reader decides, and
    // read_row_change must agree. After this both results hold a row or neither does, so testing
    // one is enough below.
    ASSERT_EQ(read.has_value(), general.has_value());
    if (read) expect_same_row(*read, *general);
  }
}

} // namespace
} // namespace vorma::sync
