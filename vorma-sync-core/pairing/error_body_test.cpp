/*
 * Pins the wire format of the error body from both sides. Exact texts fix what the encoder writes,
 * a round trip over extreme values ties encoder and decoder together, and a table fixes which
 * texts decode and the reason given for those that don't. A last test feeds the decoder thousands
 * of damaged texts and accepts two outcomes: a Codec refusal, or a body that survives being
 * encoded and read again.
 */
#include "vorma-sync-core/pairing/error_body.h"

#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "vorma-sync-core/pairing/testing/text_mutations.h"

namespace vorma::sync {
namespace {

// The limits of the two 64-bit fields, where a wrong type or cast would show first.
constexpr std::int64_t kMaxSigned = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinSigned = std::numeric_limits<std::int64_t>::min();
constexpr std::uint64_t kMaxUnsigned = std::numeric_limits<std::uint64_t>::max();

TEST(SyncCoreErrorBody, WritesEveryKeyWithNullForNone) {
  // Whole texts are compared, so key order, spacing and the written nulls are all fixed.
  EXPECT_EQ(encode_error_body({"stale_timestamp", std::nullopt, 1767100000000}),
            R"({"error":"stale_timestamp","tip_epoch":null,"server_ms":1767100000000})");
  EXPECT_EQ(encode_error_body({"roster_conflict", 7, std::nullopt}),
            R"({"error":"roster_conflict","tip_epoch":7,"server_ms":null})");
}

TEST(SyncCoreErrorBody, ReadsBackWhatItWrites) {
  // The second row holds epoch 0, which must come back as 0 and not as none; the last has an empty
  // code, which is still a string and so is accepted.
  const ErrorBody bodies[] = {
      {"stale_timestamp", std::nullopt, 1767100000000},
      {"roster_conflict", 0, std::nullopt},
      {"replayed_nonce", kMaxUnsigned, kMaxSigned},
      {"x", std::nullopt, kMinSigned},
      {"", std::nullopt, -1},
  };
  for (const ErrorBody& body : bodies) {
    const auto back = decode_error_body(encode_error_body(body));
    // The streamed error() is evaluated just when the assertion fails, and then the result does
    // hold an error.
    ASSERT_TRUE(back) << encode_error_body(body) << ": " << back.error().cause;
    EXPECT_EQ(*back, body) << encode_error_body(body);
  }
}

TEST(SyncCoreErrorBody, ReadsEachShapeOrRefusesIt) {
  struct Case {
    const char* name;
    std::string text;
    // A body marks a row that must decode; with nullopt the row must fail for the reason in the
    // next field.
    std::optional<ErrorBody> body; // or the reason below
    std::string reason = {};
  };
  // A whole value is not enough to be an integer: 1.0 and 1e3 are refused for their spelling. In
  // the row of further keys "message" stands twice and passes, since find_once looks for repeats
  // of just the key it is asked for.
  const Case cases[] = {
      {"code alone", R"({"error":"not_found"})", ErrorBody{"not_found", {}, {}}},
      {"tip epoch null", R"({"error":"not_found","tip_epoch":null})",
       ErrorBody{"not_found", {}, {}}},
      {"server clock null", R"({"server_ms":null,"error":"e"})", ErrorBody{"e", {}, {}}},
      {"all three", R"({"tip_epoch":3,"server_ms":1767100000000,"error":"e"})",
       ErrorBody{"e", 3, 1767100000000}},
      {"largest tip epoch", R"({"error":"e","tip_epoch":18446744073709551615})",
       ErrorBody{"e", kMaxUnsigned, {}}},
      {"server clock before 1970", R"({"error":"e","server_ms":-5})", ErrorBody{"e", {}, -5}},
      {"largest server clock", R"({"error":"e","server_ms":9223372036854775807})",
       ErrorBody{"e", {}, kMaxSigned}},
      {"smallest server clock", R"({"error":"e","server_ms":-9223372036854775808})",
       ErrorBody{"e", {}, kMinSigned}},
      {"further keys", R"({"error":"e","message":"slow down","retry":[1,2],"message":{}})",
       ErrorBody{"e", {}, {}}},

      {"plain text", "Bad Gateway", std::nullopt, "not JSON"},
      {"empty", "", std::nullopt, "not JSON"},
      {"an array", R"(["e"])", std::nullopt, "not a JSON object"},
      {"no code", R"({"tip_epoch":1})", std::nullopt, R"(missing key "error")"},
      {"code null", R"({"error":null})", std::nullopt, R"("error" is not a string)"},
      {"code a number", R"({"error":404})", std::nullopt, R"("error" is not a string)"},
      {"code given twice", R"({"error":"a","error":"b"})", std::nullopt, R"(repeated key "error")"},
      {"tip epoch given twice", R"({"error":"e","tip_epoch":1,"tip_epoch":1})", std::nullopt,
       R"(repeated key "tip_epoch")"},
      {"tip epoch negative", R"({"error":"e","tip_epoch":-1})", std::nullopt,
       R"("tip_epoch" is not an unsigned 64-bit integer)"},
      {"tip epoch a fraction", R"({"error":"e","tip_epoch":1.5})", std::nullopt,
       R"("tip_epoch" is not an unsigned 64-bit integer)"},
      {"tip epoch with an exponent", R"({"error":"e","tip_epoch":1e3})", std::nullopt,
       R"("tip_epoch" is not an unsigned 64-bit integer)"},
      {"tip epoch past 64 bits", R"({"error":"e","tip_epoch":18446744073709551616})", std::nullopt,
       R"("tip_epoch" is not an unsigned 64-bit integer)"},
      {"tip epoch as text", R"({"error":"e","tip_epoch":"3"})", std::nullopt,
       R"("tip_epoch" is not an unsigned 64-bit integer)"},
      {"server clock past the signed range", R"({"error":"e","server_ms":9223372036854775808})",
       std::nullopt, R"("server_ms" is not a signed 64-bit integer)"},
      {"server clock below the signed range", R"({"error":"e","server_ms":-9223372036854775809})",
       std::nullopt, R"("server_ms" is not a signed 64-bit integer)"},
      {"server clock a fraction", R"({"error":"e","server_ms":1.0})", std::nullopt,
       R"("server_ms" is not a signed 64-bit integer)"},
      {"server clock a boolean", R"({"error":"e","server_ms":true})", std::nullopt,
       R"("server_ms" is not a signed 64-bit integer)"},
      {"server clock given twice", R"({"error":"e","server_ms":1,"server_ms":2})", std::nullopt,
       R"(repeated key "server_ms")"},
  };
  for (const Case& c : cases) {
    const auto body = decode_error_body(c.text);
    if (c.body) {
      ASSERT_TRUE(body) << c.name << ": " << body.error().cause;
      EXPECT_EQ(*body, *c.body) << c.name;
      continue;
    }
    // Ends the test before error() is called on a result that holds a body.
    ASSERT_FALSE(body) << c.name;
    EXPECT_EQ(body.error().kind, SyncErrorKind::Codec) << c.name;
    // After a syntax fault the JSON library's own message follows the prefix, so the rest is left
    // uncompared and its wording may change.
    if (c.reason == "not JSON")
      EXPECT_TRUE(body.error().cause.starts_with("not JSON"))
          << c.name << ": " << body.error().cause;
    else
      EXPECT_EQ(body.error().cause, c.reason) << c.name;
  }
}

// Seeded mutations: a body or the reader's Codec error, never a crash.
TEST(SyncCoreErrorBody, SurvivesMutatedInput) {
  // Between them the samples hold a present and a null epoch, and a clock on each side of zero, so
  // the mutations start from both integer paths of read_signed.
  const std::string samples[] = {
      encode_error_body({"stale_timestamp", 12, 1767100000000}),
      encode_error_body({"replayed_nonce", std::nullopt, -1767100000000}),
  };
  testing::TextMutator mutator(0xe55);
  int read = 0;
  for (const std::string& good : samples) {
    for (int round = 0; round < 3000; ++round) {
      const std::string text = mutator.mutate(good);
      const auto body = decode_error_body(text);
      if (!body) {
        ASSERT_EQ(body.error().kind, SyncErrorKind::Codec) << text;
        continue;
      }
      ++read;
      // Bodies are compared, not texts, because a mutated text may differ from its encoding in
      // spacing or unknown keys. The parser refuses bad UTF-8, so the code in a decoded body is
      // written again without replacement characters.
      ASSERT_EQ(decode_error_body(encode_error_body(*body)), *body) << text;
    }
  }
  // If no mutated text still decoded, the round trip above would not have run and the test would
  // pass on refusals alone.
  EXPECT_GT(read, 0);
}

} // namespace
} // namespace vorma::sync
