// What a speaker starts with when the program makes one, and the form of the
// e-mail addresses speakers are bound under: both must come out the same
// wherever a speaker is made (calendar invitees, outside clients, sync).
//
//   bind_email(speaker_id, normalize_email(" Dana@Example.com "));  // "dana@example.com"
#pragma once

#include <string>
#include <string_view>

namespace vorma::app::speaker {

// The form addresses are bound to speakers under: trimmed of Unicode white
// space and lower-cased code point by code point.
std::string normalize_email(std::string_view email);

} // namespace vorma::app::speaker
