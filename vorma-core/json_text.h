// Compact JSON text written straight into a buffer, for large answers whose
// value tree would cost more to build than the text itself. Each function
// appends exactly what the codec's compact dump of the same value gives
// (`Json(value).dump()`), so a text written here and one dumped from a tree
// are the same bytes.
//
//   std::string out = "{\"id\":";
//   append_json_string(out, meeting.id);
//   out += ",\"startedAt\":";
//   append_json_number(out, meeting.started_at);
//   out += '}';
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorma {

// The quoted, escaped string. Bytes that are not UTF-8 are replaced by U+FFFD,
// as the codec's replacing error handler does.
void append_json_string(std::string& out, std::string_view text);

// The codec's shortest round-trip form of a double ("1.5", "1700000000.0",
// "1e+300"); null when the value is not finite.
void append_json_number(std::string& out, double value);

// A whole number in decimal.
void append_json_integer(std::string& out, std::int64_t value);

} // namespace vorma
