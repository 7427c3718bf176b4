/*
 * Turns a SyncCoreError into its two written forms: text() gives a sentence and debug_form() the
 * variant name with any payload. Both spell an unsupported value through unsupported_form, so the
 * two agree on it. A new error kind needs an entry in kind_name and in text(), and one in
 * debug_form() as well if it carries a payload.
 */
#include "vorma-sync-core/error.h"

#include <fmt/core.h>

namespace vorma::sync {
namespace {

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// missing one. The return after it catches values outside the enumerators, which an enum with a
// fixed underlying type can hold.
const char* unsupported_name(UnsupportedWhat what) {
  switch (what) {
  case UnsupportedWhat::Version: return "Version";
  case UnsupportedWhat::Kind: return "Kind";
  case UnsupportedWhat::Codec: return "Codec";
  case UnsupportedWhat::Recording: return "Recording";
  }
  return "Unknown";
}

const char* kind_name(SyncErrorKind kind) {
  using K = SyncErrorKind;
  switch (kind) {
  case K::BadHex: return "BadHex";
  case K::BadLength: return "BadLength";
  case K::BadSignature: return "BadSignature";
  case K::BadMagic: return "BadMagic";
  case K::BadVersion: return "BadVersion";
  case K::Truncated: return "Truncated";
  case K::TooLarge: return "TooLarge";
  case K::NotRecipient: return "NotRecipient";
  case K::UnknownSender: return "UnknownSender";
  case K::RecipientNotDesktop: return "RecipientNotDesktop";
  case K::GroupMismatch: return "GroupMismatch";
  case K::BodyHashMismatch: return "BodyHashMismatch";
  case K::Decrypt: return "Decrypt";
  case K::RosterEpoch: return "RosterEpoch";
  case K::RosterPrev: return "RosterPrev";
  case K::RosterSigner: return "RosterSigner";
  case K::RosterFork: return "RosterFork";
  case K::RosterSubject: return "RosterSubject";
  case K::RosterJoinSig: return "RosterJoinSig";
  case K::RosterRole: return "RosterRole";
  case K::DeviceIdMismatch: return "DeviceIdMismatch";
  case K::BadKey: return "BadKey";
  case K::Codec: return "Codec";
  case K::Unsupported: return "Unsupported";
  case K::KindNotAllowed: return "KindNotAllowed";
  case K::Io: return "Io";
  case K::Pairing: return "Pairing";
  }
  return "Unknown";
}

} // namespace

// fmt prints a std::uint8_t as a number, not as a character, so Kind with 7 gives "Kind(7)".
std::string unsupported_form(UnsupportedWhat what, std::uint8_t number) {
  return fmt::format("{}({})", unsupported_name(what), number);
}

std::string SyncCoreError::debug_form() const {
  using K = SyncErrorKind;
  switch (kind) {
  case K::Decrypt:
  case K::Io:
  // The parentheses are written even when the cause is empty, giving for example "Io()".
  case K::Pairing: return fmt::format("{}({})", kind_name(kind), cause);
  case K::Unsupported: return fmt::format("Unsupported({})", unsupported_form(what, number));
  // Other kinds print the bare name, and a cause set on one of them is dropped.
  default: return kind_name(kind);
  }
}

// Appends `cause` for Decrypt, Io and Pairing only, unchanged, so whatever the caller put there
// becomes part of the sentence.
std::string SyncCoreError::text() const {
  using K = SyncErrorKind;
  switch (kind) {
  case K::BadHex: return "invalid hex";
  case K::BadLength: return "invalid length";
  case K::BadSignature: return "invalid signature";
  case K::BadMagic: return "bad magic";
  // Different from Unsupported: the header parser gives BadVersion for version 0, but Unsupported
  // with the number for versions 2 and 7.
  case K::BadVersion: return "unsupported version";
  case K::Truncated: return "truncated input";
  case K::TooLarge: return "input too large";
  case K::NotRecipient: return "this device is not a recipient";
  case K::UnknownSender: return "unknown sender";
  case K::RecipientNotDesktop: return "recipient is not a desktop";
  case K::GroupMismatch: return "group mismatch";
  case K::BodyHashMismatch: return "body hash mismatch";
  case K::Decrypt: return "decryption failed: " + cause;
  case K::RosterEpoch: return "roster epoch out of order";
  case K::RosterPrev: return "roster prev hash mismatch";
  case K::RosterSigner: return "roster signer not allowed";
  case K::RosterFork: return "roster fork";
  case K::RosterSubject: return "roster subject not allowed";
  case K::RosterJoinSig: return "roster join signature invalid";
  case K::RosterRole: return "role and keys disagree";
  case K::DeviceIdMismatch: return "device id does not match its keys";
  case K::BadKey: return "invalid public key";
  case K::Codec: return "codec error";
  case K::Unsupported:
    return "needs a newer version: " + unsupported_form(what, number);
  case K::KindNotAllowed: return "this sender may not send this kind";
  case K::Io: return "i/o failed: " + cause;
  case K::Pairing: return "pairing failed: " + cause;
  }
  // Reached only by a value that is not an enumerator.
  return "sync error";
}

} // namespace vorma::sync
