// The mailbox client against the local sync server, which checks signatures,
// stamps, nonces, rosters and envelope headers as the real one does.
#include "app/sync/mailbox/http_mailbox.h"

#include <gtest/gtest.h>

#include <fmt/core.h>

#include "app/text/sha256.h"
#include "tests/sync_server/local_sync_server.h"
#include "vorma-sync-core/hex.h"
#include "vorma-sync-core/testing/roster_fixture.h"

namespace vorma::app::sync {
namespace {

using vorma::sync::testing::desktop_keys_a;
using vorma::sync::testing::desktop_keys_c;
using vorma::sync::testing::group_one;

// Equals 1024 * 1024. The limit test sends bodies of exactly this size and of one byte more.
constexpr std::uint64_t kOneMebibyte = 1'048'576;

// `rest` brings its own leading slash and any query, since it is appended as it stands after the
// group id in hex.
std::string group_target(std::string_view rest = "") {
  return fmt::format("/v1/groups/{}{}", vorma::sync::to_hex(group_one()), rest);
}

// A sealed message from A to C: a signed header and an opaque body.
struct Envelope {
  std::string body;
  vorma::sync::EnvelopeHeader header;

  // Length and hash are taken from the member `body`, because the parameter has already been moved
  // from. `body` is declared before `header`, so it is ready by then.
  explicit Envelope(std::string sealed_body) : body(std::move(sealed_body)) {
    header.group_id = group_one();
    header.message_id.fill(0x5e);
    header.sender = desktop_keys_a().id();
    header.recipients = {{.id = desktop_keys_c().id(), .seq = 1}};
    header.body_len = body.size();
    header.body_hash = sha256(body);
    // Signed last, over the fields filled in above. A test that changed one of them afterwards
    // would have to sign again.
    header.signature =
        vorma::sync::sign_labelled(desktop_keys_a().signing, vorma::sync::HashLabel::Envelope,
                                   vorma::sync::envelope_header_bytes(header));
  }
  // The view points into `body`, so the envelope must outlive it.
  vorma::sync::ByteView body_bytes() const {
    return {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()};
  }
  // The encoded header followed directly by the body: the form in which the server hands a message
  // back, and the one its listed size counts.
  std::string sealed() const {
    const vorma::sync::Bytes head = vorma::sync::encode_envelope_header(header);
    return std::string(head.begin(), head.end()) + body;
  }
};

// Reads until a read gives zero bytes, which marks the end. A failed read is recorded as a test
// failure and the bytes gathered so far are returned, as a fatal assertion cannot be used in a
// function that returns a value.
std::string read_all(vorma::sync::ByteReader& reader) {
  std::string out;
  std::vector<std::uint8_t> buffer(8192);
  for (;;) {
    auto got = reader.read(buffer);
    if (!got) {
      ADD_FAILURE() << got.error().text;
      return out;
    }
    if (*got == 0) return out;
    out.append(reinterpret_cast<const char*>(buffer.data()), *got);
  }
}

class HttpMailboxServerTest : public ::testing::Test {
protected:
  // Declared before `mailbox`, whose initializer needs the server's address. The reverse order of
  // destruction also lets the client go first.
  vorma::sync_server::LocalSyncServer server;
  std::shared_ptr<HttpMailbox> mailbox =
      make_http_mailbox({.address = server.base(), .tls_required = false}, HttpMailboxOptions{})
          .value();
  vorma::sync::GroupId group = group_one();
  vorma::sync::DeviceKeys a = desktop_keys_a();
  vorma::sync::DeviceKeys c = desktop_keys_c();

  // A group of desktops A and C on the server.
  void found_group_of_two() {
    // A fatal assertion leaves only this helper, not the test that called it, so callers wrap the
    // call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(mailbox->create_group(group, vorma::sync::testing::genesis_of_a(), true));
    // The roster is worked out locally from the genesis, so that the record adding C can be built
    // on top of it.
    const vorma::sync::Roster roster =
        vorma::sync::check_genesis(vorma::sync::testing::genesis_of_a()).value();
    const auto add_c =
        vorma::sync::testing::add_of(roster, a, vorma::sync::testing::desktop_c(), c.signing);
    const auto appended = mailbox->append_roster_record(group, a, add_c);
    ASSERT_TRUE(appended) << sync_error_text(appended.error());
  }
  // Compares the whole target, query included, and ignores the method. "/roster?after=0" and
  // "/roster" are therefore counted apart.
  std::size_t requests_to(std::string_view target) const {
    std::size_t count = 0;
    for (const auto& request : server.requests())
      count += request.target == target ? 1 : 0;
    return count;
  }
};

TEST_F(HttpMailboxServerTest, TheTenCallsCarryAMessageFromOneDesktopToAnother) {
  ASSERT_NO_FATAL_FAILURE(found_group_of_two());

  // Asking after epoch 0 leaves out the genesis and gives the one record that added C, at epoch 1.
  // Asking after 1 gives nothing.
  const auto roster = mailbox->fetch_roster(group, a, 0);
  ASSERT_TRUE(roster) << sync_error_text(roster.error());
  ASSERT_EQ(roster->size(), 1u);
  EXPECT_EQ(roster->at(0).subject, vorma::sync::testing::desktop_c());
  EXPECT_TRUE(mailbox->fetch_roster(group, a, 1).value().empty());

  // 300,006 bytes, far more than the 8192-byte buffer of read_all, so the streamed copy has to
  // arrive over many reads.
  const Envelope envelope(std::string(300'000, 's') + "sealed");
  const auto sent = mailbox->send_message(group, a, envelope.header, envelope.body_bytes());
  ASSERT_TRUE(sent) << sync_error_text(sent.error());
  // Announcing a message the server holds whole sends no body again.
  ASSERT_TRUE(mailbox->send_message(group, a, envelope.header, envelope.body_bytes()));
  EXPECT_EQ(requests_to(group_target("/messages/" +
                                     vorma::sync::to_hex(envelope.header.message_id) + "/body")),
            1u);

  // Listed with C's keys: the message waits for its recipient, not for A who sent it.
  const auto listed = mailbox->list_inbox(group, c);
  ASSERT_TRUE(listed) << sync_error_text(listed.error());
  ASSERT_EQ(listed->entries.size(), 1u);
  EXPECT_EQ(listed->entries[0].message_id, envelope.header.message_id);
  EXPECT_EQ(listed->entries[0].sender, a.id());
  EXPECT_EQ(listed->entries[0].size, envelope.sealed().size());
  EXPECT_FALSE(listed->companion_active);

  const auto fetched = mailbox->fetch_message(group, c, envelope.header.message_id);
  ASSERT_TRUE(fetched) << sync_error_text(fetched.error());
  EXPECT_EQ(std::string(fetched->begin(), fetched->end()), envelope.sealed());

  auto opened = mailbox->open_message(group, c, envelope.header.message_id);
  ASSERT_TRUE(opened) << sync_error_text(opened.error());
  EXPECT_EQ(read_all(**opened), envelope.sealed());
  opened->reset();

  // C is the sole recipient, so its acknowledgement empties the inbox and later fetches meet
  // "not_found".
  ASSERT_TRUE(mailbox->ack_message(group, c, envelope.header.message_id));
  EXPECT_TRUE(mailbox->list_inbox(group, c).value().entries.empty());
  const auto gone = mailbox->fetch_message(group, c, envelope.header.message_id);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().code, "not_found");

  const auto label = mailbox->create_pairing(group, a);
  ASSERT_TRUE(label) << sync_error_text(label.error());
  EXPECT_EQ(label->size(), 8u);

  ASSERT_TRUE(mailbox->delete_group(group, a));
  EXPECT_FALSE(server.roster(group));
  // Deleting it again meets "not_found", which counts as done.
  EXPECT_TRUE(mailbox->delete_group(group, a));
  // Both clocks agree here, so no call had a reason to adopt an offset.
  EXPECT_EQ(mailbox->clock_offset_ms(), 0);
}

TEST_F(HttpMailboxServerTest, TheServerRefusesWhatItShouldAndTheErrorsSaySo) {
  ASSERT_NO_FATAL_FAILURE(found_group_of_two());
  const auto again = mailbox->create_group(group, vorma::sync::testing::genesis_of_a(), true);
  ASSERT_FALSE(again);
  EXPECT_EQ(sync_error_text(again.error()), "sync server error 409 group_exists");

  // A stale roster record: the server names the epoch it holds.
  const vorma::sync::Roster roster =
      vorma::sync::check_genesis(vorma::sync::testing::genesis_of_a()).value();
  // Built on a roster that holds just the genesis, so it claims epoch 1, which C's record already
  // fills. The server answers with its tip, 1.
  const auto stale = mailbox->append_roster_record(
      group, a,
      vorma::sync::testing::add_of(roster, a, vorma::sync::testing::desktop_c(), c.signing));
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error(), MailboxError::server(409, "roster_conflict", 1));

  server.set_companion_active(group, true);
  EXPECT_TRUE(mailbox->list_inbox(group, c).value().companion_active);
}

TEST_F(HttpMailboxServerTest, AServerTenMinutesAheadCorrectsTheClockOnce) {
  ASSERT_NO_FATAL_FAILURE(found_group_of_two());
  // Set after the group is founded, so those requests pass uncorrected and the inbox call is the
  // first to meet the shifted clock.
  server.set_clock_offset(std::chrono::minutes(10));

  const auto listed = mailbox->list_inbox(group, a);
  ASSERT_TRUE(listed) << sync_error_text(listed.error());
  // One refused request and one sent again with the corrected stamp.
  EXPECT_EQ(requests_to(group_target("/inbox")), 2u);
  // The offset is the server's clock minus ours, give or take the trip.
  EXPECT_GT(mailbox->clock_offset_ms(), 590'000);
  EXPECT_LT(mailbox->clock_offset_ms(), 610'000);

  // The offset is kept between calls: the roster fetch goes through in one request, and the second
  // listing adds one to the earlier two.
  ASSERT_TRUE(mailbox->fetch_roster(group, a, 0));
  ASSERT_TRUE(mailbox->list_inbox(group, a));
  EXPECT_EQ(requests_to(group_target("/inbox")), 3u);
  EXPECT_EQ(requests_to(group_target("/roster?after=0")), 1u);
}

TEST_F(HttpMailboxServerTest, AnUploadRefusedAsUnauthenticatedIsAnnouncedAgain) {
  ASSERT_NO_FATAL_FAILURE(found_group_of_two());
  const Envelope envelope("sealed body");
  const std::string body_target =
      group_target("/messages/" + vorma::sync::to_hex(envelope.header.message_id) + "/body");
  // Replaces one answer to the upload; the next PUT reaches the server's own handling.
  server.answer_next("PUT", body_target, 1,
                     {.status = 401, .body = R"({"error":"unauthenticated"})", .headers = {}});
  const auto sent = mailbox->send_message(group, a, envelope.header, envelope.body_bytes());
  ASSERT_TRUE(sent) << sync_error_text(sent.error());
  // The order is announce, refused upload, announce, upload, which makes two requests to each
  // target. The message still waits just once for C.
  EXPECT_EQ(requests_to(group_target("/messages")), 2u);
  EXPECT_EQ(requests_to(body_target), 2u);
  EXPECT_EQ(server.waiting_for(group, c.id()).size(), 1u);
}

TEST_F(HttpMailboxServerTest, AServerBehindCorrectsTheClockBackwards) {
  ASSERT_NO_FATAL_FAILURE(found_group_of_two());
  server.set_clock_offset(-std::chrono::minutes(10));
  ASSERT_TRUE(mailbox->list_inbox(group, a));
  EXPECT_EQ(requests_to(group_target("/inbox")), 2u);
  // Ten minutes behind is -600,000 ms, and the bounds leave ten seconds on either side.
  EXPECT_LT(mailbox->clock_offset_ms(), -590'000);
  EXPECT_GT(mailbox->clock_offset_ms(), -610'000);
}

TEST_F(HttpMailboxServerTest, AnswersOverOneMebibyteAreRefused) {
  ASSERT_NO_FATAL_FAILURE(found_group_of_two());
  // The id is 32 hex ones, sixteen bytes of 0x11. No such message was sent; the canned answers
  // below take the place of the server's own.
  const std::string ack = group_target("/messages/" + std::string(32, '1') + "/ack");
  const MessageId message = vorma::sync::parse_hex_array<16>(std::string(32, '1')).value();
  struct Case {
    int status;
    std::size_t size;
    // Empty when the acknowledgement should succeed.
    std::optional<MailboxError> error;
  };
  // The limit holds for successes and errors alike. At exactly one mebibyte a 500 still gives its
  // status, here "http_500" as the body is no JSON; one byte more and the size is reported
  // instead.
  const Case cases[] = {
      {200, kOneMebibyte, std::nullopt},
      {200, kOneMebibyte + 1, MailboxError::other("response too large")},
      {500, kOneMebibyte, MailboxError::server(500, "http_500")},
      {500, kOneMebibyte + 1, MailboxError::other("response too large")},
  };
  // This `c` hides the fixture's device keys of the same name, so the calls in the loop sign with
  // `a`.
  for (const Case& c : cases) {
    server.answer_next("POST", ack, 1,
                       {.status = c.status, .body = std::string(c.size, 'x'), .headers = {}});
    const auto acked = mailbox->ack_message(group, a, message);
    EXPECT_EQ(acked.has_value(), !c.error) << c.status << " " << c.size;
    if (c.error && !acked) {
      EXPECT_EQ(acked.error(), *c.error) << c.status << " " << c.size;
    }
  }
}

} // namespace
} // namespace vorma::app::sync
