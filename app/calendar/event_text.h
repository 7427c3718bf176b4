// Links in an event's free text: the candidate URLs of a text, the join link
// chosen for an event, and the conferencing services its texts mention.
//
//   auto url = find_meeting_url_in_text(event.hangout_link, description, location);
//   for (auto id : providers_in_texts({description, location})) ids.insert(id);
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorma::app::calendar {

// Every "https://" and "http://" occurrence, up to the first space, tab,
// line break, <, >, quote, apostrophe, bracket or parenthesis, with trailing
// ".,;:!?" removed; in order of position.
std::vector<std::string_view> extract_url_candidates(std::string_view text);

// The join link: `direct` as a whole, then the candidates of `first` and of
// `second`; the first one a service is recognised for, other than Slack;
// else the first Slack link; else none.
std::optional<std::string> find_meeting_url_in_text(std::optional<std::string_view> direct,
                                                     std::string_view first,
                                                     std::string_view second);

// The provider ids recognised among the candidates of each text, in order
// (repeats kept).
std::vector<std::string_view> providers_in_texts(std::initializer_list<std::string_view> texts);

// Provider ids sorted ascending, each once, joined by ","; none when empty.
std::optional<std::string> join_provider_ids(std::vector<std::string_view> ids);

} // namespace vorma::app::calendar
