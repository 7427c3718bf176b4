#include "vorma-sync-core/pairing/spake2.h"

#include <algorithm>
#include <string_view>

#include "vorma-sync-core/hkdf.h"
#include "vorma-sync-core/internal/sodium.h"

namespace vorma::sync {
namespace {

using Point = std::array<std::uint8_t, crypto_core_ed25519_BYTES>;

// python-spake2's blinding elements: its arbitrary_element of the seeds "M"
// and "N" (HKDF-SHA-256 of the seed under "SPAKE2 arbitrary element", the
// first curve point from that y upward, times the cofactor 8).
constexpr Point kM = {0x15, 0xcf, 0xd1, 0x8e, 0x38, 0x59, 0x52, 0x98, 0x2b, 0x6a, 0x8f,
                      0x8c, 0x78, 0x54, 0x96, 0x3b, 0x58, 0xe3, 0x43, 0x88, 0xc8, 0xe6,
                      0xda, 0xe8, 0x91, 0xdb, 0x75, 0x64, 0x81, 0xa0, 0x23, 0x12};
constexpr Point kN = {0xf0, 0x4f, 0x2e, 0x7e, 0xb7, 0x34, 0xb2, 0xa8, 0xf8, 0xb4, 0x72,
                      0xea, 0xf9, 0xc3, 0xc6, 0x32, 0x57, 0x6a, 0xc6, 0x4a, 0xea, 0x65,
                      0x0b, 0x49, 0x6a, 0x8a, 0x20, 0xff, 0x00, 0xe5, 0x83, 0xc3};

std::unexpected<SyncCoreError> exchange_failed() {
  return sync_fail(SyncErrorKind::Pairing, "key exchange failed");
}

// python-spake2 reads its 48 HKDF bytes as a big-endian number mod L;
// libsodium reduces 64 little-endian bytes.
Key32 password_to_scalar(ByteView password) {
  Bytes wide = hkdf_sha256(password, {}, "SPAKE2 pw", 48);
  std::array<std::uint8_t, crypto_core_ed25519_NONREDUCEDSCALARBYTES> little{};
  std::reverse_copy(wide.begin(), wide.end(), little.begin());
  Key32 scalar{};
  crypto_core_ed25519_scalar_reduce(scalar.data(), little.data());
  sodium_memzero(wide.data(), wide.size());
  sodium_memzero(little.data(), little.size());
  return scalar;
}

Digest32 sha256_of(ByteView bytes) {
  Digest32 digest{};
  crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());
  return digest;
}

const Point& blinding_of(PairSide side) { return side == PairSide::A ? kM : kN; }
const Point& unblinding_of(PairSide side) { return side == PairSide::A ? kN : kM; }

} // namespace

Spake2 Spake2::start(PairSide side, ByteView password, ByteView id_a, ByteView id_b,
                     std::span<const std::uint8_t, 64> random) {
  internal::ensure_sodium();
  Spake2 state;
  state.side_ = side;
  state.password_.assign(password.begin(), password.end());
  state.id_a_.assign(id_a.begin(), id_a.end());
  state.id_b_.assign(id_b.begin(), id_b.end());
  crypto_core_ed25519_scalar_reduce(state.secret_scalar_.data(), random.data());
  state.password_scalar_ = password_to_scalar(password);

  // message = x*G + pw*blinding. Only a scalar of 0 (odds 2^-252) fails;
  // the all-zero element sent then is of small order, the peer refuses it
  // and the users start again.
  Point own{};
  Point blind{};
  Point element{};
  const bool made =
      crypto_scalarmult_ed25519_base_noclamp(own.data(), state.secret_scalar_.data()) == 0 &&
      crypto_scalarmult_ed25519_noclamp(blind.data(), state.password_scalar_.data(),
                                        blinding_of(side).data()) == 0 &&
      crypto_core_ed25519_add(element.data(), own.data(), blind.data()) == 0;
  if (!made) element.fill(0);
  state.message_[0] = static_cast<std::uint8_t>(side);
  std::copy(element.begin(), element.end(), state.message_.begin() + 1);
  sodium_memzero(own.data(), own.size());
  return state;
}

Spake2::Spake2(Spake2&& other) noexcept
    : side_(other.side_), password_(std::move(other.password_)), id_a_(std::move(other.id_a_)),
      id_b_(std::move(other.id_b_)), secret_scalar_(other.secret_scalar_),
      password_scalar_(other.password_scalar_), message_(other.message_) {
  sodium_memzero(other.secret_scalar_.data(), other.secret_scalar_.size());
  sodium_memzero(other.password_scalar_.data(), other.password_scalar_.size());
}

Spake2::~Spake2() {
  sodium_memzero(secret_scalar_.data(), secret_scalar_.size());
  sodium_memzero(password_scalar_.data(), password_scalar_.size());
  if (!password_.empty()) sodium_memzero(password_.data(), password_.size());
}

SyncResult<Key32> Spake2::finish(ByteView peer_message) const {
  if (peer_message.size() != kSpake2MessageSize ||
      peer_message[0] != static_cast<std::uint8_t>(other_side(side_)))
    return exchange_failed();
  const ByteView peer_element = peer_message.subspan(1);
  const ByteView own_element = ByteView(message_).subspan(1);
  // Canonical, on the curve, in the prime-order subgroup, not of small order.
  if (crypto_core_ed25519_is_valid_point(peer_element.data()) != 1) return exchange_failed();
  // Our own element reflected back would let an attacker finish without the password.
  if (std::equal(peer_element.begin(), peer_element.end(), own_element.begin()))
    return exchange_failed();

  // K = x * (peer - pw*unblinding)
  Point unblind{};
  Point unblinded{};
  Point shared{};
  if (crypto_scalarmult_ed25519_noclamp(unblind.data(), password_scalar_.data(),
                                        unblinding_of(side_).data()) != 0 ||
      crypto_core_ed25519_sub(unblinded.data(), peer_element.data(), unblind.data()) != 0 ||
      crypto_scalarmult_ed25519_noclamp(shared.data(), secret_scalar_.data(), unblinded.data()) !=
          0)
    return exchange_failed();

  // key = SHA-256(H(pw) || H(idA) || H(idB) || X || Y || K), X being A's element.
  const ByteView x_element = side_ == PairSide::A ? own_element : peer_element;
  const ByteView y_element = side_ == PairSide::A ? peer_element : own_element;
  Bytes transcript;
  put_bytes(transcript, sha256_of(password_));
  put_bytes(transcript, sha256_of(id_a_));
  put_bytes(transcript, sha256_of(id_b_));
  put_bytes(transcript, x_element);
  put_bytes(transcript, y_element);
  put_bytes(transcript, shared);
  const Key32 key = sha256_of(transcript);
  sodium_memzero(transcript.data(), transcript.size());
  sodium_memzero(shared.data(), shared.size());
  sodium_memzero(unblinded.data(), unblinded.size());
  return key;
}

} // namespace vorma::sync
