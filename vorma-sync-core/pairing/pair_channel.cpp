/*
 * Seals and opens the frames of one pairing channel. Each direction derives its nonce from its own
 * counter and advances that counter only after the cipher succeeds, so the two ends stay in step
 * without a frame number being sent. A refused open sets the closed flag, which stops both
 * directions, while a refused seal leaves the channel as it was.
 */
#include "vorma-sync-core/pairing/pair_channel.h"

#include <array>
#include <limits>

#include "vorma-sync-core/internal/sodium.h"

namespace vorma::sync {
namespace {

using Nonce = std::array<std::uint8_t, crypto_aead_chacha20poly1305_ietf_NPUBBYTES>;

// Reserved value: no frame is completed at it in either direction, so an increment cannot wrap to
// 0 and repeat a nonce under the same key.
constexpr std::uint64_t kLastCounter = std::numeric_limits<std::uint64_t>::max();

// Four zero bytes, then the counter big-endian.
Nonce nonce_of(std::uint64_t counter) {
  Nonce nonce{};
  for (int i = 0; i < 8; ++i)
    nonce[4 + i] = static_cast<std::uint8_t>(counter >> (56 - 8 * i));
  return nonce;
}

std::unexpected<SyncCoreError> pairing_fail(const char* text) {
  return sync_fail(SyncErrorKind::Pairing, text);
}

} // namespace

PairChannel::~PairChannel() {
  sodium_memzero(send_key.data(), send_key.size());
  sodium_memzero(receive_key.data(), receive_key.size());
}

SyncResult<Bytes> seal_frame(PairChannel& channel, ByteView plaintext) {
  internal::ensure_sodium();
  if (channel.closed) return pairing_fail("channel closed");
  if (channel.send_counter == kLastCounter) return pairing_fail("counter exhausted");
  const Nonce nonce = nonce_of(channel.send_counter);
  Bytes sealed(plaintext.size() + kPairFrameTagSize);
  unsigned long long written = 0;
  if (crypto_aead_chacha20poly1305_ietf_encrypt(sealed.data(), &written, plaintext.data(),
                                                plaintext.size(), nullptr, 0, nullptr,
                                                nonce.data(), channel.send_key.data()) != 0 ||
      written != sealed.size())
    return pairing_fail("seal failed");
  ++channel.send_counter;
  return sealed;
}

SyncResult<Bytes> open_frame(PairChannel& channel, ByteView sealed) {
  internal::ensure_sodium();
  if (channel.closed) return pairing_fail("channel closed");
  const Nonce nonce = nonce_of(channel.receive_counter);
  // A frame shorter than the tag gets an empty buffer, because the unsigned subtraction would wrap
  // to a huge size.
  Bytes plaintext(sealed.size() >= kPairFrameTagSize ? sealed.size() - kPairFrameTagSize : 0);
  unsigned long long written = 0;
  const bool opened =
      sealed.size() >= kPairFrameTagSize &&
      crypto_aead_chacha20poly1305_ietf_decrypt(plaintext.data(), &written, nullptr,
                                                sealed.data(), sealed.size(), nullptr, 0,
                                                nonce.data(), channel.receive_key.data()) == 0;
  // At the reserved counter even a frame that decrypted is refused, so the buffer may hold real
  // plaintext when it is wiped.
  if (!opened || channel.receive_counter == kLastCounter) {
    if (!plaintext.empty()) sodium_memzero(plaintext.data(), plaintext.size());
    channel.closed = true;
    return pairing_fail("bad frame");
  }
  ++channel.receive_counter;
  return plaintext;
}

} // namespace vorma::sync
