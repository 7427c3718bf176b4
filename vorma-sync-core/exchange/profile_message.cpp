/*
 * Turns profiles and profile messages into compact JSON and back, and applies the limits a
 * received message must meet. Both writers go through put_profile and both readers through
 * profile_of, so a profile alone and one inside a message have the same form. Reading checks only
 * shape and types; device id, lengths and clock wait for check_profile_message, which a caller
 * runs on the result.
 */
#include "vorma-sync-core/exchange/profile_message.h"

#include <algorithm>

#include "vorma-core/error.h"
#include "vorma-sync-core/device_id.h"
#include "vorma-sync-core/exchange/hlc.h"
#include "vorma-sync-core/exchange/tracked_json.h"

namespace vorma::sync {
namespace {

// Keys are written by hand to fix their order, while compact_json quotes and escapes each value.
// An empty kind is still written, as "".
void put_profile(std::string& out, const Profile& profile) {
  out += "{\"name\":" + compact_json(Json(profile.name));
  out += ",\"kind\":" + compact_json(Json(profile.kind));
  out += ",\"hlc\":" + compact_json(Json(profile.hlc)) + '}';
}

// The readers pick values by position in these lists, so values[2] is the hlc. A change of order
// here needs the same change in the indexes below and alters the array form.
constexpr std::string_view kProfileKeys[] = {"name", "kind", "hlc"};
constexpr std::string_view kMessageKeys[] = {"device", "profile"};

SyncResult<Profile> profile_of(const TrackedJson& doc, Json& node) {
  // `kind` may be left out of the object; the array form holds all three.
  if (node.is_array() && node.size() != std::size(kProfileKeys))
    return unreadable("a profile array of " + std::to_string(node.size()) + " values");
  VORMA_ASSIGN_OR_RETURN(auto view,
                         record_values(doc, node, kProfileKeys, 1, UnknownKeys::Skip, "a profile"));
  const std::vector<Json*>& values = view;
  // Only the first key, name, is asked for as required in the call above, because the optional
  // kind stands before hlc. A missing hlc is therefore caught here, before values[2] is
  // dereferenced.
  if (!values[2]) return unreadable("missing key \"hlc\" in a profile");
  Profile profile;
  VORMA_ASSIGN_OR_RETURN(auto name, take_string(*values[0], "name"));
  profile.name = std::move(name);
  // A null pointer means the key was absent and leaves kind empty. A kind that is present but null
  // is still refused by take_string.
  if (values[1]) {
    VORMA_ASSIGN_OR_RETURN(auto kind, take_string(*values[1], "kind"));
    profile.kind = std::move(kind);
  }
  VORMA_ASSIGN_OR_RETURN(auto hlc, take_string(*values[2], "hlc"));
  profile.hlc = std::move(hlc);
  return profile;
}

// Unicode scalar values of UTF-8 text: every byte that does not continue a sequence.
std::size_t scalar_count(std::string_view text) {
  // For example é is the bytes C3 A9: C3 is counted and A9, whose top bits are 10, is not, which
  // gives 1.
  return static_cast<std::size_t>(std::ranges::count_if(
      text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::unexpected<std::string> refused(std::string_view reason) {
  return std::unexpected("sync: refused a profile message: " + std::string(reason));
}

} // namespace

std::string write_profile(const Profile& profile) {
  std::string out;
  put_profile(out, profile);
  return out;
}

std::string write_profile_message(const ProfileMsg& message) {
  std::string out = "{\"device\":" + compact_json(Json(message.device)) + ",\"profile\":";
  put_profile(out, message.profile);
  out += '}';
  return out;
}

SyncResult<Profile> read_profile(std::string_view text) {
  VORMA_ASSIGN_OR_RETURN(auto doc, read_tracked_json(text));
  return profile_of(doc, doc.value);
}

SyncResult<ProfileMsg> read_profile_message(std::string_view text) {
  VORMA_ASSIGN_OR_RETURN(auto doc, read_tracked_json(text));
  // Both keys are required here, so the two values are used below without a null check.
  VORMA_ASSIGN_OR_RETURN(auto view, record_values(doc, doc.value, kMessageKeys, 2,
                                                  UnknownKeys::Skip, "a profile message"));
  const std::vector<Json*>& values = view;
  VORMA_ASSIGN_OR_RETURN(auto device, take_string(*values[0], "device"));
  VORMA_ASSIGN_OR_RETURN(auto profile, profile_of(doc, *values[1]));
  return ProfileMsg{.device = std::move(device), .profile = std::move(profile)};
}

std::expected<ProfileMsg, std::string> check_profile_message(ProfileMsg message,
                                                             std::uint64_t now_ms) {
  if (!parse_device_id(message.device)) return refused("bad device");
  // The name is measured in characters and the kind in bytes: a name of 64 é takes 128 bytes and
  // still passes.
  if (scalar_count(message.profile.name) > kMaxProfileNameChars ||
      message.profile.kind.size() > kMaxProfileKindBytes)
    return refused("over the size limits");
  auto clock = parse_hlc(message.profile.hlc);
  if (!clock) return refused("bad clock");
  // The clock is written anew even when it was not capped. With now at 1767110400000, a clock one
  // hour ahead comes out as 1767111000000, its node and counter kept.
  message.profile.hlc = format_hlc(cap_received_hlc(*clock, now_ms));
  return message;
}

} // namespace vorma::sync
