// Lower-case hexadecimal, the text form of ids, keys, signatures and MACs.
// Upper-case digits are refused so that one value has one text.
//
//   std::string text = to_hex(id.bytes);              // "00ff..."
//   SyncResult<Key32> key = parse_key_hex(json_text);  // BadHex / BadLength
#pragma once

#include <string>
#include <string_view>

#include "vorma-core/error.h"
#include "vorma-sync-core/bytes.h"
#include "vorma-sync-core/error.h"

namespace vorma::sync {

std::string to_hex(ByteView bytes);

// The bytes of a lower-case hexadecimal text: BadHex for an odd length or a
// character other than 0-9 and a-f.
SyncResult<Bytes> parse_hex(std::string_view text);

// Exactly N bytes: parse_hex's errors, then BadLength for another count.
template <std::size_t N>
SyncResult<std::array<std::uint8_t, N>> parse_hex_array(std::string_view text) {
  VORMA_ASSIGN_OR_RETURN(auto bytes, parse_hex(text));
  if (bytes.size() != N) return sync_fail(SyncErrorKind::BadLength);
  return take_array<N>(bytes);
}

// A 32-byte key from its 64 characters.
inline SyncResult<Key32> parse_key_hex(std::string_view text) { return parse_hex_array<32>(text); }

} // namespace vorma::sync
