#include "vorma-sync-core/error.h"

#include <fmt/core.h>

namespace vorma::sync {
namespace {

const char* unsupported_name(UnsupportedWhat what) {
  switch (what) {
  case UnsupportedWhat::Version: return "Version";
  case UnsupportedWhat::Kind: return "Kind";
  case UnsupportedWhat::Codec: return "Codec";
  case UnsupportedWhat::Recording: return "Recording";
  }
  return "Unknown";
}

} // namespace

std::string SyncCoreError::text() const {
  using K = SyncErrorKind;
  switch (kind) {
  case K::BadHex: return "invalid hex";
  case K::BadLength: return "invalid length";
  case K::BadSignature: return "invalid signature";
  case K::BadMagic: return "bad magic";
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
    return fmt::format("needs a newer version: {}({})", unsupported_name(what), number);
  case K::KindNotAllowed: return "this sender may not send this kind";
  case K::Io: return "i/o failed: " + cause;
  case K::Pairing: return "pairing failed: " + cause;
  }
  return "sync error";
}

} // namespace vorma::sync
