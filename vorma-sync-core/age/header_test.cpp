/*
 * Checks the header code from three sides: headers it wrote itself must parse back to the same
 * stanzas and offsets, hand-written faulty ones must fail with an exact reason, and randomly
 * damaged ones must either parse with offsets in range or give a reason. The shared constants are
 * valid Base64 of 32 bytes, so in the table of faults a case fails for the fault it names and not
 * for its other parts.
 */
#include "vorma-sync-core/age/header.h"

#include <random>

#include <gtest/gtest.h>

namespace vorma::sync::age {
namespace {

Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

const std::string kMac = unpadded_base64(Digest32{});
const std::string kShare = unpadded_base64(Bytes(32, 1));
const std::string kBody = unpadded_base64(Bytes(32, 2));

std::string header(const std::string& stanzas) {
  return "age-encryption.org/v1\n" + stanzas + "--- " + kMac + "\n";
}

TEST(SyncCoreAgeHeader, WritesWhatItReadsWithBodiesWrappedAt64Columns) {
  // The sizes sit around the line width: 47 bytes make 63 characters, 48 exactly 64 and so an
  // empty closing line, 49 make 66, and 96 fill two lines.
  for (std::size_t body_size : {0u, 32u, 47u, 48u, 49u, 96u, 200u}) {
    const std::vector<Stanza> stanzas = {{{"X25519", kShare}, Bytes(body_size, 7)},
                                         {{"other-type", "a", "b"}, Bytes(3, 9)}};
    Bytes file = header_text_before_mac(stanzas);
    put_bytes(file, mac_line_end(Digest32{}));
    const std::size_t header_len = file.size();
    file.push_back(0xaa); // the payload is not looked at
    auto parsed = parse_header(file);
    ASSERT_TRUE(parsed) << body_size << ": " << parsed.error();
    EXPECT_EQ(parsed->stanzas, stanzas);
    EXPECT_EQ(parsed->payload_start, header_len);
    // Taking off the "\n", the MAC's text and the space leaves the length through "---".
    EXPECT_EQ(parsed->mac_input_len, header_len - 1 - kMac.size() - 1);
  }
}

TEST(SyncCoreAgeHeader, RefusesMalformedHeadersWithTheirReason) {
  // 32 bytes make 43 characters, a short line, so this body is closed and the next line is read as
  // a header line.
  const std::string stanza = "-> X25519 " + kShare + "\n" + kBody + "\n";
  const std::string full_line(64, 'A');
  // In the trailing bits case, "AB" carries 12 bits for one byte, and the 4 left over are not
  // zero.
  const struct {
    const char* name;
    std::string text;
    const char* reason;
  } cases[] = {
      {"empty", "", "header is truncated"},
      {"another version", "age-encryption.org/v2\n" + stanza + "--- " + kMac + "\n", "unknown format or version"},
      {"carriage return", "age-encryption.org/v1\r\n" + stanza, "unknown format or version"},
      {"no MAC line", "age-encryption.org/v1\n" + stanza, "header is truncated"},
      {"no stanza", header(""), "header has no recipients"},
      {"empty argument", header("-> X25519  " + kShare + "\n" + kBody + "\n"), "malformed stanza"},
      {"no type", header("-> \n" + kBody + "\n"), "malformed stanza"},
      {"control character in an argument", header("-> X25519\t" + kShare + "\n" + kBody + "\n"), "malformed stanza"},
      {"body line too long", header("-> X25519 " + kShare + "\n" + full_line + "A\n"), "malformed stanza body"},
      {"full body line then the MAC", header("-> X25519 " + kShare + "\n" + full_line + "\n"), "malformed stanza body"},
      {"padding in the body", header("-> X25519 " + kShare + "\nAA==\n"), "malformed stanza body"},
      {"non-canonical trailing bits", header("-> X25519 " + kShare + "\nAB\n"), "malformed stanza body"},
      {"URL-safe alphabet", header("-> X25519 " + kShare + "\n_w\n"), "malformed stanza body"},
      {"short MAC", "age-encryption.org/v1\n" + stanza + "--- AAAA\n", "malformed MAC line"},
      {"MAC without space", "age-encryption.org/v1\n" + stanza + "---" + kMac + "\n", "malformed header line"},
      {"MAC line cut", "age-encryption.org/v1\n" + stanza + "--- " + kMac, "header is truncated"},
      {"stray line", header(stanza + "junk\n"), "malformed header line"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_header(bytes_of(c.text));
    ASSERT_FALSE(parsed) << c.name;
    EXPECT_EQ(parsed.error(), c.reason) << c.name;
  }
}

TEST(SyncCoreAgeHeaderRandomInput, MutatedHeadersParseOrGiveAReason) {
  // A fixed seed, so that a failing round number can be run again.
  std::mt19937 random(1951);
  const std::vector<Stanza> stanzas = {{{"X25519", kShare}, Bytes(32, 7)},
                                       {{"X25519", kShare}, Bytes(100, 8)}};
  Bytes sample = header_text_before_mac(stanzas);
  put_bytes(sample, mac_line_end(Digest32{}));
  // Bytes after the header let some edits fall in the payload, where the header still parses.
  sample.resize(sample.size() + 40, 0x5a);
  for (int round = 0; round < 5000; ++round) {
    Bytes input = sample;
    const int edits = 1 + static_cast<int>(random() % 4);
    // A cut at 0 empties the input, and the modulo below would then divide by zero.
    for (int i = 0; i < edits && !input.empty(); ++i) {
      const std::size_t at = random() % input.size();
      switch (random() % 4) {
      case 0: input[at] = static_cast<std::uint8_t>(random()); break;
      // Characters that mean something to the parser, so that edits reach its branches more often
      // than random bytes would.
      case 1: input[at] = static_cast<std::uint8_t>("\n -A+/="[random() % 7]); break;
      case 2: input.resize(at); break;
      case 3: input.erase(input.begin() + static_cast<std::ptrdiff_t>(at)); break;
      }
    }
    auto parsed = parse_header(input);
    if (parsed) {
      // Equal when the edits cut the input right after the MAC line.
      EXPECT_LE(parsed->payload_start, input.size()) << round;
      EXPECT_LT(parsed->mac_input_len, parsed->payload_start) << round;
    } else {
      EXPECT_FALSE(parsed.error().empty()) << round;
    }
  }
}

} // namespace
} // namespace vorma::sync::age
