// What a device says about itself (its display name, its kind and the clock
// of the last change) and the message that carries it to the group. The
// same `Profile` text is what this device keeps for every member.
//
//   std::string payload = write_profile_message({to_string(me), profile});
//   auto message = read_profile_message(payload);
//   auto taken = check_profile_message(*message, now_ms);  // clock capped
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "vorma-sync-core/error.h"

namespace vorma::sync {

struct Profile {
  std::string name;
  std::string kind; // "" when the sender gave none
  std::string hlc;  // clock text of the last change
  friend bool operator==(const Profile&, const Profile&) = default;
};

struct ProfileMsg {
  std::string device; // the profile's owner, 32 lowercase hex digits
  Profile profile;
  friend bool operator==(const ProfileMsg&, const ProfileMsg&) = default;
};

inline constexpr std::size_t kMaxProfileNameChars = 64; // Unicode scalar values
inline constexpr std::size_t kMaxProfileKindBytes = 16;

// Compact, keys in the order name, kind, hlc (and device, profile).
std::string write_profile(const Profile& profile);
std::string write_profile_message(const ProfileMsg& message);

// Any key order and white space, or the array forms [name, kind, hlc] and
// [device, profile]; unknown keys skipped, a repeated key refused, `kind`
// absent reads as "". Codec for anything else.
SyncResult<Profile> read_profile(std::string_view text);
SyncResult<ProfileMsg> read_profile_message(std::string_view text);

// The limits a received profile must meet, in order: the device id, the
// name and kind lengths, the clock. Gives the message with its clock held to
// at most ten minutes past now, or "sync: refused a profile message: " and
// the reason ("bad device", "over the size limits", "bad clock").
std::expected<ProfileMsg, std::string> check_profile_message(ProfileMsg message,
                                                             std::uint64_t now_ms);

} // namespace vorma::sync
