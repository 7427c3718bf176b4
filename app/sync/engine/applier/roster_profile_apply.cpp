#include "app/sync/engine/applier/roster_profile_apply.h"

#include <optional>
#include <vector>

#include "app/sync/store/profiles.h"
#include "app/sync/store/stored_roster.h"
#include "vorma-core/base64.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"
#include "vorma-core/strict_json.h"
#include "vorma-sync-core/exchange/hlc.h"
#include "vorma-sync-core/roster/members.h"

namespace vorma::app::sync {

namespace {

constexpr std::string_view kTarget = "vorma_app::sync::applier";
constexpr std::string_view kUnreadableRoster = "sync: refused an unreadable roster message";
constexpr std::string_view kProfileRefusal = "sync: refused a profile message: ";
constexpr std::size_t kMaxNameChars = 64;
constexpr std::size_t kMaxKindBytes = 16;
// Room for the 16 records a full group needs, many times over.
constexpr std::size_t kMaxRosterPayload = 1 << 20;
constexpr std::size_t kMaxProfilePayload = 64 * 1024;

std::expected<std::vector<vorma::sync::RosterRecord>, std::string>
read_roster_message(std::string_view payload) {
  auto parsed = parse_strict_json(payload, {.max_depth = 4, .max_bytes = kMaxRosterPayload});
  if (!parsed || !parsed->is_array()) return std::unexpected(std::string(kUnreadableRoster));
  std::vector<vorma::sync::RosterRecord> records;
  for (const Json& entry : *parsed) {
    if (!entry.is_string()) return std::unexpected(std::string(kUnreadableRoster));
    auto bytes = base64_decode(entry.get_ref<const std::string&>());
    if (!bytes) return std::unexpected(std::string(kUnreadableRoster));
    auto record = vorma::sync::decode_roster_record(*bytes);
    if (!record) return std::unexpected(std::string(kUnreadableRoster));
    records.push_back(std::move(*record));
  }
  return records;
}

struct ProfileMessage {
  std::string device;
  Profile profile;
};

std::optional<std::string> text_of(const Json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// {"name", "kind" (may be absent), "hlc"} or [name, kind, hlc].
std::optional<Profile> read_profile_value(const Json& value) {
  std::optional<std::string> name, kind, hlc;
  if (value.is_object()) {
    auto at = [&](const char* key) -> const Json* {
      auto it = value.find(key);
      return it == value.end() ? nullptr : &*it;
    };
    name = text_of(at("name"));
    hlc = text_of(at("hlc"));
    kind = at("kind") ? text_of(at("kind")) : std::optional<std::string>("");
  } else if (value.is_array() && value.size() == 3) {
    name = text_of(&value[0]);
    kind = text_of(&value[1]);
    hlc = text_of(&value[2]);
  }
  if (!name || !kind || !hlc) return std::nullopt;
  return Profile{.name = std::move(*name), .kind = std::move(*kind), .hlc = std::move(*hlc)};
}

// {"device", "profile"} or [device, profile]; other keys skipped.
std::optional<ProfileMessage> read_profile_message(std::string_view payload) {
  auto parsed = parse_strict_json(payload, {.max_depth = 8, .max_bytes = kMaxProfilePayload});
  if (!parsed) return std::nullopt;
  const Json* device = nullptr;
  const Json* profile = nullptr;
  if (parsed->is_object()) {
    if (auto it = parsed->find("device"); it != parsed->end()) device = &*it;
    if (auto it = parsed->find("profile"); it != parsed->end()) profile = &*it;
  } else if (parsed->is_array() && parsed->size() == 2) {
    device = &(*parsed)[0];
    profile = &(*parsed)[1];
  }
  auto device_text = text_of(device);
  if (!device_text || !profile) return std::nullopt;
  auto read = read_profile_value(*profile);
  if (!read) return std::nullopt;
  return ProfileMessage{.device = std::move(*device_text), .profile = std::move(*read)};
}

// Unicode scalar values of valid UTF-8: every byte that is not a continuation byte.
std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

std::unexpected<std::string> refuse_profile(std::string_view why) {
  return std::unexpected(std::string(kProfileRefusal) + std::string(why));
}

} // namespace

ApplyResult apply_roster_message(SyncEngine& engine, database::Connection& conn,
                                 const InboxRow& row, std::string_view payload,
                                 std::uint64_t now_ms, const RosterFlow& roster_flow) {
  auto records = read_roster_message(payload);
  if (!records) return std::unexpected(std::move(records.error()));
  if (!roster_flow) return Applied{};
  auto report = roster_flow(engine, conn, *records, now_ms);
  if (!report) return std::unexpected(std::move(report.error()));
  if (*report == RosterFlowReport::Stopped)
    log::warn(kTarget, "sync: stopped_by_roster_message id={}", row.message_id);
  return Applied{};
}

ApplyResult apply_profile_message(database::Connection& conn, const InboxRow& row,
                                  std::string_view payload, std::uint64_t now_ms) {
  auto message = read_profile_message(payload);
  if (!message) return refuse_profile("unreadable");
  auto device = vorma::sync::parse_device_id(message->device);
  if (!device) return refuse_profile("bad device");
  if (scalar_count(message->profile.name) > kMaxNameChars ||
      message->profile.kind.size() > kMaxKindBytes)
    return refuse_profile("over the size limits");
  auto clock = vorma::sync::parse_hlc(message->profile.hlc);
  if (!clock) return refuse_profile("bad clock");
  // A clock far ahead would win against every later change of that device.
  message->profile.hlc = vorma::sync::format_hlc(vorma::sync::cap_received_hlc(*clock, now_ms));

  auto stored = read_stored_roster(conn);
  auto roster = vorma::sync::require_roster(stored);
  if (!roster) return std::unexpected(std::move(roster.error()));
  if (*device != row.sender) {
    // Only the desktop that added a device speaks for it.
    if (vorma::sync::member_added_by((*roster)->records, *device) != row.sender) return Applied{};
  }
  auto written = store_profile(conn, *device, message->profile);
  if (!written) return std::unexpected(std::move(written.error()));
  return Applied{};
}

} // namespace vorma::app::sync
