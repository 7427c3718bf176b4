// Reads a QR code image back as a phone's camera would: the SVG drawn to PNG
// by rsvg-convert, then decoded by zbarimg (both installed by scripts/setup
// for the tests), and the invitation a phone takes from the decoded text.
//
//   EXPECT_EQ(testing::read_qr_svg(offer.qr_svg), offer.payload);
//   FakePhone phone(testing::scan_phone_invite(offer.payload));
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "vorma-core/testing/temp_dir.h"
#include "vorma-sync-core/hex.h"
#include "vorma-sync-core/pairing/phone_invite.h"

namespace vorma::app::sync::testing {

inline std::string read_qr_svg(const std::string& svg) {
  vorma::testing::TempFolder dir("vorma-qr");
  const auto svg_path = dir.path() / "code.svg";
  const auto png_path = dir.path() / "code.png";
  vorma::testing::write_file(svg_path, svg);
  const std::string render =
      "rsvg-convert -o '" + png_path.string() + "' '" + svg_path.string() + "' 2>&1";
  if (std::system(render.c_str()) != 0) return "rsvg-convert failed";
  // zbarimg complains on standard error when there is no system bus; only its text counts.
  const std::string decode = "zbarimg --raw -q '" + png_path.string() + "' 2>/dev/null";
  FILE* pipe = ::popen(decode.c_str(), "r");
  if (!pipe) return "zbarimg did not start";
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
    out.append(buffer, n);
  if (::pclose(pipe) != 0) return "zbarimg found no code";
  // zbarimg ends each symbol's text with a newline.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The invitation's fields as a phone reads them; throws on a payload that
// lacks one or holds bad hex, which fails the test.
inline vorma::sync::PhoneInvite scan_phone_invite(const std::string& payload) {
  namespace vs = vorma::sync;
  const auto json = nlohmann::json::parse(payload);
  const auto text = [&](const char* key) { return json.at(key).get<std::string>(); };
  vs::PhoneInvite invite;
  invite.group_id = vs::parse_hex_array<16>(text("group_id")).value();
  invite.label = text("label");
  invite.secret = vs::parse_key_hex(text("secret")).value();
  invite.device_id = vs::parse_device_id(text("device_id")).value();
  invite.ed25519 = vs::parse_key_hex(text("ed25519")).value();
  invite.x25519 = vs::parse_key_hex(text("x25519")).value();
  invite.server = text("server");
  return invite;
}

} // namespace vorma::app::sync::testing
