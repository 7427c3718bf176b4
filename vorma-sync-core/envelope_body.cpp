#include "vorma-sync-core/envelope_body.h"

#include <stdexcept>

#include <openssl/evp.h>

#include "vorma-sync-core/age/file.h"
#include "vorma-sync-core/internal/sodium.h"

namespace vorma::sync {

SyncResult<Bytes> seal_body(ByteView plaintext, std::span<const Key32> recipients, Bytes out) {
  auto sealed = age::encrypt(plaintext, recipients, std::move(out));
  if (!sealed) return sync_fail(SyncErrorKind::BadKey);
  return std::move(*sealed);
}

Digest32 body_hash(ByteView body) {
  // OpenSSL's SHA-256 uses the processor's SHA instructions where it has
  // them, several times libsodium's portable one on bodies of megabytes.
  Digest32 digest{};
  unsigned int length = 0;
  if (EVP_Digest(body.data(), body.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size())
    throw std::runtime_error("SHA-256 failed"); // only when out of memory
  return digest;
}

SyncResult<DecodedBody> open_envelope_body(const EnvelopeHeader& header, ByteView body,
                                           const Key32& age_identity, DeviceRole sender_role,
                                           const PartRunner& run) {
  if (body.size() != header.body_len) return sync_fail(SyncErrorKind::BodyHashMismatch);
  const Digest32 digest = body_hash(body);
  if (sodium_memcmp(digest.data(), header.body_hash.data(), digest.size()) != 0)
    return sync_fail(SyncErrorKind::BodyHashMismatch);
  auto plaintext = age::decrypt(body, age_identity, run);
  if (!plaintext) return sync_fail(SyncErrorKind::Decrypt, plaintext.error());
  // The plaintext is handed on: a stored payload keeps its buffer.
  auto decoded = read_body_to_end(std::move(*plaintext));
  if (!decoded) return decoded;
  const bool from_phone = sender_role == DeviceRole::Phone;
  if (from_phone != (decoded->kind == kKindStagedRecording))
    return sync_fail(SyncErrorKind::KindNotAllowed);
  return decoded;
}

} // namespace vorma::sync
