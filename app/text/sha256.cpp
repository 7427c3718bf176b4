#include "app/text/sha256.h"

#include <memory>
#include <stdexcept>

#include <openssl/evp.h>

namespace vorma::app {
namespace {

// The algorithm fetched from its provider once: `EVP_sha256()` alone makes
// every digest look its implementation up again under a shared lock, which
// costs more than digesting a short text and serialises threads that digest.
const EVP_MD* sha256_algorithm() {
  static const std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> fetched(
      EVP_MD_fetch(nullptr, "SHA2-256", nullptr), &EVP_MD_free);
  return fetched ? fetched.get() : EVP_sha256();
}

} // namespace

Sha256Digest sha256(std::string_view bytes) {
  Sha256Digest digest{};
  unsigned int size = 0;
  // Only an allocation failure inside OpenSSL makes a one-shot digest fail.
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, sha256_algorithm(), nullptr) !=
          1 ||
      size != digest.size())
    throw std::runtime_error("SHA-256 failed");
  return digest;
}

std::string sha256_hex(std::string_view text, std::size_t bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  const Sha256Digest digest = sha256(text);
  std::string hex;
  for (std::size_t i = 0; i < bytes && i < digest.size(); ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0x0f]);
  }
  return hex;
}

} // namespace vorma::app
