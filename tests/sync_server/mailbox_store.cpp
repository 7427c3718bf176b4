/*
 * Keeps groups, their rosters and their sealed messages in memory and answers the mailbox requests
 * on them. handle locks mutex_ for the whole request and sends it to create_group or to
 * route_group, which authenticates the signer before it picks a handler. A message passes from
 * announce to upload_body, then shows up in list_inbox and fetch_message until each recipient has
 * called ack_message. The private handlers rely on the lock being held and on the Group reference
 * in Signed, while the test hooks lock mutex_ themselves and change the same groups.
 */
#include "tests/sync_server/mailbox_store.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <utility>

#include "vorma-core/base64.h"
#include "vorma-core/json.h"
#include "vorma-core/strict_json.h"
#include "vorma-sync-core/hex.h"
#include "vorma-sync-core/pairing/error_body.h"
#include "vorma-sync-core/roster/members.h"
#include "vorma-sync-core/signature.h"

namespace vorma::sync_server {
namespace {

// Requests stamped further than this from the server's clock are refused,
// and nonces are remembered for as long.
constexpr std::int64_t kSkewWindowMs = 5 * 60 * 1000;
constexpr std::string_view kGroupsPath = "/v1/groups";
constexpr std::string_view kLabelAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// Leaves content_type at its default; fetch_message, which returns raw bytes, sets its own.
MailboxAnswer json_answer(int status, std::string body) {
  MailboxAnswer answer;
  answer.status = status;
  answer.body = std::move(body);
  return answer;
}

// The tip epoch goes with a roster conflict and the server time with a stale or replayed request;
// other errors carry the code alone.
MailboxAnswer error_answer(int status, std::string code,
                           std::optional<std::uint64_t> tip_epoch = std::nullopt,
                           std::optional<std::int64_t> server_ms = std::nullopt) {
  return json_answer(status, sync::encode_error_body({std::move(code), tip_epoch, server_ms}));
}

MailboxAnswer bad_request() { return error_answer(400, "bad_request"); }
MailboxAnswer not_found() { return error_answer(404, "not_found"); }
MailboxAnswer unauthenticated() { return error_answer(401, "unauthenticated"); }

std::string state_answer(bool complete) {
  OrderedJson out;
  out["state"] = complete ? "complete" : "uploading";
  return out.dump();
}

// Header names are compared without regard to case, as HTTP requires, and the first match wins.
// The returned view points into headers and is valid as long as they are.
std::optional<std::string_view> header_value(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (std::ranges::equal(key, name, [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        }))
      return value;
  }
  return std::nullopt;
}

std::string sha256_hex(std::string_view bytes) {
  sync::Digest32 digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size());
  return sync::to_hex(digest);
}

sync::ByteView byte_view(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A decimal number without sign, as the timestamp and `after` are written.
std::optional<std::uint64_t> parse_decimal(std::string_view text) {
  std::uint64_t value = 0;
  if (text.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up: "12x" stops at the x and is refused. A value too large for 64
  // bits sets ec.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<MessageId> parse_message_id(std::string_view hex) {
  auto id = sync::parse_hex_array<16>(hex);
  if (!id) return std::nullopt;
  return *id;
}

// The Base64 of one roster record's bytes, decoded and read.
std::optional<sync::RosterRecord> record_from_base64(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  auto bytes = base64_decode(value.get<std::string>());
  if (!bytes) return std::nullopt;
  auto record = sync::decode_roster_record(*bytes);
  if (!record) return std::nullopt;
  return *record;
}

// Looks through the full history of records, not the current members, so it still finds a device
// that has since been removed.
bool was_ever_member(const sync::Roster& roster, const sync::DeviceId& id) {
  return std::ranges::any_of(roster.records,
                             [&](const sync::RosterRecord& r) { return r.subject.id == id; });
}

std::pair<std::string_view, std::string_view> split_query(std::string_view target) {
  // Splits at the first question mark: "/v1/groups/ab/roster?after=3" gives "/v1/groups/ab/roster"
  // and "after=3". Both parts are views into target.
  const auto mark = target.find('?');
  if (mark == std::string_view::npos) return {target, {}};
  return {target.substr(0, mark), target.substr(mark + 1)};
}

} // namespace

std::string random_pair_label() {
  std::string label;
  // Eight draws from 32 characters give 2^40 possible labels. randombytes_uniform picks each index
  // without bias.
  for (int i = 0; i < 8; ++i)
    label.push_back(kLabelAlphabet[randombytes_uniform(kLabelAlphabet.size())]);
  return label;
}

MailboxStore::MailboxStore(OpenRoom open_room) : open_room_(std::move(open_room)) {}

// The one clock for timestamps, nonces and tests. It must not lock mutex_, because authenticate
// calls it with the lock held.
std::int64_t MailboxStore::now_ms() const {
  const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  return wall + clock_offset_ms_.load();
}

MailboxAnswer MailboxStore::handle(const MailboxRequest& request) {
  // Held until the answer is built, so the references to groups and messages that the handlers
  // pass around stay valid and no test hook changes them midway.
  std::lock_guard lock(mutex_);
  const auto [path, query] = split_query(request.target);
  if (path == kGroupsPath) {
    if (request.method != "POST") return not_found();
    return create_group(request);
  }
  // The group path has 10 characters, so at least 12 are needed for a slash and something after
  // it. "/v1/groups/" and "/v1/groupsX" both end here.
  if (!path.starts_with(kGroupsPath) || path.size() <= kGroupsPath.size() + 1 ||
      path[kGroupsPath.size()] != '/')
    return not_found();
  return route_group(request, path.substr(kGroupsPath.size() + 1));
}

// Needs no signed headers, as there is no roster yet in which to look up a key; the genesis record
// is checked instead.
MailboxAnswer MailboxStore::create_group(const MailboxRequest& request) {
  auto json = parse_strict_json(request.body);
  if (!json || !json->is_object() || !json->contains("group_id") || !json->contains("genesis"))
    return bad_request();
  const Json& group_hex = (*json)["group_id"];
  if (!group_hex.is_string()) return bad_request();
  auto group_id = sync::parse_hex_array<16>(group_hex.get<std::string>());
  auto genesis = record_from_base64((*json)["genesis"]);
  // The id is given twice, in the JSON and inside the record, and the two must agree, since the
  // group is stored under the first and later checked against the second.
  if (!group_id || !genesis || genesis->group_id != *group_id) return bad_request();
  auto roster = sync::check_genesis(*genesis);
  if (!roster) return bad_request();
  // Even a repeat of the same genesis is refused, which keeps the roster that has grown since.
  if (groups_.contains(*group_id)) return error_answer(409, "group_exists");
  groups_[*group_id].roster = std::move(*roster);
  return json_answer(200, "{}");
}

// Checks run from the group to the member, the signature, the timestamp and last the nonce, and
// the first failure decides the answer. The result refers to the stored group, so it may be used
// only under mutex_ and until that group is erased.
std::variant<MailboxStore::Signed, MailboxAnswer>
MailboxStore::authenticate(const MailboxRequest& request, std::string_view group_hex) {
  auto group_id = sync::parse_hex_array<16>(group_hex);
  if (!group_id) return not_found();
  auto group = groups_.find(*group_id);
  if (group == groups_.end()) return not_found();

  const auto device_hex = header_value(request.headers, "X-Vorma-Device");
  const auto timestamp = header_value(request.headers, "X-Vorma-Timestamp");
  const auto nonce = header_value(request.headers, "X-Vorma-Nonce");
  const auto signature_text = header_value(request.headers, "X-Vorma-Signature");
  if (!device_hex || !timestamp || !nonce || !signature_text || nonce->empty())
    return unauthenticated();
  auto device = sync::parse_device_id(*device_hex);
  if (!device) return unauthenticated();

  const sync::Roster& roster = group->second.roster;
  const auto member = sync::find_member(roster.records, *device);
  if (!member) {
    // A device that was removed is told so with 403, while one the roster has never named gets the
    // plain 401.
    if (was_ever_member(roster, *device)) return error_answer(403, "revoked");
    return unauthenticated();
  }

  auto signature = base64_decode(*signature_text);
  // The length is checked first because take_array<64> below takes exactly 64 bytes.
  if (!signature || signature->size() != 64) return unauthenticated();
  // The signed text is five lines: method, target with its query, timestamp, nonce and the body's
  // hash. Timestamp and nonce go in just as they were sent, so a different spelling of the same
  // number would not verify.
  const std::string canonical = request.method + "\n" + request.target + "\n" +
                                std::string(*timestamp) + "\n" + std::string(*nonce) + "\n" +
                                sha256_hex(request.body);
  if (!sync::verify_labelled(member->ed25519, sync::HashLabel::Request, byte_view(canonical),
                             sync::take_array<64>(*signature)))
    return unauthenticated();

  const std::int64_t now = now_ms();
  const auto stamped = parse_decimal(*timestamp);
  // The upper bound comes before the cast, which would turn a larger value negative. The window is
  // 300,000 ms either way: a stamp exactly that far off passes, one of 300,001 ms does not. The
  // answer carries the server's time, from which a client can work out its offset.
  if (!stamped || *stamped > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
      std::abs(static_cast<std::int64_t>(*stamped) - now) > kSkewWindowMs)
    return error_answer(401, "stale_timestamp", std::nullopt, now);

  // Reached only with a good signature and timestamp, so a request refused earlier does not use up
  // its nonce.
  forget_old_nonces(now);
  // emplace leaves an existing entry alone, so a replay neither succeeds nor extends the time the
  // nonce is remembered. Nonces are compared across all groups and devices.
  if (!nonces_.emplace(std::string(*nonce), now).second)
    return error_answer(401, "replayed_nonce", std::nullopt, now);
  return Signed{group->second, *device};
}

void MailboxStore::forget_old_nonces(std::int64_t now) {
  std::erase_if(nonces_, [&](const auto& entry) { return now - entry.second > kSkewWindowMs; });
}

// Splits "ab12/messages/ff/body" into the group "ab12" and the tail "/messages/ff/body".
// Authentication comes before the tail is looked at, so an unknown path gets 404 only when the
// request is properly signed, and its nonce is spent by then.
MailboxAnswer MailboxStore::route_group(const MailboxRequest& request, std::string_view rest) {
  const auto slash = rest.find('/');
  const std::string_view group_hex = rest.substr(0, slash);
  const std::string_view tail = slash == std::string_view::npos ? "" : rest.substr(slash);
  auto who = authenticate(request, group_hex);
  if (auto* refused = std::get_if<MailboxAnswer>(&who)) return std::move(*refused);
  Signed& signer = std::get<Signed>(who);
  const std::string& method = request.method;

  if (tail.empty() && method == "DELETE") {
    // This destroys the group that signer refers to, with its messages, so signer.group must not
    // be touched afterwards.
    groups_.erase(signer.group.roster.group_id);
    return json_answer(200, "{}");
  }
  if (tail == "/roster" && method == "POST") return append_roster(signer.group, request);
  // The query is taken from the full target again, because rest holds the path alone.
  if (tail == "/roster" && method == "GET")
    return list_roster(signer.group, split_query(request.target).second);
  if (tail == "/messages" && method == "POST") return announce(signer, request);
  if (tail == "/inbox" && method == "GET") return list_inbox(signer);
  if (tail == "/pairings" && method == "POST") return open_pairing();
  constexpr std::string_view kMessages = "/messages/";
  if (tail.starts_with(kMessages)) {
    const std::string_view rest_of_message = tail.substr(kMessages.size());
    // From "ff/body" this gives the id "ff" and the action "/body". A trailing slash makes the
    // action "/", which no route takes.
    const auto next = rest_of_message.find('/');
    const std::string_view id_hex = rest_of_message.substr(0, next);
    const std::string_view action =
        next == std::string_view::npos ? "" : rest_of_message.substr(next);
    if (action.empty() && method == "GET") return fetch_message(signer, id_hex);
    if (action == "/body" && method == "PUT") return upload_body(signer, id_hex, request.body);
    if (action == "/ack" && method == "POST") return ack_message(signer, id_hex);
  }
  return not_found();
}

MailboxAnswer MailboxStore::append_roster(Group& group, const MailboxRequest& request) {
  auto json = parse_strict_json(request.body);
  if (!json || !json->is_object() || !json->contains("record")) return bad_request();
  auto record = record_from_base64((*json)["record"]);
  if (!record) return bad_request();
  // A record's epoch is its position in the list, so the tip is the last index. The subtraction
  // cannot wrap, as authenticate has just found a member in these records. With 3 records the tip
  // is 2 and only epoch 3 is taken; anything else gets 409 with the tip.
  const std::uint64_t tip = group.roster.records.size() - 1;
  if (record->epoch != tip + 1) return error_answer(409, "roster_conflict", tip);
  if (set_aside_next_) {
    // verify_roster_append adds the record to the roster it is given, so the check runs on a copy.
    // The real tip stays put and another device can still append at the same epoch.
    sync::Roster unchanged = group.roster;
    if (!sync::verify_roster_append(unchanged, *record)) return bad_request();
    // Cleared only after a valid record, so a conflicting or invalid append leaves the request to
    // set one aside in force.
    set_aside_next_ = false;
    set_aside_ = *record;
    return json_answer(200, "{}");
  }
  // A successful check has also appended the record, so there is nothing more to store.
  auto appended = sync::verify_roster_append(group.roster, *record);
  if (!appended) return bad_request();
  return json_answer(200, "{}");
}

MailboxAnswer MailboxStore::list_roster(const Group& group, std::string_view query) {
  constexpr std::string_view kAfter = "after=";
  if (!query.starts_with(kAfter)) return bad_request();
  // All that follows "after=" must be a number, so a second parameter makes the query invalid.
  // With epochs 0 to 3, "after=1" lists 2 and 3, and "after=3" gives an empty list.
  const auto after = parse_decimal(query.substr(kAfter.size()));
  if (!after) return bad_request();
  OrderedJson records = OrderedJson::array();
  for (const auto& record : group.roster.records)
    if (record.epoch > *after) records.push_back(base64_encode(sync::roster_record_bytes(record)));
  OrderedJson out;
  out["records"] = std::move(records);
  return json_answer(200, out.dump());
}

// Stores the signed header of a message and starts its upload. Repeating the same announcement is
// harmless and reports how far the message has come.
MailboxAnswer MailboxStore::announce(Signed who, const MailboxRequest& request) {
  auto bytes = base64_decode(request.body);
  if (!bytes) return bad_request();
  auto parsed = sync::parse_envelope_header(*bytes);
  // The body must be the header and nothing else; sealed content goes through upload_body.
  if (!parsed || parsed->header_len != bytes->size()) return bad_request();
  const sync::EnvelopeHeader& header = parsed->header;
  const auto& records = who.group.roster.records;
  if (header.group_id != who.group.roster.group_id) return bad_request();
  if (header.sender != who.device) return error_answer(403, "forbidden");
  // Certain to be found: the sender equals the signing device, which authenticate looked up in
  // this roster under the same lock.
  const auto sender = sync::find_member(records, header.sender);
  if (!sync::verify_envelope_signature(header, sender->ed25519)) return bad_request();
  // One recipient outside the current roster refuses the whole message, before anything is stored.
  for (const auto& recipient : header.recipients)
    if (!sync::find_member(records, recipient.id)) return error_answer(403, "recipient_not_member");

  std::string header_bytes(bytes->begin(), bytes->end());
  auto& messages = who.group.messages;
  auto known =
      std::ranges::find(messages, header.message_id, &std::pair<MessageId, Message>::first);
  if (known != messages.end()) {
    // The same id under another header would let a sender swap a message
    // its recipients may already have listed.
    if (known->second.header_bytes != header_bytes) return error_answer(409, "message_exists");
    // Tells a sender that lost track whether the body still has to be uploaded.
    return json_answer(200, state_answer(known->second.body.has_value()));
  }
  Message message{header, std::move(header_bytes), std::nullopt, {}};
  // pending starts with every recipient and shrinks with each ack; a device that is not in it can
  // neither list nor fetch the message.
  for (const auto& recipient : header.recipients)
    message.pending.push_back(recipient.id);
  messages.emplace_back(header.message_id, std::move(message));
  return json_answer(200, state_answer(false));
}

MailboxAnswer MailboxStore::upload_body(Signed who, std::string_view id_hex,
                                        const std::string& body) {
  const auto id = parse_message_id(id_hex);
  if (!id) return not_found();
  auto& messages = who.group.messages;
  auto found = std::ranges::find(messages, *id, &std::pair<MessageId, Message>::first);
  // A body is taken only for a header announced first, which is what a
  // desktop's uploader answers by announcing again.
  if (found == messages.end()) return unauthenticated();
  Message& message = found->second;
  if (message.header.sender != who.device) return error_answer(403, "forbidden");
  // Length and hash come from the header the sender signed, so a cut or altered body is refused
  // and can be sent again.
  if (body.size() != message.header.body_len ||
      sha256_hex(body) != sync::to_hex(message.header.body_hash))
    return bad_request();
  // A repeated upload keeps the first body, which matched the same hash, and is answered as
  // complete.
  if (!message.body) message.body = body;
  return json_answer(200, state_answer(true));
}

// Lists what the device can fetch now, in the order of announcement: messages with a body that it
// has not acknowledged. Listing changes nothing, so they show up again next time.
MailboxAnswer MailboxStore::list_inbox(Signed who) const {
  OrderedJson listed = OrderedJson::array();
  for (const auto& [id, message] : who.group.messages) {
    if (!message.body || std::ranges::find(message.pending, who.device) == message.pending.end())
      continue;
    OrderedJson entry;
    entry["message_id"] = sync::to_hex(id);
    entry["sender"] = sync::to_string(message.header.sender);
    entry["size"] = message.header_bytes.size() + message.body->size();
    listed.push_back(std::move(entry));
  }
  MailboxAnswer answer = json_answer(200, listed.dump());
  if (who.group.companion_active) answer.headers.emplace_back("X-Vorma-Companion-Active", "1");
  return answer;
}

// An unknown id, a missing body and a message not pending for this device all give the same 404.
// Fetching leaves the message pending, so a device that fails midway can fetch it again until it
// acks.
MailboxAnswer MailboxStore::fetch_message(Signed who, std::string_view id_hex) const {
  const auto id = parse_message_id(id_hex);
  if (!id) return not_found();
  const auto& messages = who.group.messages;
  auto found = std::ranges::find(messages, *id, &std::pair<MessageId, Message>::first);
  if (found == messages.end() || !found->second.body ||
      std::ranges::find(found->second.pending, who.device) == found->second.pending.end())
    return not_found();
  // Header and body are joined without a separator; the header's own length tells the reader where
  // the body starts.
  MailboxAnswer answer = json_answer(200, found->second.header_bytes + *found->second.body);
  answer.content_type = "application/octet-stream";
  return answer;
}

MailboxAnswer MailboxStore::ack_message(Signed who, std::string_view id_hex) {
  const auto id = parse_message_id(id_hex);
  if (!id) return not_found();
  auto& messages = who.group.messages;
  auto found = std::ranges::find(messages, *id, &std::pair<MessageId, Message>::first);
  // std::erase does the work and the test in one: it removes the device from pending and returns 0
  // if it was not there. A second ack of the same message therefore gets 404.
  if (found == messages.end() || std::erase(found->second.pending, who.device) == 0)
    return not_found();
  // With two recipients the first ack leaves the message for the other, and the second deletes it
  // with its body. The id is unknown from then on.
  if (found->second.pending.empty()) messages.erase(found);
  return json_answer(200, "{}");
}

MailboxAnswer MailboxStore::open_pairing() {
  const std::string label = random_pair_label();
  // Called before the answer is made, so the room is opened before the client learns its label. It
  // runs with mutex_ held, so the callback must not call back into the store's locking methods.
  if (open_room_) open_room_(label);
  OrderedJson out;
  out["label"] = label;
  return json_answer(200, out.dump());
}

void MailboxStore::set_aside_next_roster_append() {
  std::lock_guard lock(mutex_);
  set_aside_next_ = true;
}

bool MailboxStore::put_back_roster_append() {
  std::optional<sync::RosterRecord> record;
  {
    std::lock_guard lock(mutex_);
    // Emptied as it is read, so a second call returns false. The block ends before
    // put_roster_record, which takes mutex_ itself.
    record = std::exchange(set_aside_, std::nullopt);
  }
  return record && put_roster_record(record->group_id, *record);
}

bool MailboxStore::put_roster_record(const sync::GroupId& group_id,
                                     const sync::RosterRecord& record) {
  std::lock_guard lock(mutex_);
  auto group = groups_.find(group_id);
  if (group == groups_.end()) return false;
  auto& records = group->second.roster.records;
  // The epoch serves as the index. With 3 records, epoch 1 replaces the second one and leaves the
  // third as it is, while epoch 3 or higher goes to the end.
  if (record.epoch < records.size())
    records[record.epoch] = record;
  else
    records.push_back(record);
  return true;
}

void MailboxStore::set_companion_active(const sync::GroupId& group_id, bool active) {
  std::lock_guard lock(mutex_);
  // An unknown group is ignored rather than created.
  if (auto group = groups_.find(group_id); group != groups_.end())
    group->second.companion_active = active;
}

std::optional<std::vector<sync::RosterRecord>>
MailboxStore::roster(const sync::GroupId& group_id) const {
  std::lock_guard lock(mutex_);
  auto group = groups_.find(group_id);
  if (group == groups_.end()) return std::nullopt;
  // A copy, so a test can read it while requests go on changing the roster.
  return group->second.roster.records;
}

// Shows more than list_inbox does: messages whose body has yet to arrive are included, with
// complete set to false. An unknown group gives an empty list.
std::vector<WaitingMessage> MailboxStore::waiting_for(const sync::GroupId& group_id,
                                                      const sync::DeviceId& recipient) const {
  std::lock_guard lock(mutex_);
  std::vector<WaitingMessage> out;
  auto group = groups_.find(group_id);
  if (group == groups_.end()) return out;
  for (const auto& [id, message] : group->second.messages) {
    if (std::ranges::find(message.pending, recipient) == message.pending.end()) continue;
    // Uses the body length the header announces, so the size is the same before and after the
    // upload.
    out.push_back({id, message.header.sender, message.header_bytes.size() + message.header.body_len,
                   message.body.has_value()});
  }
  return out;
}

} // namespace vorma::sync_server
