/*
 * Tests the profile codec and the limits on received messages. Fixed texts pin down what the
 * writers give, which forms the readers accept and which they refuse with a Codec error. A table
 * then checks the limits and their order, and one message from the future checks the capping of
 * its clock. Last, seeded random damage to good texts must end in a Codec error or in a value that
 * survives being written and read again.
 */
#include "vorma-sync-core/exchange/profile_message.h"

#include <gtest/gtest.h>

#include "vorma-sync-core/exchange/hlc.h"
#include "vorma-sync-core/testing/byte_mutator.h"

namespace vorma::sync {
namespace {

// Its time part equals the now used in the limits test, so capping leaves this clock as it is.
const std::string kClock = "1767110400000-000042-ab000000000000000000000000000000";
const std::string kDevice = "0123456789abcdef0123456789abcdef";

ProfileMsg sample() { return {kDevice, {"Anna's laptop", "windows", kClock}}; }

TEST(ProfileWriter, CompactInTheFixedKeyOrder) {
  EXPECT_EQ(write_profile_message(sample()),
            "{\"device\":\"" + kDevice +
                "\",\"profile\":{\"name\":\"Anna's laptop\",\"kind\":\"windows\",\"hlc\":\"" +
                kClock + "\"}}");
  // The byte FF is not valid UTF-8: it is written as EF BF BD, the replacement character, while
  // the é before it passes unchanged. Such a name is therefore altered by writing, not refused.
  EXPECT_EQ(write_profile({"\xc3\xa9\xff", "", kClock}),
            "{\"name\":\"\xc3\xa9\xef\xbf\xbd\",\"kind\":\"\",\"hlc\":\"" + kClock + "\"}");
  EXPECT_EQ(*read_profile_message(write_profile_message(sample())), sample());
}

TEST(ProfileReader, AcceptsAnyOrderUnknownKeysAndArrayForms) {
  // Keys in reverse order with an unknown nested value among them, which the reader must step over
  // whole.
  const std::string profile =
      "{\"hlc\":\"" + kClock + "\",\"x\":[1,{}],\"kind\":\"windows\",\"name\":\"Anna's laptop\"}";
  // The second text repeats the unknown key "extra" and is still accepted; a repeated known key is
  // refused in the next test. The last text uses the array form at both levels.
  const std::string texts[] = {
      "{\"profile\":" + profile + ",\"device\":\"" + kDevice + "\"}",
      " { \"device\" : \"" + kDevice +
          "\" , \"extra\" : null , \"extra\" : 1 , \"profile\" : " + profile + " } ",
      "[\"" + kDevice + "\"," + profile + "]",
      "[\"" + kDevice + "\",[\"Anna's laptop\",\"windows\",\"" + kClock + "\"]]",
  };
  for (const std::string& text : texts) {
    auto read = read_profile_message(text);
    ASSERT_TRUE(read) << text << "\n" << read.error().cause;
    EXPECT_EQ(*read, sample()) << text;
  }
  auto no_kind = read_profile("{\"name\":\"n\",\"hlc\":\"" + kClock + "\"}");
  ASSERT_TRUE(no_kind);
  EXPECT_EQ(no_kind->kind, "");
}

TEST(ProfileReader, RefusesWhatIsNotAProfile) {
  const std::string clock = "\"" + kClock + "\"";
  // Missing, repeated and wrongly typed keys, then arrays of the wrong length or with a null kind.
  // The two-value array shows that kind cannot be left out there, since values are told apart by
  // position. The final text lacks its closing brace, so plain syntax errors must carry the same
  // Codec kind.
  const std::string profiles[] = {
      "{\"kind\":\"k\",\"hlc\":" + clock + "}",
      "{\"name\":\"n\",\"kind\":\"k\"}",
      "{\"name\":\"n\",\"name\":\"m\",\"hlc\":" + clock + "}",
      "{\"name\":\"n\",\"hlc\":" + clock + ",\"hlc\":" + clock + "}",
      "{\"name\":\"n\",\"kind\":null,\"hlc\":" + clock + "}",
      "{\"name\":5,\"hlc\":" + clock + "}",
      "{\"name\":\"n\",\"hlc\":[]}",
      "[\"n\"," + clock + "]",
      "[\"n\",\"k\"," + clock + ",\"x\"]",
      "[\"n\",null," + clock + "]",
      "\"n\"",
      "{\"name\":\"n\",\"hlc\":" + clock,
  };
  for (const std::string& text : profiles) {
    auto read = read_profile(text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().kind, SyncErrorKind::Codec) << text;
  }
  const std::string good = write_profile(sample().profile);
  const std::string messages[] = {
      "{\"device\":\"" + kDevice + "\"}",
      "{\"profile\":" + good + "}",
      "{\"device\":\"" + kDevice + "\",\"device\":\"" + kDevice + "\",\"profile\":" + good + "}",
      "{\"device\":5,\"profile\":" + good + "}",
      "{\"device\":\"" + kDevice + "\",\"profile\":null}",
      "[\"" + kDevice + "\"]",
      "[\"" + kDevice + "\"," + good + ",1]",
      "[]",
  };
  for (const std::string& text : messages) {
    auto read = read_profile_message(text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().kind, SyncErrorKind::Codec) << text;
  }
}

TEST(ProfileChecks, LimitsInOrderAndTheClockCapped) {
  const std::uint64_t now = 1767110400000;
  // 64 characters in 128 bytes, which passes only if the limit counts characters and not bytes.
  std::string name64;
  for (int i = 0; i < 64; ++i)
    name64 += "\xc3\xa9"; // é, two bytes each
  struct Case {
    ProfileMsg message;
    std::optional<std::string> refusal;
  };
  // The name and kind limits are each tried at the last allowed size and one past it. Messages
  // with several faults prove the order: an empty device with a long name and a bad clock reports
  // the device, and with a good device the same name reports the size.
  const Case cases[] = {
      {{kDevice, {name64, std::string(16, 'k'), kClock}}, std::nullopt},
      {{kDevice, {name64 + "a", "", kClock}}, "over the size limits"},
      {{kDevice, {"n", std::string(17, 'k'), kClock}}, "over the size limits"},
      {{"0123456789ABCDEF0123456789ABCDEF", {"n", "", kClock}}, "bad device"},
      {{kDevice.substr(2), {"n", "", kClock}}, "bad device"},
      {{"", {name64 + "a", "", "x"}}, "bad device"},
      {{kDevice, {name64 + "a", "", "x"}}, "over the size limits"},
      {{kDevice, {"n", "", "x"}}, "bad clock"},
      {{kDevice, {"n", "", kClock.substr(1)}}, "bad clock"},
  };
  for (const Case& c : cases) {
    auto checked = check_profile_message(c.message, now);
    if (c.refusal) {
      ASSERT_FALSE(checked) << write_profile_message(c.message);
      EXPECT_EQ(checked.error(), "sync: refused a profile message: " + *c.refusal);
    } else {
      ASSERT_TRUE(checked) << checked.error();
      // An accepted message comes back unchanged, its clock included, because that clock is not
      // ahead of now.
      EXPECT_EQ(*checked, c.message);
    }
  }

  const Hlc ahead = *parse_hlc(kClock);
  ProfileMsg future = sample();
  // One hour ahead with counter 7. The check must pull the time back to 600000 ms past now and
  // keep node and counter.
  future.profile.hlc = format_hlc(Hlc{ahead.node, now + 3600000, 7});
  auto capped = check_profile_message(future, now);
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->profile.hlc, format_hlc(Hlc{ahead.node, now + 600000, 7}));
}

TEST(ProfileReader, SeededMutationsAreRefusedOrReadConsistently) {
  const std::string messages[] = {
      write_profile_message(sample()),
      "[\"" + kDevice + "\",[\"n\",\"k\",\"" + kClock + "\"]]",
  };
  const std::string profiles[] = {write_profile(sample().profile),
                                  "{\"hlc\":\"" + kClock + "\",\"name\":\"x\"}"};
  // The fixed seed makes a failing round repeat on every run.
  testing::ByteMutator mutator(0x9f0f);
  auto mutated = [&](const std::string& text) {
    const Bytes bytes = mutator.mutate(Bytes(text.begin(), text.end()));
    return std::string(bytes.begin(), bytes.end());
  };
  int read_count = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string text = mutated(messages[round % std::size(messages)]);
    auto message = read_profile_message(text);
    if (message) {
      ++read_count;
      // Damage may leave a readable text with other contents, so the message is compared with its
      // own rewritten form and not with the sample.
      EXPECT_EQ(*read_profile_message(write_profile_message(*message)), *message) << text;
      (void)check_profile_message(*message, 1767110400000);
    } else {
      EXPECT_EQ(message.error().kind, SyncErrorKind::Codec) << text;
    }
    const std::string profile_text = mutated(profiles[round % std::size(profiles)]);
    auto profile = read_profile(profile_text);
    if (profile)
      EXPECT_EQ(*read_profile(write_profile(*profile)), *profile) << profile_text;
    else
      EXPECT_EQ(profile.error().kind, SyncErrorKind::Codec) << profile_text;
  }
  // Without this the test would still pass if every mutated message were refused and the
  // comparison after rewriting never ran.
  EXPECT_GT(read_count, 100);
}

} // namespace
} // namespace vorma::sync
