/*
 * Checks the join task's JSON form, its decoding and its storage in sync_state. The codec tests
 * work on text alone: a task is built from a fixture member, written, read and decoded, then
 * damaged in chosen ways and by random-looking mutation. The store tests run against a library
 * database and look at replacement, prefix matching and the failure of a whole read. The expected
 * values are recomputed from the same fixture members instead of being written out.
 */
#include "app/sync/group/join_task.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "vorma-core/base64.h"
#include "vorma-sync-core/testing/byte_mutator.h"
#include "vorma-sync-core/testing/opening_fixture.h"

namespace vorma::app::sync {
namespace {

namespace vs = vorma::sync;

const vs::testing::Member& phone() { return vs::testing::member_p(); }
const vs::testing::Member& desktop() { return vs::testing::member_c(); }

// Called anew for both the task and the expected value, so the comparisons below need the same
// signature for the same member on each call.
vs::Signature64 signature_of(const vs::testing::Member& who) {
  return vs::testing::join_sig_of(who.identity.keys.signing, who.record);
}

JoinTask phone_task() {
  return make_join_task(phone().record, signature_of(phone()), {.name = "Pixel", .kind = "phone"});
}

TEST(JoinTaskCodec, WritesTheThreeKeysInOrderWithTheOldestClockOfTheDevice) {
  const JoinTask task = phone_task();
  const std::string id = vs::to_string(phone().record.id);
  EXPECT_EQ(task.profile.hlc, "0000000000000-000000-" + id);
  // Doubled braces are fmt's escape for single ones, so the four at the end close the profile and
  // then the outer object.
  EXPECT_EQ(write_join_task(task),
            fmt::format(R"({{"device":"{}","join_sig":"{}","profile":{{"name":"Pixel",)"
                        R"("kind":"phone","hlc":"{}"}}}})",
                        base64_encode(vs::device_key_bytes(phone().record)),
                        base64_encode(signature_of(phone())), task.profile.hlc));
  // The round trip goes through the text, so it covers the reader as well as the struct's equality
  // over all three fields.
  auto back = read_join_task(write_join_task(task));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, task);
  auto decoded = decode_join_task(*back);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->device, phone().record);
  EXPECT_EQ(decoded->join_sig, signature_of(phone()));
}

TEST(JoinTaskCodec, ReadsKeysInAnyOrderAndRefusesMissingRepeatedOrMistypedOnes) {
  const JoinTask task =
      make_join_task(desktop().record, signature_of(desktop()), {.name = "Studio", .kind = "mac"});
  const std::string profile = vs::write_profile(task.profile);
  const std::string device = fmt::format(R"("device":"{}")", task.device);
  const std::string sig = fmt::format(R"("join_sig":"{}")", task.join_sig);
  // The keys are in reverse order with an unknown "extra" among them; equality with the task shows
  // that values are matched by name, not by position.
  auto shuffled =
      read_join_task(fmt::format(R"({{"profile":{},"extra":1,{},{}}})", profile, sig, device));
  ASSERT_TRUE(shuffled) << shuffled.error();
  EXPECT_EQ(*shuffled, task);

  // In order: no profile, the device twice, a number as the device, the profile as a string
  // holding "{}", a profile without its clock, a bracketed list, plain words, and empty text.
  const std::string refused[] = {
      fmt::format(R"({{{},{}}})", device, sig),
      fmt::format(R"({{{},{},{},"profile":{}}})", device, device, sig, profile),
      fmt::format(R"({{"device":7,{},"profile":{}}})", sig, profile),
      fmt::format(R"({{{},{},"profile":"{{}}"}})", device, sig),
      fmt::format(R"({{{},{},"profile":{{"name":"x","kind":"y"}}}})", device, sig),
      fmt::format(R"([{},{}])", task.device, task.join_sig),
      "not json",
      "",
  };
  for (const std::string& text : refused)
    EXPECT_FALSE(read_join_task(text)) << text;
}

TEST(JoinTaskCodec, DecodingNamesWhatIsWrong) {
  const JoinTask good = phone_task();
  const vs::Signature64 sig = signature_of(phone());
  // A whole entry plus one zero byte serves two cases: in full it is too long by one, and its
  // first 20 bytes are a cut-off entry.
  vs::Bytes trailing = vs::device_key_bytes(phone().record);
  trailing.push_back(0);
  const struct {
    std::string device;
    std::string join_sig;
    std::string error;
  } cases[] = {
      {good.device, base64_encode(std::span(sig).first(63)), "join signature length"},
      {good.device, "%%%", "join_sig is not base64"},
      {"@@", good.join_sig, "device is not base64"},
      {base64_encode(trailing), good.join_sig, "invalid length"},
      {base64_encode(std::span(trailing).first(20)), good.join_sig, "truncated input"},
  };
  for (const auto& c : cases) {
    // Starting from a good copy leaves one damaged field per case, so the expected reason can come
    // from nothing else.
    JoinTask task = good;
    task.device = c.device;
    task.join_sig = c.join_sig;
    auto decoded = decode_join_task(task);
    ASSERT_FALSE(decoded) << c.error;
    EXPECT_EQ(decoded.error(), "sync: stored join task unreadable: " + c.error);
  }
}

class JoinTaskStore : public database::testing::LibraryTest {};

TEST_F(JoinTaskStore, TasksAreUpsertedAndReadInKeyOrderUnderTheirPrefix) {
  auto writer = pool().lock_writer();
  ASSERT_TRUE(writer);
  auto& conn = writer->connection();
  const JoinTask p = phone_task();
  const JoinTask c =
      make_join_task(desktop().record, signature_of(desktop()), {.name = "Studio", .kind = "mac"});
  // The desktop's task goes under the phone's key first, so that finding the phone's task alone
  // afterwards proves the second store replaced the value.
  ASSERT_TRUE(store_join_task(conn, companion_key(phone().record.id), c));
  ASSERT_TRUE(store_join_task(conn, companion_key(phone().record.id), p));
  ASSERT_TRUE(store_join_task(conn, join_key(desktop().record.id), c));
  auto companions = read_join_tasks(conn, kCompanionPrefix);
  ASSERT_TRUE(companions) << companions.error();
  EXPECT_EQ(*companions, std::vector<JoinTask>{p});
  auto joins = read_join_tasks(conn, kJoinPrefix);
  ASSERT_TRUE(joins) << joins.error();
  EXPECT_EQ(*joins, std::vector<JoinTask>{c});
  // A full key works as a prefix too. The desktop has a row under "join:" but none under
  // "companion:", and finding nothing is an empty list, not an error.
  auto one = read_join_tasks(conn, companion_key(desktop().record.id));
  ASSERT_TRUE(one);
  EXPECT_TRUE(one->empty());
}

TEST_F(JoinTaskStore, OneUnreadableTaskFailsTheWholeRead) {
  exec("INSERT INTO sync_state (k, v) VALUES ('companion:aa', 'not json')");
  auto writer = pool().lock_writer();
  ASSERT_TRUE(writer);
  // A good task sits beside the damaged row, so the refusal below shows that readable rows are not
  // returned on their own.
  ASSERT_TRUE(
      store_join_task(writer->connection(), companion_key(phone().record.id), phone_task()));
  auto read = read_join_tasks(writer->connection(), kCompanionPrefix);
  ASSERT_FALSE(read);
  EXPECT_TRUE(
      read.error().starts_with("sync: read join tasks failed: unreadable task companion:aa"))
      << read.error();
}

// Stored tasks are read back from the library on every tick: a damaged value
// must end as a refusal, never as a crash or a task for another device.
TEST(JoinTaskCodec, MutatedTasksAreRefusedOrDecodeToAWholeEntry) {
  const std::string good = write_join_task(phone_task());
  vs::testing::ByteMutator mutator(0x70b5);
  int read_back = 0;
  for (int round = 0; round < 3000; ++round) {
    const vs::Bytes bytes = mutator.mutate(vs::Bytes(good.begin(), good.end()));
    auto task = read_join_task(std::string(bytes.begin(), bytes.end()));
    // Refusal at the JSON stage is a valid outcome; the checks below are for mutations that still
    // parse.
    if (!task) continue;
    ++read_back;
    auto decoded = decode_join_task(*task);
    if (!decoded) {
      EXPECT_TRUE(decoded.error().starts_with("sync: stored join task unreadable: "));
      continue;
    }
    // What decodes is a device whose id its keys give.
    EXPECT_TRUE(vs::check_device_id(decoded->device));
    // Encoding the decoded entry again must give the stored text, so no byte of it was ignored or
    // changed on the way.
    EXPECT_EQ(base64_encode(vs::device_key_bytes(decoded->device)), task->device);
  }
  // Without this, a run in which the reader refused every mutation would pass without testing the
  // decoder.
  EXPECT_GT(read_back, 0);
}

} // namespace
} // namespace vorma::app::sync
