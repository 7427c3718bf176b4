// What a speaker starts with when the program makes one: it must come out the
// same wherever a speaker is made (calendar invitees, outside clients, sync).
//
//   insert_speaker(id, label, default_speaker_color(id));
#pragma once

#include <string>
#include <string_view>

namespace vorma::app::speaker {

// The colour slot (1..24) a new speaker starts with, derived from its id's
// first five code points so that the same id always gets the same colour.
int default_speaker_color(std::string_view id);

} // namespace vorma::app::speaker
