/*
 * Turns the origin recorded for a library item into a name to show, by looking its device id up in
 * the stored profiles. Both library lookups pass the sync gate, take the database writer, read
 * origins and profiles through that one connection, and leave the choice of name to
 * origin_device_name. An empty answer can therefore mean sync is off, a read failed, the item has
 * no origin or the item is this computer's own, and the caller can't tell which.
 */
#include "app/sync/lifecycle/origin_names.h"

#include <algorithm>
#include <cctype>

#include "app/database/pool.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/lifecycle/sync_gate.h"
#include "app/sync/real/sync_core.h"
#include "app/sync/store/library_reads.h"
#include "app/sync/store/stored_roster.h"
#include "vorma-core/log.h"
#include "vorma-sync-core/hex.h"

namespace vorma::app::sync {
namespace {

constexpr const char* kTarget = "vorma_app::sync";
constexpr std::string_view kAnotherComputer = "another computer";

// The lambda takes unsigned char because std::isspace is undefined for negative values, which a
// plain char holding part of a UTF-8 character may give. Empty text counts as having nothing
// visible.
bool has_visible_character(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](unsigned char c) { return !std::isspace(c); });
}

} // namespace

std::optional<std::string> origin_device_name(std::string_view origin,
                                              const std::map<vorma::sync::DeviceId, Profile>& profiles,
                                              const vorma::sync::DeviceId& self) {
  if (origin == vorma::sync::to_string(self)) return std::nullopt;
  auto device = vorma::sync::parse_device_id(origin);
  if (!device) return std::string(kAnotherComputer);
  auto found = profiles.find(*device);
  if (found != profiles.end() && has_visible_character(found->second.name))
    return found->second.name;
  return std::string(kAnotherComputer);
}

std::optional<std::string> meeting_synced_from(SyncCore& core, std::string_view meeting_id) {
  auto engine = require_sync_on(core);
  if (!engine) return std::nullopt;
  auto failed = [](const std::string& error) {
    vorma::log::info(kTarget, "sync: synced_from_failed err={}", error);
    return std::nullopt;
  };
  auto writer = (*engine)->db->lock_writer();
  if (!writer) return failed(writer.error().message);
  auto origin = meeting_origin(writer->connection(), meeting_id);
  if (!origin) return failed(origin.error());
  // The outer layer is a failed read, which is logged; the inner one is a meeting with no recorded
  // origin, which is an ordinary case and stays out of the log.
  if (!*origin) return std::nullopt;
  auto profiles = read_profiles(writer->connection());
  if (!profiles) return failed(profiles.error());
  return origin_device_name(**origin, *profiles, (*engine)->device_id);
}

std::map<std::string, std::string> dictations_synced_from(SyncCore& core,
                                                          std::span<const std::string> ids) {
  std::map<std::string, std::string> names;
  auto engine = require_sync_on(core);
  if (!engine) return names;
  auto failed = [](const std::string& error) {
    vorma::log::info(kTarget, "sync: dictations_from_failed err={}", error);
    return std::map<std::string, std::string>{};
  };
  auto writer = (*engine)->db->lock_writer();
  if (!writer) return failed(writer.error().message);
  auto profiles = read_profiles(writer->connection());
  if (!profiles) return failed(profiles.error());
  for (const std::string& id : ids) {
    auto origin = dictation_origin(writer->connection(), id);
    // One failed read drops the names gathered so far: if the third of five ids fails, the answer
    // is an empty map, not two names.
    if (!origin) return failed(origin.error());
    if (!*origin) continue;
    if (auto name = origin_device_name(**origin, *profiles, (*engine)->device_id))
      names[id] = std::move(*name);
  }
  return names;
}

std::optional<SyncFingerprint> sync_fingerprint(SyncCore& core) {
  auto engine = require_sync_on(core);
  if (!engine) return std::nullopt;
  auto group = stored_group_id(*(*engine)->db);
  if (!group) return std::nullopt;
  // Two hex characters stand for one byte, so the group part shows the first four bytes of the id.
  return SyncFingerprint{vorma::sync::to_hex(vorma::sync::ByteView(*group)).substr(0, 8),
                         vorma::sync::to_string((*engine)->device_id).substr(0, 8)};
}

} // namespace vorma::app::sync
