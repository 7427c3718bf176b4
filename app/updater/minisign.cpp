/*
 * Verifies a minisign signature over a block of bytes with libsodium's Ed25519. Key and signature
 * both arrive as Base64 of a whole minisign file, whose lines hold Base64 again, so each reader
 * decodes twice and checks sizes before it copies fixed fields. `verify_minisign` then compares
 * the key ids, checks the signature over the bytes and last the one over the trusted comment. Only
 * when all of these hold does it return the comment.
 */
#include "app/updater/minisign.h"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorma::app::updater {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
// The trailing space belongs to the prefix: what follows it is the comment exactly as signed.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Sizes of the fields in a decoded line: a key has 2 + 8 + 32 = 42 bytes, a signature 2 + 8 + 64 =
// 74.
constexpr std::size_t kAlgorithmBytes = 2;
constexpr std::size_t kKeyIdBytes = 8;
constexpr std::size_t kKeyBytes = crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t kSignatureBytes = crypto_sign_BYTES;
constexpr std::size_t kBlake2b512Bytes = 64;

using Bytes = std::vector<unsigned char>;
using KeyId = std::array<unsigned char, kKeyIdBytes>;

struct PublicKey {
  KeyId id{};
  std::array<unsigned char, kKeyBytes> key{};
};

// `signature` covers the bytes or their hash; `global_signature` covers `signature` followed by
// the comment.
struct Signature {
  bool prehashed = false; // "ED": signed over the BLAKE2b-512 of the bytes
  KeyId key_id{};
  std::array<unsigned char, kSignatureBytes> signature{};
  std::string trusted_comment;
  std::array<unsigned char, kSignatureBytes> global_signature{};
};

// The result is a view into the input, and empty when there is nothing but space. Once a first
// character is found, a last one exists too, so the second search can't fail.
std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Standard Base64 with padding; none for any other text.
std::optional<Bytes> decode_base64(std::string_view text) {
  // Four characters give at most three bytes, and the extra 3 make up for the rounding down: 56
  // characters get room for 45 bytes and decode to 42 at most.
  Bytes out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // With an end pointer given, libsodium stops at the first character it can't use and reports
  // success, so the comparison with the text's end is what refuses trailing junk. No characters
  // are ignored, which is why callers trim first.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

// The file's lines without their line ends ("\n" or "\r\n").
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, so the decoded file must outlive them. Empty lines in the middle
  // are kept, while a final line end adds none: "a\n" is one line.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Reads N bytes unchecked; callers compare the decoded size beforehand.
template <std::size_t N>
void copy_into(std::array<unsigned char, N>& to, const unsigned char* from) {
  std::copy(from, from + N, to.begin());
}

Result<PublicKey> read_public_key(std::string_view file_base64) {
  auto file = decode_base64(trim(file_base64));
  if (!file) return fail("The public key could not be decoded: {}", "not Base64 text");
  const std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
  const auto lines = lines_of(text);
  // The comment line is optional: a bare key line is read as well.
  std::size_t at = 0;
  if (!lines.empty() && lines[0].starts_with(kUntrustedPrefix)) at = 1;
  if (at >= lines.size())
    return fail("The public key could not be decoded: {}", "not a minisign public key");
  // The exact size is required before any byte is indexed or copied.
  auto raw = decode_base64(trim(lines[at]));
  if (!raw || raw->size() != kAlgorithmBytes + kKeyIdBytes + kKeyBytes)
    return fail("The public key could not be decoded: {}", "not a minisign public key");
  // A key must be marked "Ed"; "ED" is accepted for signatures alone.
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd') return fail("Unexpected signature algorithm");
  PublicKey key;
  copy_into(key.id, raw->data() + kAlgorithmBytes);
  copy_into(key.key, raw->data() + kAlgorithmBytes + kKeyIdBytes);
  return key;
}

Result<Signature> read_signature(std::string_view file_base64) {
  auto file = decode_base64(trim(file_base64));
  if (!file) return fail("The signature could not be decoded: {}", "not Base64 text");
  const std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
  const auto lines = lines_of(text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix))
    return fail("The signature could not be decoded: {}", "not a minisign signature");
  auto raw = decode_base64(trim(lines[1]));
  auto global = decode_base64(trim(lines[3]));
  if (!raw || raw->size() != kAlgorithmBytes + kKeyIdBytes + kSignatureBytes || !global ||
      global->size() != kSignatureBytes)
    return fail("The signature could not be decoded: {}", "not a minisign signature");

  Signature signature;
  if ((*raw)[0] != 'E') return fail("Unexpected signature algorithm");
  // "ED" marks a signature over the hash and "Ed" one over the bytes themselves.
  if ((*raw)[1] == 'D')
    signature.prehashed = true;
  else if ((*raw)[1] != 'd')
    return fail("Unexpected signature algorithm");
  copy_into(signature.key_id, raw->data() + kAlgorithmBytes);
  copy_into(signature.signature, raw->data() + kAlgorithmBytes + kKeyIdBytes);
  // Not trimmed, because the global signature covers the comment byte for byte and a lost space
  // would make it fail.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_into(signature.global_signature, global->data());
  return signature;
}

bool ed25519_valid(const std::array<unsigned char, kSignatureBytes>& signature,
                   const unsigned char* message, std::size_t length, const PublicKey& key) {
  return crypto_sign_verify_detached(signature.data(), message, length, key.key.data()) == 0;
}

} // namespace

Result<std::string> verify_minisign(std::string_view public_key_file_base64,
                                    std::string_view signature_file_base64,
                                    std::string_view bytes) {
  // libsodium answers 1 when it is already initialised, so only a negative result is a failure and
  // repeated calls are fine.
  if (sodium_init() < 0) return fail("The signature verification failed: {}", "no libsodium");
  VORMA_ASSIGN_OR_RETURN(const PublicKey key, read_public_key(public_key_file_base64));
  VORMA_ASSIGN_OR_RETURN(const Signature signature, read_signature(signature_file_base64));
  // A mismatched id gives a clearer error than a failed check would. Equal ids prove nothing by
  // themselves; the signatures decide.
  if (signature.key_id != key.id)
    return fail("The signature was created with a different key than the one provided");

  const auto* message = reinterpret_cast<const unsigned char*>(bytes.data());
  bool valid = false;
  if (signature.prehashed) {
    std::array<unsigned char, kBlake2b512Bytes> digest{};
    // Hashed without a key, with the full 64 bytes of output; a shorter digest would be a
    // different message and never verify.
    crypto_generichash(digest.data(), digest.size(), message, bytes.size(), nullptr, 0);
    valid = ed25519_valid(signature.signature, digest.data(), digest.size(), key);
  } else {
    valid = ed25519_valid(signature.signature, message, bytes.size(), key);
  }
  if (!valid) return fail("The signature verification failed");

  // The trusted comment is signed together with the signature it follows, so
  // that neither can be swapped for another file's.
  Bytes global_message(signature.signature.begin(), signature.signature.end());
  // No separator goes in between: a 10-byte comment makes a message of 64 + 10 = 74 bytes.
  global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (!ed25519_valid(signature.global_signature, global_message.data(), global_message.size(), key))
    return fail("The signature verification failed");
  return signature.trusted_comment;
}

} // namespace vorma::app::updater
