// HKDF-SHA-256 (RFC 5869): extract with `salt` (none may be empty), then
// expand under `info` to `length` bytes (at most 8,160).
//
//   Bytes key = hkdf_sha256(shared_secret, salt, "age-encryption.org/v1/X25519", 32);
#pragma once

#include <string_view>

#include "vorma-sync-core/bytes.h"

namespace vorma::sync {

Bytes hkdf_sha256(ByteView ikm, ByteView salt, std::string_view info, std::size_t length);

} // namespace vorma::sync
