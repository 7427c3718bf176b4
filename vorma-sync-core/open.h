// Opening one received envelope for this desktop: the header is parsed, the
// sender judged against the stored roster, the body's length and hash
// checked before any decryption, the body decrypted and decoded, and the
// kind matched to the sender's role. The result sorts the envelope into what
// collection does next; nothing is stored or acknowledged here.
//
//   auto outcome = open_envelope(me, load_roster(db), envelope_bytes);
//   if (!outcome) return outcome.error();   // the roster could not be read
//   if (auto* opened = std::get_if<Opened>(&*outcome)) store(opened->envelope);
#pragma once

#include <expected>
#include <string>
#include <variant>

#include "vorma-sync-core/device_keys.h"
#include "vorma-sync-core/envelope_header.h"
#include "vorma-sync-core/part_runner.h"
#include "vorma-sync-core/roster/stored.h"

namespace vorma::sync {

// This desktop as a receiver: its public identity and its age X25519 secret.
struct ReceivingIdentity {
  DeviceKeys keys;
  Key32 age_secret{};
};

struct OpenedEnvelope {
  EnvelopeHeader header;
  std::uint8_t kind = 0; // 1 to 5
  Bytes payload;
  friend bool operator==(const OpenedEnvelope&, const OpenedEnvelope&) = default;
};

// Every check passed.
struct Opened {
  OpenedEnvelope envelope;
};
// The envelope failed a check and never will open.
struct Rejected {
  SyncCoreError error;
};
// Made under a newer roster than the stored one: open again once the roster
// reaches this epoch.
struct NeedsRoster {
  std::uint64_t epoch = 0;
};
// Part of the envelope needs a newer program.
struct NeedsUpdate {
  UnsupportedWhat what = UnsupportedWhat::Version;
  std::uint8_t number = 0;
};

using OpenOutcome = std::variant<Opened, Rejected, NeedsRoster, NeedsUpdate>;

// An outcome for the envelope, or a failure of this desktop's own state: the
// roster load's text, or "sync: no roster". With `run`, the body's chunks
// are decrypted through it.
std::expected<OpenOutcome, std::string> open_envelope(const ReceivingIdentity& me,
                                                      const StoredRoster& stored, ByteView envelope,
                                                      const PartRunner& run = {});

} // namespace vorma::sync
