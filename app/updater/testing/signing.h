// Signing for the updater's tests: a key pair made with libsodium that writes
// the same public-key and signature files as the minisign tool (prehashed
// "ED" or legacy "Ed"), handed over as the Base64 text of those files, and
// helpers that run the real `minisign` program where it is installed.
//
//   TestSigner signer;
//   std::string key = signer.public_key();            // Base64 of the .pub file
//   std::string sig = signer.sign("installer bytes");  // Base64 of the .minisig file
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "platform/process/spawn.h"
#include "vorma-core/base64.h"

namespace vorma::app::updater::testing {

inline std::string base64(std::string_view text) {
  return vorma::base64_encode({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

inline std::string unbase64(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    throw std::runtime_error("not base64");
  out.resize(length);
  return out;
}

class TestSigner {
public:
  TestSigner() {
    if (sodium_init() < 0) throw std::runtime_error("sodium_init");
    crypto_sign_keypair(public_key_.data(), secret_key_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
  }

  // The key id as minisign prints it in the comment.
  std::string key_id_text() const {
    std::string out;
    for (auto it = key_id_.rbegin(); it != key_id_.rend(); ++it)
      out += fmt::format("{:02X}", *it);
    return out;
  }

  std::string public_key_file() const {
    std::string raw = "Ed" + bytes(key_id_) + bytes(public_key_);
    return fmt::format("untrusted comment: minisign public key {}\n{}\n", key_id_text(),
                       base64(raw));
  }
  std::string public_key() const { return base64(public_key_file()); }

  std::string signature_file(std::string_view message, bool prehashed = true,
                             std::string_view trusted_comment = "timestamp:1700000000") const {
    std::string signed_part(message);
    if (prehashed) {
      std::array<unsigned char, 64> digest{};
      crypto_generichash(digest.data(), digest.size(),
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         nullptr, 0);
      signed_part = bytes(digest);
    }
    const std::string signature = detached(signed_part);
    const std::string global = detached(signature + std::string(trusted_comment));
    return fmt::format("untrusted comment: signature from test secret key\n{}\n"
                       "trusted comment: {}\n{}\n",
                       base64((prehashed ? "ED" : "Ed") + bytes(key_id_) + signature),
                       trusted_comment, base64(global));
  }
  std::string sign(std::string_view message, bool prehashed = true) const {
    return base64(signature_file(message, prehashed));
  }
  // A release's signature: its trusted comment names `version`, as the
  // updater requires.
  std::string sign_release(std::string_view message, std::string_view version) const {
    return base64(signature_file(
        message, true, fmt::format("timestamp:1700000000\tfile:vorma-{0}\tversion:{0}", version)));
  }

private:
  template <std::size_t N> static std::string bytes(const std::array<unsigned char, N>& data) {
    return std::string(reinterpret_cast<const char*>(data.data()), N);
  }
  std::string detached(std::string_view message) const {
    std::array<unsigned char, crypto_sign_BYTES> out{};
    crypto_sign_detached(out.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         secret_key_.data());
    return bytes(out);
  }

  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key_{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key_{};
  std::array<unsigned char, 8> key_id_{};
};

// The `minisign` program on PATH, if any.
inline std::optional<std::string> minisign_tool() {
  const char* path = std::getenv("PATH");
  return process::find_on_path("minisign", path ? path : "/usr/bin:/bin");
}

// Runs `minisign` with `args`; true when it exited with 0.
inline bool run_minisign(const std::vector<std::string>& args) {
  auto child = process::spawn_child_in_job({.program = "minisign",
                                            .args = args,
                                            .stdin_mode = process::Stdio::Null,
                                            .stdout_mode = process::Stdio::Null,
                                            .stderr_mode = process::Stdio::Null});
  if (!child) return false;
  auto status = child->wait();
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

} // namespace vorma::app::updater::testing
