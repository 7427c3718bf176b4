/*
 * Runs the HTTP mailbox client against a scripted local server, so that a test can choose an
 * answer down to its length header and the point where it stalls, and then inspect the requests
 * that arrived. The fixture joins that server, a test clock and a client; a typical test sets an
 * answer, makes one call, and compares both the result and the recorded request. An answer given
 * with `respond` serves whatever path is asked, while `script` queues answers for one target and
 * repeats the last of them. Stamps and nonces come from the test clock's options, which is why
 * they can be compared exactly.
 */
#include "app/sync/mailbox/http_mailbox.h"

#include <gtest/gtest.h>

#include <atomic>

#include <fmt/core.h>

#include "app/http/testing/local_http_server.h"
#include "app/sync/mailbox/mailbox_wire.h"
#include "app/sync/mailbox/testing/test_clock.h"
#include "app/text/sha256.h"
#include "vorma-core/base64.h"
#include "vorma-core/testing/hang_watchdog.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-sync-core/hex.h"
#include "vorma-sync-core/testing/roster_fixture.h"

namespace vorma::app::sync {
namespace {

using http::testing::CannedResponse;
using http::testing::LocalHttpServer;
using http::testing::ReceivedRequest;
using vorma::sync::testing::desktop_keys_a;
using vorma::sync::testing::genesis_of_a;
using vorma::sync::testing::group_one;

// The sixteen bytes 00 to 0f written out by hand, so the paths and bodies the client builds are
// compared with fixed text and not with the output of the same encoder.
constexpr std::string_view kGroupHex = "000102030405060708090a0b0c0d0e0f";

std::string group_target(std::string_view rest) {
  return fmt::format("/v1/groups/{}{}", kGroupHex, rest);
}

// Sixteen bytes of 0xaa, which in hex are the 32 letters "a" that message_target writes into the
// path.
MessageId message_one() {
  MessageId id{};
  id.fill(0xaa);
  return id;
}
std::string message_target(std::string_view rest = "") {
  return group_target(fmt::format("/messages/{}{}", std::string(32, 'a'), rest));
}

std::string text_of(const vorma::sync::Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Whether the request's signature is A's over the canonical text of `path`.
bool signed_by_a(const ReceivedRequest& request, std::string_view path) {
  // Five parts joined by newlines: method, path, stamp, nonce and the hex SHA-256 of the body. An
  // empty body still contributes its hash. Stamp and nonce are read from the request itself, so a
  // match shows that they were signed, not that their values are right; tests check those
  // separately.
  const std::string canonical =
      fmt::format("{}\n{}\n{}\n{}\n{}", request.method, path, request.header("x-vorma-timestamp"),
                  request.header("x-vorma-nonce"), sha256_hex(request.body));
  const auto signature = base64_decode(request.header("x-vorma-signature"));
  // The length is checked before the copy, because the target array holds exactly 64 bytes and a
  // longer value would run past its end.
  if (!signature || signature->size() != 64) return false;
  vorma::sync::Signature64 sig{};
  std::copy(signature->begin(), signature->end(), sig.begin());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(canonical.data());
  return vorma::sync::verify_labelled(desktop_keys_a().signing.public_key,
                                      vorma::sync::HashLabel::Request,
                                      vorma::sync::ByteView(bytes, canonical.size()), sig)
      .has_value();
}

// `extra` goes in unquoted right after the code, so it must begin with a comma: "stale_epoch" with
// `,"tip_epoch":12` gives {"error":"stale_epoch","tip_epoch":12}. The doubled braces are how fmt
// writes a single one.
std::string error_json(std::string_view code, std::string_view extra = "") {
  return fmt::format(R"({{"error":"{}"{}}})", code, extra);
}

class HttpMailboxTest : public ::testing::Test {
protected:
  // Server and clock come before `mailbox`, since its initializer calls make_mailbox, which reads
  // both. Moving them below it would use them before they are constructed.
  LocalHttpServer server;
  testing::TestClock clock;
  std::shared_ptr<HttpMailbox> mailbox = make_mailbox();
  vorma::sync::DeviceKeys keys = desktop_keys_a();
  vorma::sync::GroupId group = group_one();

  // `open_limit` caps how many bytes an opened message may deliver. Tests lower it to reach the
  // cap with small bodies.
  std::shared_ptr<HttpMailbox> make_mailbox(std::uint64_t open_limit = kMessageLimit) {
    return make_http_mailbox({.address = server.base(), .tls_required = false},
                             clock.options(open_limit))
        .value();
  }
  // Needs at least one request to have arrived, as `back` on an empty list is undefined.
  ReceivedRequest last_request() const { return server.requests().back(); }
};

// --- signing ---------------------------------------------------------------

TEST_F(HttpMailboxTest, SignedRequestsCarryTheDeviceStampNonceAndSignature) {
  server.respond(200, "");
  ASSERT_TRUE(mailbox->ack_message(group, keys, message_one()));
  const ReceivedRequest request = last_request();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, message_target("/ack"));
  EXPECT_EQ(request.header("x-vorma-device"), vorma::sync::testing::kDesktopIdA);
  // The test clock's starting time, in milliseconds.
  EXPECT_EQ(request.header("x-vorma-timestamp"), "1700000000000");
  // The first nonce of the test's source: the number one, padded to 32 digits.
  EXPECT_EQ(request.header("x-vorma-nonce"), std::string(30, '0') + "01");
  // A signature of 64 bytes takes 22 base64 groups of four characters, which is 88.
  EXPECT_EQ(request.header("x-vorma-signature").size(), 88u);
  EXPECT_TRUE(signed_by_a(request, request.target));
  EXPECT_EQ(request.header("user-agent"), std::string("vorma-linux/") + VORMA_VERSION);
  EXPECT_FALSE(request.has_header("content-type")) << request.header("content-type");
  EXPECT_TRUE(request.body.empty());
}

TEST_F(HttpMailboxTest, TheRosterSignatureCoversTheQuery) {
  // An empty record list is a valid answer, so the call succeeds and the request alone is under
  // test.
  server.respond(200, R"({"records":[]})");
  ASSERT_TRUE(mailbox->fetch_roster(group, keys, 7));
  const ReceivedRequest request = last_request();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, group_target("/roster?after=7"));
  EXPECT_TRUE(signed_by_a(request, group_target("/roster?after=7")));
  // A server that verified the path without its query would refuse it.
  EXPECT_FALSE(signed_by_a(request, group_target("/roster")));
}

TEST_F(HttpMailboxTest, EachCallGoesToItsPathWithItsMethod) {
  // One answer serves all three calls. Only the pairing call needs the label; the other two
  // succeed whatever this body says.
  server.respond(200, R"({"label":"ABCD2345"})");
  struct Case {
    std::string_view name;
    // Wrapped in a function so that the call runs inside the loop, just before last_request is
    // read. Called while the table was being built, all three would already have been sent.
    std::function<bool()> call;
    std::string method;
    std::string target;
  };
  const Case cases[] = {
      {"append",
       [&] { return mailbox->append_roster_record(group, keys, genesis_of_a()).has_value(); },
       "POST", group_target("/roster")},
      {"pairing", [&] { return mailbox->create_pairing(group, keys).has_value(); }, "POST",
       group_target("/pairings")},
      {"delete", [&] { return mailbox->delete_group(group, keys).has_value(); }, "DELETE",
       group_target("")},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.call()) << c.name;
    const ReceivedRequest request = last_request();
    EXPECT_EQ(request.method, c.method) << c.name;
    EXPECT_EQ(request.target, c.target) << c.name;
    EXPECT_TRUE(signed_by_a(request, c.target)) << c.name;
    EXPECT_FALSE(request.has_header("content-type")) << c.name;
  }
  // The append is the first row, hence request 0.
  EXPECT_EQ(server.requests().at(0).body, roster_request_json(genesis_of_a()));
}

TEST_F(HttpMailboxTest, GroupCreationIsUnsignedJson) {
  server.respond(201, "{}");
  ASSERT_TRUE(mailbox->create_group(group, genesis_of_a(), true));
  const ReceivedRequest request = last_request();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/v1/groups");
  EXPECT_EQ(request.header("content-type"), "application/json");
  EXPECT_FALSE(request.has_header("x-vorma-signature"));
  EXPECT_FALSE(request.has_header("x-vorma-device"));
  // Compared as exact text, so the order of the members and the absence of spaces count too. The
  // third argument of create_group shows up as "first".
  EXPECT_EQ(request.body,
            fmt::format(R"({{"group_id":"{}","genesis":"{}","first":true}})", kGroupHex,
                        base64_encode(vorma::sync::roster_record_bytes(genesis_of_a()))));
}

TEST_F(HttpMailboxTest, GroupCreationRefusedGivesTheServerError) {
  server.respond(409, error_json("group_exists"));
  const auto created = mailbox->create_group(group, genesis_of_a(), false);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), MailboxError::server(409, "group_exists"));
  // A refusal of this kind is final: the client does not send the creation a second time.
  EXPECT_EQ(server.requests().size(), 1u);
}

// --- error answers ---------------------------------------------------------

TEST_F(HttpMailboxTest, APlainTextErrorAnswerIsAnHttpStatusCode) {
  // The body is not JSON, so there is no code to read and the client makes one from the status:
  // 502 becomes "http_502".
  server.respond(502, "Bad Gateway from the proxy");
  const auto listed = mailbox->list_inbox(group, keys);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), MailboxError::server(502, "http_502"));
  EXPECT_EQ(sync_error_text(listed.error()), "sync server error 502 http_502");
}

TEST_F(HttpMailboxTest, AnErrorBodyGivesItsCodeAndTipEpoch) {
  // The tip epoch is carried into the error, while the unknown member "extra" is ignored rather
  // than making the body unreadable.
  server.respond(409, error_json("stale_epoch", R"(,"tip_epoch":12,"extra":[1])"));
  const auto appended = mailbox->append_roster_record(group, keys, genesis_of_a());
  ASSERT_FALSE(appended);
  EXPECT_EQ(appended.error(), MailboxError::server(409, "stale_epoch", 12));
}

TEST_F(HttpMailboxTest, AnErrorBodyOverOneMebibyteIsTooLarge) {
  // With a declared length the client can refuse from the head alone; without one it has to count
  // the bytes as they come. Both ways must end in the same error.
  for (const bool omit_length : {false, true}) {
    server.script(
        group_target("/inbox"),
        {{.status = 500,
          .body = error_json("boom", fmt::format(R"(,"pad":"{}")", std::string(kAnswerLimit, 'x'))),
          .omit_length = omit_length}});
    const auto listed = mailbox->list_inbox(group, keys);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error(), MailboxError::other("response too large")) << omit_length;
  }
}

TEST_F(HttpMailboxTest, AnswersOfExactlyTheLimitAreAccepted) {
  struct Case {
    std::size_t size;
    bool omit_length;
    bool accepted;
  };
  // The limit itself is allowed and one byte more is not, whether or not the server declares the
  // length.
  const Case cases[] = {{kAnswerLimit, false, true},
                        {kAnswerLimit, true, true},
                        {kAnswerLimit + 1, false, false},
                        {kAnswerLimit + 1, true, false}};
  for (const Case& c : cases) {
    server.script(
        message_target("/ack"),
        {{.status = 200, .body = std::string(c.size, 'z'), .omit_length = c.omit_length}});
    const auto acked = mailbox->ack_message(group, keys, message_one());
    EXPECT_EQ(acked.has_value(), c.accepted) << c.size << " " << c.omit_length;
    if (!c.accepted && !acked) {
      EXPECT_EQ(acked.error(), MailboxError::other("response too large"));
    }
  }
}

TEST_F(HttpMailboxTest, AFailedConnectionIsANetworkError) {
  // The server is destroyed as the lambda returns, so the port is a real one on which it no longer
  // listens.
  const int port = [] {
    LocalHttpServer gone;
    return gone.port();
  }();
  auto lost = make_http_mailbox(
                  {.address = fmt::format("http://127.0.0.1:{}", port), .tls_required = false},
                  clock.options())
                  .value();
  const auto listed = lost->list_inbox(group, keys);
  ASSERT_FALSE(listed);
  // The rest of the wording comes from the network layer and may vary, so just the kind and the
  // prefix are fixed.
  EXPECT_EQ(listed.error().kind, MailboxError::Kind::Other);
  EXPECT_FALSE(listed.error().text.empty());
  EXPECT_TRUE(sync_error_text(listed.error()).starts_with("sync network error: "));
}

// --- clock correction ------------------------------------------------------

TEST_F(HttpMailboxTest, AStaleStampAdoptsTheServerClockAndIsSentOnceMore) {
  // Ten minutes ahead: 1700000000000 + 600000 = 1700000600000.
  const std::int64_t ahead = clock.now_ms + 600'000;
  // The first answer refuses the stamp and names the server's time; the second accepts. As the
  // last of the script, it also answers the third request below.
  server.script(group_target("/inbox"),
                {{.status = 401,
                  .body = error_json("stale_timestamp", fmt::format(R"(,"server_ms":{})", ahead))},
                 {.status = 200, .body = "[]"}});
  vorma::testing::LogCapture logs;
  ASSERT_TRUE(mailbox->list_inbox(group, keys));
  EXPECT_EQ(mailbox->clock_offset_ms(), 600'000);
  // Adopting the offset is logged once, at Info level, although the call took two requests.
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_EQ(logs.lines()[0].level, vorma::log::Level::Info);
  EXPECT_EQ(logs.lines()[0].message, "sync: clock_offset ms=600000");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The test clock stands still, so local time plus the new offset gives exactly the server's
  // time. The nonce must be new as well, which means the second request is signed afresh and not
  // merely repeated.
  EXPECT_EQ(requests[1].header("x-vorma-timestamp"), fmt::format("{}", ahead));
  EXPECT_NE(requests[0].header("x-vorma-nonce"), requests[1].header("x-vorma-nonce"));
  EXPECT_TRUE(signed_by_a(requests[1], requests[1].target));

  // Later calls are stamped with the server's clock at once.
  ASSERT_TRUE(mailbox->list_inbox(group, keys));
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(last_request().header("x-vorma-timestamp"), fmt::format("{}", ahead));
}

TEST_F(HttpMailboxTest, AStaleStampWithoutServerClockIsSentOnceWithTheOldOffset) {
  // Neither answer carries "server_ms", so there is no clock to adopt. The client still tries once
  // more, because a new nonce may be all that is needed, and hands back the second refusal.
  for (const std::string_view code : {"stale_timestamp", "replayed_nonce"}) {
    server.respond(401, error_json(code));
    // The server keeps the requests of the earlier round, so the count is taken relative to this
    // point.
    const std::size_t before = server.requests().size();
    const auto listed = mailbox->list_inbox(group, keys);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error(), MailboxError::server(401, std::string(code)));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + 2) << code;
    EXPECT_EQ(requests[before + 1].header("x-vorma-timestamp"), "1700000000000");
    EXPECT_NE(requests[before].header("x-vorma-nonce"),
              requests[before + 1].header("x-vorma-nonce"));
    EXPECT_EQ(mailbox->clock_offset_ms(), 0);
  }
}

TEST_F(HttpMailboxTest, OtherRefusalsAreNotSentAgain) {
  // The code alone does not lead to another attempt: with status 403 the listing ends after one
  // request.
  server.respond(403, error_json("unauthenticated"));
  const auto listed = mailbox->list_inbox(group, keys);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), MailboxError::server(403, "unauthenticated"));
  EXPECT_EQ(server.requests().size(), 1u);
}

// --- inbox -----------------------------------------------------------------

TEST_F(HttpMailboxTest, TheInboxListsEntriesInTheServersOrder) {
  const std::string sender(vorma::sync::testing::kDesktopIdA);
  // The ids arrive as "aa..." before "00...", so a client that sorted them would fail. The unknown
  // member "x" is ignored, and a size of zero is accepted.
  server.respond(200,
                 fmt::format(R"([{{"message_id":"{}","sender":"{}","size":9,"x":1}},
                                      {{"message_id":"{}","sender":"{}","size":0}}])",
                             std::string(32, 'a'), sender, std::string(32, '0'), sender),
                 {"X-Vorma-Companion-Active: 1"});
  const auto listed = mailbox->list_inbox(group, keys);
  ASSERT_TRUE(listed) << sync_error_text(listed.error());
  ASSERT_EQ(listed->entries.size(), 2u);
  EXPECT_EQ(listed->entries[0].message_id, message_one());
  EXPECT_EQ(vorma::sync::to_string(listed->entries[0].sender), sender);
  EXPECT_EQ(listed->entries[0].size, 9u);
  EXPECT_EQ(listed->entries[1].message_id, MessageId{});
  EXPECT_TRUE(listed->companion_active);
}

TEST_F(HttpMailboxTest, OnlyACompanionHeaderOfOneMeansActive) {
  // The header's name is matched without regard to case, but its value must be exactly "1".
  // "true", "0" and a missing header all mean inactive.
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"X-Vorma-Companion-Active: 1"}, true},
      {{"x-vorma-companion-active: 1"}, true},
      {{"X-Vorma-Companion-Active: true"}, false},
      {{"X-Vorma-Companion-Active: 0"}, false},
      {{}, false},
  };
  for (const auto& [headers, active] : cases) {
    server.respond(200, "[]", headers);
    const auto listed = mailbox->list_inbox(group, keys);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->companion_active, active) << (headers.empty() ? "absent" : headers[0]);
  }
}

TEST_F(HttpMailboxTest, AnUnreadableListingFailsWhole) {
  // 32 valid hex digits, used both as a message id and as a sender id.
  const std::string good(32, 'a');
  // An id must have exactly 32 digits, all of them lower-case hex: 31 and 33 fail on length, "g"
  // and an upper-case "A" on the digit.
  const std::pair<std::string, std::string> cases[] = {
      {std::string(31, 'a'), "unreadable response: invalid length"},
      {std::string(33, 'a'), "unreadable response: invalid length"},
      {std::string(31, 'a') + "g", "unreadable response: invalid hex"},
      {std::string(31, 'a') + "A", "unreadable response: invalid hex"},
  };
  for (const auto& [id, text] : cases) {
    // The first entry is sound and the second is not. The call must fail as a whole instead of
    // returning the one it could read.
    server.respond(200, fmt::format(R"([{{"message_id":"{}","sender":"{}","size":1}},
                                        {{"message_id":"{}","sender":"{}","size":1}}])",
                                    good, good, id, good));
    const auto listed = mailbox->list_inbox(group, keys);
    ASSERT_FALSE(listed) << id;
    EXPECT_EQ(listed.error(), MailboxError::other(text)) << id;
  }
  // An object in place of an array, a negative size, a missing sender and text that is not JSON.
  // Just the prefix is compared, as the detail differs from body to body.
  for (const std::string& body : std::vector<std::string>{
           "{}", "[{\"message_id\":\"" + good + "\",\"sender\":\"" + good + "\",\"size\":-1}]",
           "[{\"message_id\":\"" + good + "\",\"size\":1}]", "not json"}) {
    server.respond(200, body);
    const auto listed = mailbox->list_inbox(group, keys);
    ASSERT_FALSE(listed) << body;
    EXPECT_TRUE(listed.error().text.starts_with("unreadable response: ")) << listed.error().text;
  }
}

// --- roster ----------------------------------------------------------------

TEST_F(HttpMailboxTest, TheRosterAnswerIsDecodedRecordByRecord) {
  const vorma::sync::Roster roster = vorma::sync::testing::group_of_three();
  // Collects the quoted records, with a comma before each one but the first.
  std::string items;
  for (const auto& record : roster.records)
    items += (items.empty() ? "\"" : ",\"") + base64_encode(roster_record_bytes(record)) + "\"";
  server.respond(200, fmt::format(R"({{"records":[{}]}})", items));
  const auto fetched = mailbox->fetch_roster(group, keys, 0);
  ASSERT_TRUE(fetched) << sync_error_text(fetched.error());
  EXPECT_EQ(*fetched, roster.records);

  // No records is a normal answer and gives an empty list, not an error.
  server.respond(200, R"({"records": []})");
  const auto none = mailbox->fetch_roster(group, keys, 3);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(HttpMailboxTest, AnUnreadableRecordFailsTheFetch) {
  // Flipping the bits of the first byte leaves the base64 valid, so the fault can only be found
  // when the record itself is decoded.
  vorma::sync::Bytes bad_magic = roster_record_bytes(genesis_of_a());
  bad_magic[0] ^= 0xff;
  const std::string good = base64_encode(roster_record_bytes(genesis_of_a()));
  // Each row fails at a different stage: the record, the base64, the type of an element, and the
  // list itself. In the first row a good record comes before the bad one, so a partly decoded list
  // must not be returned.
  const std::pair<std::string, std::string> cases[] = {
      {fmt::format(R"({{"records":["{}","{}"]}})", good, base64_encode(bad_magic)),
       "unreadable response: bad magic"},
      {R"({"records":["not base64!"]})", "unreadable response: invalid base64"},
      {R"({"records":[1]})", "unreadable response: \"records\" must be an array of strings"},
      {R"({"other":[]})", "unreadable response: \"records\" must be an array"},
  };
  for (const auto& [body, text] : cases) {
    server.respond(200, body);
    const auto fetched = mailbox->fetch_roster(group, keys, 0);
    ASSERT_FALSE(fetched) << body;
    EXPECT_EQ(fetched.error(), MailboxError::other(text));
  }
}

// --- sending ---------------------------------------------------------------

struct SentMessage {
  std::string body = "sealed body bytes";
  vorma::sync::EnvelopeHeader header = [this] {
    vorma::sync::EnvelopeHeader h;
    h.group_id = group_one();
    h.message_id = message_one();
    h.sender = desktop_keys_a().id();
    h.recipients = {{.id = vorma::sync::testing::desktop_c().id, .seq = 4}};
    h.body_len = body.size();
    h.body_hash = sha256(body);
    return h;
  }();
  // The view points into `body` and is good for as long as this object lives.
  vorma::sync::ByteView bytes() const {
    return {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()};
  }
};

TEST_F(HttpMailboxTest, AnAnnouncedMessageTheServerHoldsSendsNoBody) {
  const SentMessage sent;
  // "stored" says that the server already has the whole message, so the call ends after the
  // announcement.
  server.script(group_target("/messages"), {{.status = 200, .body = R"({"state":"stored"})"}});
  ASSERT_TRUE(mailbox->send_message(group, keys, sent.header, sent.bytes()));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  // The announcement is the encoded envelope header in base64, sent as the plain request body.
  EXPECT_EQ(requests[0].body, base64_encode(vorma::sync::encode_envelope_header(sent.header)));
  EXPECT_TRUE(signed_by_a(requests[0], requests[0].target));
}

TEST_F(HttpMailboxTest, AnUploadingMessageSendsItsBodyUnderTheHeadersHash) {
  SentMessage sent;
  // "uploading" asks for the body, which follows as a PUT to the message's own path. Both scripts
  // repeat their single answer for the second send below.
  server.script(group_target("/messages"), {{.status = 200, .body = R"({"state":"uploading"})"}});
  server.script(message_target("/body"), {{.status = 204}});
  ASSERT_TRUE(mailbox->send_message(group, keys, sent.header, sent.bytes()));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "PUT");
  EXPECT_EQ(requests[1].target, message_target("/body"));
  EXPECT_EQ(requests[1].body, sent.body);
  EXPECT_FALSE(requests[1].has_header("content-type"));
  EXPECT_TRUE(signed_by_a(requests[1], requests[1].target));

  // The signature takes the header's hash as given, without hashing the body again.
  sent.header.body_hash.fill(7);
  ASSERT_TRUE(mailbox->send_message(group, keys, sent.header, sent.bytes()));
  EXPECT_FALSE(signed_by_a(last_request(), last_request().target));
}

TEST_F(HttpMailboxTest, AnUnauthenticatedUploadIsAnnouncedAndSentOnceMore) {
  // `second_state` answers the second announcement, `uploads` answers the PUTs in order, and an
  // empty `error` means that the send succeeds.
  struct Case {
    std::string second_state;
    std::vector<CannedResponse> uploads;
    std::size_t bodies_sent;
    std::optional<MailboxError> error;
  };
  const CannedResponse refused{.status = 401, .body = error_json("unauthenticated")};
  // A 401 on the upload leads to a second announcement. If that says "uploading" the body goes out
  // again, if it says "stored" no second body is needed, and a second 401 is returned as the
  // error. The 507 is returned at once, so its `second_state` is never used.
  const Case cases[] = {
      {"uploading", {refused, {.status = 204}}, 2, std::nullopt},
      {"stored", {refused, {.status = 204}}, 1, std::nullopt},
      {"uploading", {refused, refused}, 2, MailboxError::server(401, "unauthenticated")},
      {"uploading",
       {{.status = 507, .body = error_json("full")}},
       1,
       MailboxError::server(507, "full")},
  };
  for (const Case& c : cases) {
    // A new server for each row, so that the request counts start at zero.
    LocalHttpServer fresh;
    auto client =
        make_http_mailbox({.address = fresh.base(), .tls_required = false}, clock.options())
            .value();
    fresh.script(group_target("/messages"),
                 {{.status = 200, .body = R"({"state":"uploading"})"},
                  {.status = 200, .body = fmt::format(R"({{"state":"{}"}})", c.second_state)}});
    fresh.script(message_target("/body"), c.uploads);
    const SentMessage sent;
    const auto result = client->send_message(group, keys, sent.header, sent.bytes());
    EXPECT_EQ(result.has_value(), !c.error) << c.second_state;
    if (c.error && !result) {
      EXPECT_EQ(result.error(), *c.error);
    }
    EXPECT_EQ(fresh.request_count(message_target("/body")), c.bodies_sent) << c.second_state;
    // There is one announcement only when the first upload's error ended the call, as with the
    // 507. The "stored" row also sends a single body but has no error, so it counts two.
    EXPECT_EQ(fresh.request_count(group_target("/messages")),
              c.error && c.bodies_sent == 1 ? 1u : 2u)
        << c.second_state;
  }
}

TEST_F(HttpMailboxTest, AnUnreadableAnnounceAnswerFails) {
  const SentMessage sent;
  // The member is called "status" where "state" is expected. Without a readable state the client
  // must not go on to upload, hence the single request.
  server.respond(200, R"({"status":"uploading"})");
  const auto result = mailbox->send_message(group, keys, sent.header, sent.bytes());
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().text.starts_with("unreadable response: ")) << result.error().text;
  EXPECT_EQ(server.requests().size(), 1u);
}

// --- fetching and opening --------------------------------------------------

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>(i * 131 + i / 977);
  return bytes;
}

// Reads until the end or the first failure, which is recorded without stopping the test. `step`
// sets the size of each read, so tests can pick one that does not divide the body evenly.
std::string read_all(vorma::sync::ByteReader& reader, std::size_t step = 4096) {
  std::string out;
  std::vector<std::uint8_t> buffer(step);
  for (;;) {
    auto got = reader.read(buffer);
    EXPECT_TRUE(got) << (got ? "" : got.error().text);
    if (!got || *got == 0) return out;
    out.append(reinterpret_cast<const char*>(buffer.data()), *got);
  }
}

TEST_F(HttpMailboxTest, AFetchedMessageArrivesWhole) {
  // Three times the limit for ordinary answers, so this passes only if messages go by their own,
  // larger limit.
  const std::string body = pattern(3 * kAnswerLimit);
  server.respond(200, body);
  const auto fetched = mailbox->fetch_message(group, keys, message_one());
  ASSERT_TRUE(fetched) << sync_error_text(fetched.error());
  EXPECT_EQ(text_of(*fetched), body);
  EXPECT_EQ(last_request().method, "GET");
  EXPECT_EQ(last_request().target, message_target());
}

TEST_F(HttpMailboxTest, ADeclaredLengthOverTheLimitIsRefusedBeforeReading) {
  // The server announces the length and then sends nothing: only a client
  // that judges the head alone can answer.
  const auto declaring = [](std::uint64_t length) {
    // The automatic length header is left out so that the declared one stands alone, and stalling
    // after 0 bytes holds back the entire body.
    return CannedResponse{.status = 200,
                          .headers = {fmt::format("Content-Length: {}", length)},
                          .omit_length = true,
                          .stall_after = 0};
  };
  server.script(message_target(), {declaring(kMessageLimit + 1)});
  const auto fetched = mailbox->fetch_message(group, keys, message_one());
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error(), MailboxError::other("response too large"));

  // An acknowledgement goes by the smaller answer limit, so one byte over that is already refused.
  server.script(message_target("/ack"), {declaring(kAnswerLimit + 1)});
  const auto acked = mailbox->ack_message(group, keys, message_one());
  ASSERT_FALSE(acked);
  EXPECT_EQ(acked.error(), MailboxError::other("response too large"));
}

TEST_F(HttpMailboxTest, AnOpenedMessageStreamsThroughTheReader) {
  // The extra 17 bytes keep the body from ending on a round boundary; the last read of 1000 is a
  // short one.
  const std::string body = pattern(3 * kAnswerLimit + 17);
  server.respond(200, body);
  auto opened = mailbox->open_message(group, keys, message_one());
  ASSERT_TRUE(opened) << sync_error_text(opened.error());
  EXPECT_EQ(read_all(**opened, 1000), body);
  // An opened message is requested with the same kind of signed GET as a fetched one.
  EXPECT_TRUE(signed_by_a(last_request(), message_target()));
}

TEST_F(HttpMailboxTest, AnOpenedMessageEndsAtTheLimit) {
  // Opening differs from fetching here: a body over the limit is not refused, even when its length
  // is declared. The reader delivers the first 5000 of the 12,000 bytes and then ends as if the
  // message were complete.
  auto limited = make_mailbox(5000);
  for (const bool omit_length : {false, true}) {
    server.respond(200, "");
    server.script(message_target(),
                  {{.status = 200, .body = pattern(12'000), .omit_length = omit_length}});
    auto opened = limited->open_message(group, keys, message_one());
    ASSERT_TRUE(opened) << sync_error_text(opened.error());
    EXPECT_EQ(read_all(**opened, 700), pattern(5000)) << omit_length;
  }
  // A body of exactly the limit must come through whole, with nothing cut from its end.
  server.script(message_target(), {{.status = 200, .body = pattern(5000)}});
  auto exact = limited->open_message(group, keys, message_one());
  ASSERT_TRUE(exact);
  EXPECT_EQ(read_all(**exact), pattern(5000));
}

TEST_F(HttpMailboxTest, AnAnswerCutShortIsAReadFailure) {
  // The server promises more than it sends, then hangs up.
  const CannedResponse cut{.status = 200,
                           .body = pattern(100),
                           .headers = {"Content-Length: 5000"},
                           .omit_length = true};
  server.script(message_target(), {cut});
  // A fetch returns the message whole or not at all, so the 100 bytes that did arrive are dropped.
  const auto fetched = mailbox->fetch_message(group, keys, message_one());
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().kind, MailboxError::Kind::Other);
  EXPECT_FALSE(fetched.error().text.empty());

  // The head of the answer is in order, so opening succeeds and the break shows up later, in a
  // read.
  auto opened = mailbox->open_message(group, keys, message_one());
  ASSERT_TRUE(opened) << sync_error_text(opened.error());
  std::vector<std::uint8_t> buffer(8192);
  std::size_t total = 0;
  vorma::sync::ReadResult got;
  // The loop stops on a failed read as well as on a read of zero bytes. `got` lives outside it so
  // that the two can be told apart afterwards; a clean end here would pass off a cut message as
  // complete.
  while ((got = (*opened)->read(buffer)) && *got > 0)
    total += *got;
  ASSERT_FALSE(got) << "the reader ended cleanly after " << total << " bytes";
  EXPECT_EQ(got.error().kind, vorma::sync::ReadFailureKind::Other);
  // An upper bound, because the failure may reach the reader before all 100 bytes have been handed
  // out.
  EXPECT_LE(total, 100u);
}

TEST_F(HttpMailboxTest, AReaderDroppedEarlyEndsTheTransfer) {
  // The transfer waits either on a server gone quiet, which only its check for
  // the reader's going ends, or for room in its buffer, which only the drop
  // itself ends. Each row drops the reader while the transfer is in one wait.
  struct Row {
    const char* wait;
    std::size_t body_size;
    std::size_t sent; // then the server stalls until the client hangs up
    bool drained;     // the reader reads everything sent before it is dropped
  };
  constexpr std::size_t kBuffer = kAnswerLimit; // what the transfer holds ahead of its reader
  // In the first row a quarter of a buffer arrives and is read out, leaving the transfer to wait
  // for a server that sends no more. In the second, four buffers' worth is sent and nothing is
  // read, so the transfer fills its buffer and has to wait for room.
  for (const Row& row : {
           Row{.wait = "a quiet server",
          .body_size = 8 * kBuffer,
          .sent = kBuffer / 4,
          .drained = true},
           Row{.wait = "room in the buffer",
           .body_size = 4 * kBuffer,
           .sent = 4 * kBuffer,
           .drained = false},
       }) {
    SCOPED_TRACE(row.wait);
    server.script(message_target(),
                  {{.status = 200, .body = pattern(row.body_size), .stall_after = row.sent}});
    // The callback below refers to this flag, so it is declared before the client and the reader
    // and is destroyed after them.
    std::atomic<bool> waiting_for_room = false;
    HttpMailboxOptions options = clock.options();
    // The client calls this hook when its transfer has to wait for room. Setting the flag and
    // notifying wakes the test at the `wait` further down, so no sleep is needed to reach that
    // state.
    options.waiting_for_room = [&] {
      waiting_for_room = true;
      waiting_for_room.notify_all();
    };
    auto watched = make_http_mailbox({.address = server.base(), .tls_required = false}, options);
    ASSERT_TRUE(watched);
    auto opened = (*watched)->open_message(group, keys, message_one());
    ASSERT_TRUE(opened);
    // The server's count runs on across rows, so the check below asks for one more than there were
    // before.
    const std::size_t cut_short_before = server.answers_cut_short();
    {
      // The inner block limits the watchdog to the reads and the drop, the steps that could wait
      // forever if the transfer did not end.
      vorma::testing::HangWatchdog watchdog(
          fmt::format("dropping a reader while waiting on {}", row.wait));
      if (row.drained) {
        std::vector<std::uint8_t> buffer(64 * 1024);
        std::size_t total = 0;
        // Reads exactly what the server sends before it stalls. One read more would block the test
        // itself, as nothing further comes.
        while (total < row.sent) {
          const auto got = (*opened)->read(buffer);
          ASSERT_TRUE(got && *got > 0) << "after " << total << " bytes";
          total += *got;
        }
        ASSERT_EQ(total, row.sent);
      } else {
        // Returns once the flag is no longer false, even if the hook ran before this line was
        // reached.
        waiting_for_room.wait(false);
      }
      opened->reset(); // joins the transfer thread
    }
    // The transfer ended before its answer did: the server saw the client go.
    EXPECT_TRUE(server.wait_for_answers_cut_short(cut_short_before + 1));
    // Confirms that each row was in the wait it names: the hook must have run in the second row
    // and not in the first.
    EXPECT_EQ(waiting_for_room.load(), !row.drained);
  }
}

TEST_F(HttpMailboxTest, AnOpenRefusedGivesTheServerErrorAndIsRestampedOnce) {
  // The stamp is refused with a server time 500 ms ahead of the test clock, so the offset becomes
  // 500. The second attempt meets a 404, which is returned without a third.
  server.script(
      message_target(),
      {{.status = 401, .body = error_json("stale_timestamp", R"(,"server_ms":1700000000500)")},
       {.status = 404, .body = error_json("not_found")}});
  auto opened = mailbox->open_message(group, keys, message_one());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), MailboxError::server(404, "not_found"));
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(mailbox->clock_offset_ms(), 500);

  // Opening reads the body of an error answer under the ordinary answer limit. No length is
  // declared, so the client finds the excess while reading.
  server.script(message_target(),
                {{.status = 500, .body = std::string(kAnswerLimit + 1, 'e'), .omit_length = true}});
  opened = mailbox->open_message(group, keys, message_one());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), MailboxError::other("response too large"));
}

// --- deleting, pairing -----------------------------------------------------

TEST_F(HttpMailboxTest, DeletingAGroupTheServerLacksSucceeds) {
  // A 404 counts as deleted only with the code "not_found". The plain text "gone" gives "http_404"
  // and stays an error, as an answer of that kind need not come from the sync server and says
  // nothing about the group.
  server.respond(404, error_json("not_found"));
  EXPECT_TRUE(mailbox->delete_group(group, keys));
  server.respond(404, "gone");
  const auto deleted = mailbox->delete_group(group, keys);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error(), MailboxError::server(404, "http_404"));
}

TEST_F(HttpMailboxTest, APairingLabelIsRead) {
  // The member "ttl" is ignored. A label that is a number is refused further down, not turned into
  // text.
  server.respond(200, R"({"label":"K7M2P9QX","ttl":600})");
  EXPECT_EQ(mailbox->create_pairing(group, keys).value(), "K7M2P9QX");
  server.respond(200, R"({"label":7})");
  const auto label = mailbox->create_pairing(group, keys);
  ASSERT_FALSE(label);
  EXPECT_EQ(label.error(), MailboxError::other("unreadable response: \"label\" must be a string"));
}

// A label needs exactly eight characters from the allowed set. "../../x1" and "K7M2-9QX" have the
// right length and fail on their characters, as does the lower-case one, while the labels of seven
// and nine characters fail on length.
TEST_F(HttpMailboxTest, ALabelOutsideThePairingAlphabetIsRefused) {
  // It would name the relay room in a URL and be shown to the user.
  for (const std::string_view answer :
       {R"({"label":"../../x1"})", R"({"label":"k7m2p9qx"})", R"({"label":"K7M2P9Q"})",
        R"({"label":"K7M2P9QXY"})", R"({"label":"K7M2-9QX"})", R"({"label":"ILOU0000"})"}) {
    server.respond(200, std::string(answer));
    const auto label = mailbox->create_pairing(group, keys);
    ASSERT_FALSE(label) << answer;
    EXPECT_EQ(label.error(), MailboxError::other("unreadable response: invalid label")) << answer;
  }
}

// --- the factory -----------------------------------------------------------

TEST_F(HttpMailboxTest, TheAddressMustBeHttpsWhileTlsIsRequired) {
  // tls_required is not set here, so its default applies. Plain http, another scheme and text that
  // is no address at all share one message.
  for (const std::string_view address : {"http://sync.example", "ftp://sync.example", "nonsense"}) {
    // The factory refuses the address itself, before there is a client to make a call with. Its
    // error is a finished text that already carries the "sync network error" prefix.
    const auto made = make_http_mailbox(SyncEndpoint{.address = std::string(address)});
    ASSERT_FALSE(made) << address;
    EXPECT_EQ(made.error(), "sync network error: the sync server address must use https");
  }
  EXPECT_TRUE(make_http_mailbox(SyncEndpoint{.address = "https://sync.example"}));
}

TEST_F(HttpMailboxTest, TrailingSlashesOfTheAddressAreDropped) {
  // All three slashes must go. Left in place, they would end up in front of "/v1" and the request
  // would miss its path.
  auto slashed =
      make_http_mailbox({.address = server.base() + "///", .tls_required = false}, clock.options())
          .value();
  server.respond(200, "[]");
  ASSERT_TRUE(slashed->list_inbox(group, keys));
  EXPECT_EQ(last_request().target, group_target("/inbox"));
}

} // namespace
} // namespace vorma::app::sync
