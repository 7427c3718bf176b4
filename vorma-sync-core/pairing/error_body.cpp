/*
 * Converts an error body to JSON text and back. Decoding has two stages: read_flat_json_object
 * collects the top-level members, then one lookup per field checks its type and range, and the
 * first failure ends the decode. For the two numbers, null and a missing key both become nullopt,
 * which the encoder writes as null.
 */
#include "vorma-sync-core/pairing/error_body.h"

#include <limits>

#include "vorma-core/error.h"
#include "vorma-core/json.h"
#include "vorma-sync-core/pairing/flat_json_object.h"
#include "vorma-sync-core/pairing/message_text.h"

namespace vorma::sync {
namespace {

std::unexpected<SyncCoreError> not_a(std::string_view key, std::string_view what) {
  return unreadable_message("\"" + std::string(key) + "\" is not " + std::string(what));
}

SyncResult<std::optional<std::uint64_t>> read_unsigned(const FlatJsonObject& object,
                                                       std::string_view key) {
  VORMA_ASSIGN_OR_RETURN(auto value, object.find_once(key));
  if (!value || value->is_null()) return std::nullopt;
  // The parser types a number by its spelling: -1 is signed, 1.5 and 1e3 are floats, and
  // 18446744073709551616 becomes a float for want of room, so this one test covers sign, fraction
  // and range.
  if (!value->is_number_unsigned()) return not_a(key, "an unsigned 64-bit integer");
  return value->get<std::uint64_t>();
}

SyncResult<std::optional<std::int64_t>> read_signed(const FlatJsonObject& object,
                                                    std::string_view key) {
  VORMA_ASSIGN_OR_RETURN(auto value, object.find_once(key));
  if (!value || value->is_null()) return std::nullopt;
  const Json& number = *value;
  if (number.is_number_unsigned()) {
    // The parser gives every integer from 0 up as unsigned.
    const auto magnitude = number.get<std::uint64_t>();
    // 9223372036854775807 passes; 9223372036854775808 would become the most negative value in the
    // cast below.
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return not_a(key, "a signed 64-bit integer");
    return static_cast<std::int64_t>(magnitude);
  }
  // Left here are negative integers and values that are no integer; a number below the 64-bit
  // minimum was parsed as a float and fails too.
  if (!number.is_number_integer()) return not_a(key, "a signed 64-bit integer");
  return number.get<std::int64_t>();
}

} // namespace

std::string encode_error_body(const ErrorBody& body) {
  return compact_json_text({{"error", body.error},
                            {"tip_epoch", optional_json(body.tip_epoch)},
                            {"server_ms", optional_json(body.server_ms)}});
}

SyncResult<ErrorBody> decode_error_body(std::string_view text) {
  VORMA_ASSIGN_OR_RETURN(auto object, read_flat_json_object(text));
  // The order of these reads settles which fault is named when several fields are bad.
  VORMA_ASSIGN_OR_RETURN(auto error, object.required_text("error"));
  VORMA_ASSIGN_OR_RETURN(auto tip_epoch, read_unsigned(object, "tip_epoch"));
  VORMA_ASSIGN_OR_RETURN(auto server_ms, read_signed(object, "server_ms"));
  return ErrorBody{std::move(error), tip_epoch, server_ms};
}

} // namespace vorma::sync
