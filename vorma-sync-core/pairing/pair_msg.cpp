/*
 * Turns pairing messages into compact JSON text and back, and measures them against the size
 * limits. Encoding visits the variant to pick a to_json overload. Decoding parses the text into a
 * flat object, reads its type and passes the object to the reader for that type, which converts
 * the values and returns at the first fault, so the order of the reads decides which reason is
 * reported. Decoding does not apply the limits: an oversized message still decodes, and the caller
 * has to ask pair_msg_within_limits itself.
 */
#include "vorma-sync-core/pairing/pair_msg.h"

#include "vorma-core/base64.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"
#include "vorma-sync-core/device_id.h"
#include "vorma-sync-core/hex.h"
#include "vorma-sync-core/pairing/flat_json_object.h"
#include "vorma-sync-core/pairing/message_text.h"

namespace vorma::sync {
namespace {

constexpr std::size_t kMaxNameChars = 64;
constexpr std::size_t kMaxKindChars = 16;
constexpr std::size_t kMaxReasonChars = 200;
constexpr std::size_t kMaxChainBytes = 262'144;
constexpr std::size_t kMaxProfileBytes = 8'192;

OrderedJson to_json(const PairHello& hello) {
  return {{"type", "hello"}, {"group_id", to_hex(hello.group_id)}, {"name", hello.name}};
}

OrderedJson to_json(const PairJoin& join) {
  return {{"type", "join"},
          {"device", to_hex(device_key_bytes(join.device))},
          {"join_sig", to_hex(join.join_sig)},
          {"name", join.name},
          {"kind", join.kind}};
}

OrderedJson to_json(const PairWelcome& welcome) {
  return {{"type", "welcome"},
          {"chain", base64_encode(welcome.chain)},
          {"profile_json", welcome.profile_json}};
}

OrderedJson to_json(const PairingAbort& give_up) {
  return {{"type", "abort"}, {"reason", give_up.reason}};
}

// The reader's reason for a value: the error's own display text.
std::unexpected<SyncCoreError> unreadable_as(const SyncCoreError& error) {
  return unreadable_message(error.text());
}

SyncResult<PairMsg> read_hello(const FlatJsonObject& object) {
  VORMA_ASSIGN_OR_RETURN(auto group_text, object.required_text("group_id"));
  // The group id is read by the device id parser, whose bytes become the GroupId, so its errors
  // are that parser's errors.
  auto group = parse_device_id(group_text);
  if (!group) return unreadable_as(group.error());
  // An absent name reads as an empty string, while a name that is not a string is an error.
  VORMA_ASSIGN_OR_RETURN(auto name, object.optional_text("name"));
  return PairHello{group->bytes, std::move(name)};
}

SyncResult<DeviceRecord> read_device(std::string_view text) {
  auto bytes = parse_hex(text);
  if (!bytes) return unreadable_as(bytes.error());
  auto decoded = decode_device(*bytes);
  if (!decoded) return unreadable_as(decoded.error());
  // decode_device reads one device from the front and reports how many bytes it took. Without this
  // check, a phone device followed by an extra 00 would pass as the device alone.
  if (decoded->consumed != bytes->size()) return unreadable_as({SyncErrorKind::BadLength});
  return decoded->device;
}

SyncResult<PairMsg> read_join(const FlatJsonObject& object) {
  VORMA_ASSIGN_OR_RETURN(auto device_text, object.required_text("device"));
  VORMA_ASSIGN_OR_RETURN(auto device, read_device(device_text));
  VORMA_ASSIGN_OR_RETURN(auto sig_text, object.required_text("join_sig"));
  auto join_sig = parse_hex_array<64>(sig_text);
  // Wrong length, odd length and upper case all end in this one reason; the array parser's own
  // result is not passed on.
  if (!join_sig) return unreadable_message("join_sig must be 64 hex bytes");
  VORMA_ASSIGN_OR_RETURN(auto name, object.required_text("name"));
  VORMA_ASSIGN_OR_RETURN(auto kind, object.optional_text("kind"));
  return PairJoin{std::move(device), *join_sig, std::move(name), std::move(kind)};
}

SyncResult<PairMsg> read_welcome(const FlatJsonObject& object) {
  VORMA_ASSIGN_OR_RETURN(auto chain_text, object.required_text("chain"));
  auto chain = base64_decode(chain_text);
  if (!chain) return unreadable_message("invalid base64");
  VORMA_ASSIGN_OR_RETURN(auto profile_json, object.required_text("profile_json"));
  return PairWelcome{std::move(*chain), std::move(profile_json)};
}

SyncResult<PairMsg> read_abort(const FlatJsonObject& object) {
  VORMA_ASSIGN_OR_RETURN(auto reason, object.required_text("reason"));
  return PairingAbort{std::move(reason)};
}

} // namespace

std::string encode_pair_msg(const PairMsg& msg) {
  return compact_json_text(std::visit([](const auto& variant) { return to_json(variant); }, msg));
}

SyncResult<PairMsg> decode_pair_msg(std::string_view text) {
  VORMA_ASSIGN_OR_RETURN(auto object, read_flat_json_object(text));
  VORMA_ASSIGN_OR_RETURN(auto type, object.required_text("type"));
  // The comparison is exact, so "ABORT" falls through to the unknown type error.
  if (type == "hello") return read_hello(object);
  if (type == "join") return read_join(object);
  if (type == "welcome") return read_welcome(object);
  if (type == "abort") return read_abort(object);
  return unreadable_message("unknown type \"" + type + "\"");
}

bool pair_msg_within_limits(const PairMsg& msg) {
  // Names, kind and reason are counted in Unicode scalar values, but chain and profile in bytes.
  // So 64 two-byte characters fit a name, while 4,097 of them make 8,194 bytes and exceed the
  // profile's 8,192. The chain is measured after base64 decoding, not as it stands in the JSON.
  struct Limits {
    bool operator()(const PairHello& hello) const {
      return scalar_value_count(hello.name) <= kMaxNameChars;
    }
    bool operator()(const PairJoin& join) const {
      return scalar_value_count(join.name) <= kMaxNameChars &&
             scalar_value_count(join.kind) <= kMaxKindChars;
    }
    bool operator()(const PairWelcome& welcome) const {
      return welcome.chain.size() <= kMaxChainBytes &&
             welcome.profile_json.size() <= kMaxProfileBytes;
    }
    bool operator()(const PairingAbort& give_up) const {
      return scalar_value_count(give_up.reason) <= kMaxReasonChars;
    }
  };
  return std::visit(Limits{}, msg);
}

} // namespace vorma::sync
