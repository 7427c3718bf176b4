// Asymmetric SPAKE2 over the Ed25519 group, exactly as python-spake2 builds
// it (its default parameters), so that both ends of a pairing derive the
// same key from a short password.
//
//   Spake2 mine = Spake2::start(PairSide::A, code, id_a, id_b, random64);
//   send(mine.message());                                 // 33 bytes
//   SyncResult<Key32> key = mine.finish(peer_message);     // Pairing("key exchange failed")
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "vorma-sync-core/bytes.h"
#include "vorma-sync-core/error.h"
#include "vorma-sync-core/pairing/pair_side.h"

namespace vorma::sync {

inline constexpr std::size_t kSpake2MessageSize = 33;
using Spake2Message = std::array<std::uint8_t, kSpake2MessageSize>;

class Spake2 {
public:
  // `random` is 64 bytes of the system's random source; it becomes the
  // secret scalar reduced modulo the group order.
  static Spake2 start(PairSide side, ByteView password, ByteView id_a, ByteView id_b,
                      std::span<const std::uint8_t, 64> random);

  Spake2(const Spake2&) = delete;
  Spake2& operator=(const Spake2&) = delete;
  Spake2(Spake2&& other) noexcept;
  Spake2& operator=(Spake2&&) = delete;
  ~Spake2();

  // The side byte followed by the blinded element.
  const Spake2Message& message() const { return message_; }

  // The shared key from the other side's message: 33 bytes, the other
  // side's byte, an element of the prime-order group that is not our own
  // element sent back. Any other message fails with Pairing("key exchange failed").
  SyncResult<Key32> finish(ByteView peer_message) const;

private:
  Spake2() = default;

  PairSide side_ = PairSide::A;
  Bytes password_;
  Bytes id_a_;
  Bytes id_b_;
  Key32 secret_scalar_{};
  Key32 password_scalar_{};
  Spake2Message message_{};
};

} // namespace vorma::sync
