#include "vorma-sync-core/hkdf.h"

#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/kdf.h>

namespace vorma::sync {

Bytes hkdf_sha256(ByteView ikm, ByteView salt, std::string_view info, std::size_t length) {
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr), &EVP_PKEY_CTX_free);
  Bytes out(length);
  std::size_t written = length;
  // An absent salt is HKDF's string of zeros, the same key as an empty salt.
  const bool ok =
      ctx && EVP_PKEY_derive_init(ctx.get()) > 0 &&
      EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) > 0 &&
      (salt.empty() ||
       EVP_PKEY_CTX_set1_hkdf_salt(ctx.get(), salt.data(), static_cast<int>(salt.size())) > 0) &&
      EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), ikm.data(), static_cast<int>(ikm.size())) > 0 &&
      EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), reinterpret_cast<const unsigned char*>(info.data()),
                                  static_cast<int>(info.size())) > 0 &&
      EVP_PKEY_derive(ctx.get(), out.data(), &written) > 0 && written == length;
  // Only an out-of-memory or a length past HKDF's limit fails; neither is input.
  if (!ok) throw std::runtime_error("HKDF-SHA-256 failed");
  return out;
}

} // namespace vorma::sync
