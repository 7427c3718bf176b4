// Offering a pairing from a desktop that is in a group: to another computer
// (a label and a six-digit code the user types there) or to a phone (a QR
// code of the invitation). Each offer asks the sync server for a pairing
// label, takes the one pairing slot, starts the inviting flow on a thread of
// the sync core and returns at once; the flow reports through the slot. Every
// call runs as one change, so the forced status refresh follows it, on
// failure too.
//
//   OfferInputs in{.env = core.pairing_env(),
//                  .started = [&] { return core.listener() != nullptr; },
//                  .require_sync_on = gate,   // the open engine or "sync: not on"
//                  .change_then_refresh = [&](auto& offer) { change_then_refresh(core, offer); }};
//   auto offer = offer_pairing(in);     // {"ABCD-2345", "000-005", now + 10 min}
//   auto phone = offer_phone_pairing(in);
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/sync/offers/pairing_code.h"
#include "app/sync/pairing/pairing_env.h"
#include "app/sync/real/join_pairing.h"
#include "app/sync/real/phone_pairing.h"

namespace vorma::app::sync {

struct SyncEngine;

inline constexpr std::uint64_t kOfferLifetimeMs = 600'000;

struct DesktopOffer {
  std::string label; // display form: "ABCD-2345"
  std::string code;  // display form: "000-005"
  std::int64_t expires_at = 0;
  bool operator==(const DesktopOffer&) const = default;
};

struct PhoneOffer {
  std::string qr_svg;
  std::string payload; // the invitation's text, which the QR code holds
  std::int64_t expires_at = 0;
  bool operator==(const PhoneOffer&) const = default;
};

// {"label", "code", "expiresAt"} and {"qrSvg", "payload", "expiresAt"}, in that order.
nlohmann::ordered_json desktop_offer_json(const DesktopOffer& offer);
nlohmann::ordered_json phone_offer_json(const PhoneOffer& offer);

// The open engine when sync is on, else "sync: not on" or the engine's error.
using RequireSyncOn = std::function<std::expected<std::shared_ptr<SyncEngine>, std::string>()>;

struct OfferInputs {
  PairingEnv env; // the slot, the sync server, the group side, the core's threads
  // Whether the sync service has started (its threads run); empty: not started.
  std::function<bool()> started;
  RequireSyncOn require_sync_on;
  // Runs the offer, then the forced status refresh; empty: the offer alone.
  std::function<void(const std::function<void()>& offer)> change_then_refresh;
  RandomSource random;                    // empty: the system's random generator
  std::function<std::uint64_t()> wall_ms; // empty: the wall clock
  PairRelayConnector connect;             // empty: the relay
  PhoneAddTimings phone_timings = {};     // the phone flow's retries
};

// Refusals in order: "Sync isn't ready yet.", the gate's error ("sync: not
// on"), "sync: not on" without a stored group, the mailbox client's error,
// the server's ("sync network error: …", "sync server error …"), "sync: no
// randomness: …", "Pairing is already in progress.".
std::expected<DesktopOffer, std::string> offer_pairing(const OfferInputs& in);

// As `offer_pairing`, with "sync: qr payload: …" and "sync: qr code: …"
// before the slot is taken.
std::expected<PhoneOffer, std::string> offer_phone_pairing(const OfferInputs& in);

} // namespace vorma::app::sync
