// The text header of an age v1 file: the version line, the recipient
// stanzas, and the MAC line that authenticates them; the binary payload
// starts right after it. Failures are age's own texts.
//
//   Header h{{{"X25519", share_text}, wrapped_key}};
//   Bytes text = header_text_before_mac(h.stanzas);    // ends with "---"
//   AgeResult<ParsedHeader> parsed = parse_header(file);
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-sync-core/bytes.h"

namespace vorma::sync::age {

template <class T> using AgeResult = std::expected<T, std::string>;

struct Stanza {
  std::vector<std::string> args; // the first is the stanza's type
  Bytes body;
  friend bool operator==(const Stanza&, const Stanza&) = default;
};

// The version line and the stanzas, then "---": what the MAC covers.
Bytes header_text_before_mac(const std::vector<Stanza>& stanzas);

// " " + the MAC's Base64 + "\n": what follows header_text_before_mac.
Bytes mac_line_end(const Digest32& mac);

struct ParsedHeader {
  std::vector<Stanza> stanzas; // at least one
  Digest32 mac{};
  std::size_t mac_input_len = 0; // bytes covered by the MAC, through "---"
  std::size_t payload_start = 0;
};

// Standard Base64 without padding, the form of stanza arguments and bodies.
std::string unpadded_base64(ByteView bytes);
std::optional<Bytes> parse_unpadded_base64(std::string_view text);

// The failure of a header whose end has not been seen yet: more bytes may mend it.
inline constexpr std::string_view kHeaderTruncated = "header is truncated";

// Strict: the exact version line, arguments of printable ASCII, body lines
// of 64 Base64 characters closed by a shorter one, canonical Base64.
AgeResult<ParsedHeader> parse_header(ByteView file);

} // namespace vorma::sync::age
