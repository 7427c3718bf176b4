// The one error of the sync formats. Every parser, check and verifier of
// vorma-sync-core returns a `SyncResult<T>`; the error names what kind of
// input was refused, never which step of a verification failed.
//
//   SyncResult<DeviceId> id = parse_device_id(text);
//   if (!id) log::warn(target, "{}", id.error().text());   // "invalid hex"
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace vorma::sync {

enum class SyncErrorKind : std::uint8_t {
  BadHex,
  BadLength,
  BadSignature,
  BadMagic,
  BadVersion,
  Truncated,
  TooLarge,
  NotRecipient,
  UnknownSender,
  RecipientNotDesktop,
  GroupMismatch,
  BodyHashMismatch,
  Decrypt,
  RosterEpoch,
  RosterPrev,
  RosterSigner,
  RosterFork,
  RosterSubject,
  RosterJoinSig,
  RosterRole,
  DeviceIdMismatch,
  BadKey,
  Codec,
  Unsupported,
  KindNotAllowed,
  Io,
  Pairing,
};

// What a newer program version may write, with the number this one refuses.
enum class UnsupportedWhat : std::uint8_t { Version, Kind, Codec, Recording };

// "Kind(7)", "Codec(3)": what a newer version may write, with its number.
std::string unsupported_form(UnsupportedWhat what, std::uint8_t number);

struct SyncCoreError {
  SyncErrorKind kind;
  // The cause's own text for Decrypt and Io, the message for Pairing.
  std::string cause = {};
  // For Unsupported only.
  UnsupportedWhat what = UnsupportedWhat::Version;
  std::uint8_t number = 0;

  // The sentence this error displays, e.g. "needs a newer version: Kind(6)".
  std::string text() const;
  // The form logs and problem texts carry: the variant name, with its payload
  // in parentheses for Decrypt, Unsupported, Io and Pairing, e.g. "Unsupported(Kind(7))".
  std::string debug_form() const;

  friend bool operator==(const SyncCoreError&, const SyncCoreError&) = default;
};

template <class T> using SyncResult = std::expected<T, SyncCoreError>;
using SyncStatus = std::expected<void, SyncCoreError>;

inline std::unexpected<SyncCoreError> sync_fail(SyncErrorKind kind) {
  return std::unexpected(SyncCoreError{kind, {}});
}

inline std::unexpected<SyncCoreError> sync_fail(SyncErrorKind kind, std::string cause) {
  return std::unexpected(SyncCoreError{kind, std::move(cause)});
}

inline std::unexpected<SyncCoreError> sync_fail_unsupported(UnsupportedWhat what,
                                                            std::uint8_t number) {
  return std::unexpected(SyncCoreError{SyncErrorKind::Unsupported, {}, what, number});
}

} // namespace vorma::sync
