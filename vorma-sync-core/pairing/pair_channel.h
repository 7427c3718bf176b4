// The sealed channel that carries every pairing message after the
// handshake: ChaCha20-Poly1305 under one key per direction, with the frame's
// number as its nonce, so frames open only in the order they were sealed.
//
//   PairChannel channel = std::move(success.channel);
//   SyncResult<Bytes> frame = seal_frame(channel, plaintext);   // advances the send counter
//   SyncResult<Bytes> text = open_frame(channel, received);     // "bad frame" closes the channel
#pragma once

#include <cstdint>

#include "vorma-sync-core/bytes.h"
#include "vorma-sync-core/error.h"

namespace vorma::sync {

inline constexpr std::size_t kPairFrameTagSize = 16;

// The keys are overwritten with zeros when dropped.
struct PairChannel {
  Key32 send_key{};
  Key32 receive_key{};
  std::uint64_t send_counter = 0;
  std::uint64_t receive_counter = 0;
  bool closed = false;

  PairChannel() = default;
  PairChannel(const Key32& send, const Key32& receive) : send_key(send), receive_key(receive) {}
  PairChannel(const PairChannel&) = default;
  PairChannel& operator=(const PairChannel&) = default;
  ~PairChannel();
};

// The ciphertext followed by its 16-byte tag. Pairing("channel closed"),
// Pairing("counter exhausted") with nothing advanced, or Pairing("seal failed").
SyncResult<Bytes> seal_frame(PairChannel& channel, ByteView plaintext);

// The plaintext of the next frame. Pairing("channel closed"), or
// Pairing("bad frame"), which closes the channel for good.
SyncResult<Bytes> open_frame(PairChannel& channel, ByteView sealed);

} // namespace vorma::sync
