// The durable record of one device being added to the group, kept in
// `sync_state` under 'join:' (a desktop) or 'companion:' (a phone) followed
// by the device's id until the add record has reached the roster and the
// bookkeeping after it is done. Its JSON, keys in this order:
//   {"device": wire form of the device entry in standard Base64,
//    "join_sig": the 64-byte join signature in standard Base64,
//    "profile": {"name", "kind", "hlc"}}
// The profile's clock is wall 0, counter 0 with the device as node, so any
// profile the device sends later wins over it.
//
//   JoinTask task = make_join_task(phone, join_sig, {.name = "Pixel", .kind = "phone"});
//   VORMA_TRY(store_join_task(conn, companion_key(phone.id), task));
//   auto tasks = read_join_tasks(conn, kCompanionPrefix);   // in key order
//   auto decoded = decode_join_task(tasks->front());        // entry and signature
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "app/sync/group/own_profile.h"
#include "vorma-sync-core/bytes.h"
#include "vorma-sync-core/device.h"
#include "vorma-sync-core/exchange/profile_message.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

inline constexpr std::string_view kJoinPrefix = "join:";
inline constexpr std::string_view kCompanionPrefix = "companion:";

struct JoinTask {
  std::string device;   // the device entry's wire form, standard Base64
  std::string join_sig; // standard Base64 of 64 bytes
  vorma::sync::Profile profile;
  friend bool operator==(const JoinTask&, const JoinTask&) = default;
};

struct DecodedJoinTask {
  vorma::sync::DeviceRecord device;
  vorma::sync::Signature64 join_sig{};
};

// "join:" or "companion:" followed by the device's id.
std::string join_key(const vorma::sync::DeviceId& device);
std::string companion_key(const vorma::sync::DeviceId& device);

JoinTask make_join_task(const vorma::sync::DeviceRecord& device,
                        const vorma::sync::Signature64& join_sig, const ProfileInput& profile);

// Compact JSON, keys in the order device, join_sig, profile.
std::string write_join_task(const JoinTask& task);
// An object with the three keys in any order (others are skipped); a missing
// or repeated key, a value of the wrong type, or text that is no JSON: the reason.
std::expected<JoinTask, std::string> read_join_task(std::string_view text);

// The device entry and signature ("sync: stored join task unreadable: " and
// the reason, "join signature length" for a signature that is not 64 bytes).
std::expected<DecodedJoinTask, std::string> decode_join_task(const JoinTask& task);

// Upserts the task under `key` ("sync: store join task failed: …").
std::expected<void, std::string> store_join_task(database::Connection& conn, std::string_view key,
                                                 const JoinTask& task);

// Every task stored under a key beginning with `prefix`, in key order. A
// single unreadable value fails the whole read ("sync: read join tasks failed: …").
std::expected<std::vector<JoinTask>, std::string> read_join_tasks(database::Connection& conn,
                                                                  std::string_view prefix);

} // namespace vorma::app::sync
