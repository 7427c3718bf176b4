// Everything that crosses the relay connection: the desktop's link credential,
// the linked clients the relay reports, the messages up to the relay (`Up`)
// and down from it (`Down`). Each message is one compact JSON object in one
// WebSocket text frame, tagged by "t"; the keep-alive is the bare text "ping",
// answered "pong".
//
//   std::string frame = write_up(up::AppsRequest{});   // {"t":"apps?"}
//   Result<Down> message = read_down(frame_text);       // down::Open, down::Msg, ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::remote_mcp {

inline constexpr std::string_view kPing = "ping";
inline constexpr std::string_view kPong = "pong";
// A frame from the relay larger than this ends the connection like a read error.
inline constexpr std::size_t kMaxFrameBytes = std::size_t{4} << 20;

// The desktop's relay credential: `id` names the desktop in the connection
// URL, `key` is the secret of the handshake's Authorization header.
struct Link {
  std::string id;  // 32 lowercase hex digits
  std::string key; // 64 lowercase hex digits; never logged or shown
  bool operator==(const Link&) const = default;
};

// A remote client linked to this desktop, as the relay reports it.
struct LinkedApp {
  std::string id; // what a revoke names
  std::string client;
  std::int64_t linked_at = 0; // Unix seconds
  bool writes = false;        // may use the tools that change the library
  bool operator==(const LinkedApp&) const = default;
};

namespace up {
struct CodeRequest {};
struct AppsRequest {};
struct Revoke {
  std::string id;
};
// One message of a session, embedded in the frame as the JSON value it is.
struct Msg {
  std::string session;
  std::string message; // exactly one JSON value, as text
};
} // namespace up
using Up = std::variant<up::CodeRequest, up::AppsRequest, up::Revoke, up::Msg>;

namespace down {
struct Open {
  std::string session;
  std::string client;
  bool writes = false;
};
struct Msg {
  std::string session;
  Json message;
};
struct Close {
  std::string session;
};
struct Code {
  std::string code;
};
struct Apps {
  std::vector<LinkedApp> apps;
};
} // namespace down
using Down = std::variant<down::Open, down::Msg, down::Close, down::Code, down::Apps>;

// `bytes` bytes of the kernel's random generator as lowercase hex digits, or
// "no randomness: " and the generator's error.
Result<std::string> random_hex(std::size_t bytes);

// A fresh credential: a 16-byte id and a 32-byte key.
Result<Link> make_link();

// The stored form: {"id":…,"key":…}, compact.
std::string write_link(const Link& link);

// Reads the stored form: an object with "id" and "key" in any order (other
// members ignored) or an array of exactly those two strings. The error is
// "remote link unreadable: " and why; an id of anything but hex digits is
// refused, since it becomes part of the connection URL.
Result<Link> read_link(std::string_view stored);

// One `Up` as the text of its frame: "t" first, then its members in order.
std::string write_up(const Up& message);

// One frame's text as a `Down`; the error says why it is unreadable.
Result<Down> read_down(std::string_view frame);

// The record as the remote status shows it: id, client, linkedAt, writes.
OrderedJson linked_app_json(const LinkedApp& app);

} // namespace vorma::app::remote_mcp
