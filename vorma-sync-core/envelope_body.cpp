#include "vorma-sync-core/envelope_body.h"

#include "vorma-sync-core/age/file.h"
#include "vorma-sync-core/internal/sodium.h"

namespace vorma::sync {

SyncResult<Bytes> seal_body(ByteView plaintext, std::span<const Key32> recipients) {
  auto sealed = age::encrypt(plaintext, recipients);
  if (!sealed) return sync_fail(SyncErrorKind::BadKey);
  return std::move(*sealed);
}

Digest32 body_hash(ByteView body) {
  internal::ensure_sodium();
  Digest32 digest{};
  crypto_hash_sha256(digest.data(), body.data(), body.size());
  return digest;
}

SyncResult<DecodedBody> open_envelope_body(const EnvelopeHeader& header, ByteView body,
                                           const Key32& age_identity, DeviceRole sender_role) {
  if (body.size() != header.body_len) return sync_fail(SyncErrorKind::BodyHashMismatch);
  const Digest32 digest = body_hash(body);
  if (sodium_memcmp(digest.data(), header.body_hash.data(), digest.size()) != 0)
    return sync_fail(SyncErrorKind::BodyHashMismatch);
  auto plaintext = age::decrypt(body, age_identity);
  if (!plaintext) return sync_fail(SyncErrorKind::Decrypt, plaintext.error());
  auto decoded = read_body_to_end(*plaintext);
  if (!decoded) return decoded;
  const bool from_phone = sender_role == DeviceRole::Phone;
  if (from_phone != (decoded->kind == kKindStagedRecording))
    return sync_fail(SyncErrorKind::KindNotAllowed);
  return decoded;
}

} // namespace vorma::sync
