// Changing the group without a pairing: removing another device (a signed
// removal record, then the new roster to the others) and starting again
// from this computer (a new group of one under its profile; the old group is
// forgotten and noted for retirement on the server).
//
//   auto removed = remove_device(core, id_hex);   // "sync: a desktop can't remove itself"
//   auto fresh = reset(core);                     // the way out of a fork
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vorma::app::sync {

class SyncCore;
struct SyncEngine;

// Queues the stored roster as a roster message to every other desktop, in
// one writer transaction ("sync: no roster" without one).
std::expected<void, std::string> announce_roster(SyncEngine& engine, std::uint64_t now_ms);

std::expected<void, std::string> remove_device(SyncCore& core, std::string_view device_id);

std::expected<void, std::string> reset(SyncCore& core);

} // namespace vorma::app::sync
