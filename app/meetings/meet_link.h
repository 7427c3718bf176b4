// Google Meet links that open under a chosen Google account: the link's
// "authuser" query pair is replaced by one naming the account.
//
//   with_meet_account("https://meet.google.com/abc-defg-hij?authuser=0", "me@example.com")
//     == "https://meet.google.com/abc-defg-hij?authuser=me%40example.com"
#pragma once

#include <string>
#include <string_view>

namespace vorma::app::meetings {

// The web host of Google Meet's meeting links.
inline constexpr std::string_view kGoogleMeetHost = "meet.google.com";

// When `account` is not empty and `url` is an absolute URL whose host is the
// Google Meet host: the URL with its query rebuilt from its decoded pairs, in
// order, without any "authuser" pair, followed by "authuser" = `account`,
// form-urlencoded. Any other URL, or one that does not parse, comes back unchanged.
std::string with_meet_account(std::string_view url, std::string_view account);

} // namespace vorma::app::meetings
