// Event pages as the calendar services send them, for the calendar benchmarks:
// Microsoft Graph calendarView pages (plain-text bodies, UTC times, as the
// client's Prefer header asks) and Google Calendar events pages (HTML
// descriptions, zoned times). The mix is a working week's: recurring series,
// Teams, Zoom and Meet links, now and then a cancelled or an all-day event,
// six to a dozen attendees. The same call gives the same pages on every run.
//
//   const std::vector<std::string> pages = graph_event_pages(20, 100);   // 2,000 events
//   const std::vector<std::string> pages = google_event_pages(8, 250);   // 2,000 events
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "vorma-core/json.h"

namespace vorma::bench {

namespace calendar_pages_detail {

// A small fixed-seed generator: the pages must not change between runs.
class Dice {
public:
  // The seed must not be zero: shifts and exclusive-ors of zero give zero, so every draw would
  // then be 0.
  explicit Dice(std::uint64_t seed) : state_(seed) {}
  // One xorshift step on 64 bits. Each call moves the state, so adding, dropping or reordering a
  // draw changes everything generated after it.
  std::uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  // Gives 0 to bound - 1; the bound must not be zero, as it is a divisor.
  std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }
  // Takes one draw whatever the answer, so a changed probability alone does not shift the draws
  // that follow.
  bool one_in(std::size_t odds) { return below(odds) == 0; }

private:
  std::uint64_t state_;
};

// The code below draws and wraps with a literal 16, the length of this table; change them
// together. The same holds for the 10 topics, the 6 Graph responses and the 4 Google ones.
inline constexpr const char* kPeople[] = {
    "Ada Lovelace",    "Grace Hopper",   "Alan Turing",     "Katherine Johnson",
    "Edsger Dijkstra", "Barbara Liskov", "Donald Knuth",    "Margaret Hamilton",
    "Ken Thompson",    "Frances Allen",  "John Backus",     "Radia Perlman",
    "Niklaus Wirth",   "Hedy Lamarr",    "Tim Berners-Lee", "Shafi Goldwasser"};
inline constexpr const char* kTopics[] = {
    "Weekly sync",     "Design review", "Sprint planning", "1:1",           "Customer call",
    "Incident review", "Roadmap",       "Hiring debrief",  "Budget review", "All hands"};
inline constexpr const char* kResponses[] = {
    "accepted", "tentativelyAccepted", "declined", "notResponded", "none", "organizer"};
inline constexpr const char* kGoogleResponses[] = {"accepted", "tentative", "declined",
                                                   "needsAction"};

inline std::string address_of(std::size_t person, const char* domain) {
  std::string name = kPeople[person];
  std::string local;
  for (char c : name) {
    if (c == ' ')
      local += '.';
    else if (c != '-')
      local += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return local + "@" + domain;
}

// "2025-03-03T09:30:00" plus `suffix`: a working-week slot of event `n`.
inline std::string slot_time(std::size_t n, int minutes_later, const char* suffix) {
  // Twelve events fill a day, and the days run from Monday the 3rd to Friday the 7th, so the slots
  // repeat after 60 events.
  const int day = 3 + static_cast<int>((n / 12) % 5);
  // Slots start every 45 minutes from 08:00. Event 13 is the second of day 4, at 480 + 45 = 525
  // minutes, which is 08:45; with 30 minutes added it ends at 09:15. The last slot of a day starts
  // at 16:15, so a half-hour event never crosses midnight.
  const int minute = 8 * 60 + static_cast<int>(n % 12) * 45 + minutes_later;
  return fmt::format("2025-03-{:02d}T{:02d}:{:02d}:00{}", day, minute / 60 % 24, minute % 60,
                     suffix);
}

// The context parameter is percent-encoded JSON, as in a real join link. The masks keep 32 bits,
// so that Tid and Oid are exactly eight hex digits each.
inline std::string teams_link(Dice& dice) {
  return fmt::format("https://teams.microsoft.com/l/meetup-join/19%3ameeting_{:016x}%40thread.v2/"
                     "0?context=%7b%22Tid%22%3a%22{:08x}%22%2c%22Oid%22%3a%22{:08x}%22%7d",
                     dice.next(), dice.next() & 0xffffffff, dice.next() & 0xffffffff);
}
// The sum lies between 80000000000 and 80999999999, so the meeting number has eleven digits every
// time.
inline std::string zoom_link(Dice& dice) {
  return fmt::format("https://us02web.zoom.us/j/{}?pwd={:016x}",
                     80000000000 + dice.below(1000000000), dice.next());
}
// Ten letters with a dash before the fourth and the eighth give groups of three, four and three,
// in the form abc-defg-hij.
inline std::string meet_link(Dice& dice) {
  const char* letters = "abcdefghijklmnopqrstuvwxyz";
  std::string code;
  for (int i = 0; i < 10; ++i) {
    if (i == 3 || i == 7) code += '-';
    code += letters[dice.below(26)];
  }
  return "https://meet.google.com/" + code;
}

// The plain text Graph gives for a Teams invitation, with an agenda above it.
inline std::string teams_body(Dice& dice, const std::string& join, std::size_t n) {
  std::string body = fmt::format("Agenda for {}:\r\n- status of the open items\r\n- decisions "
                                 "needed this week\r\n- next steps (owner: {})\r\n\r\n",
                                 kTopics[n % 10], kPeople[dice.below(16)]);
  // The link stands in angle brackets after its label, the way HTML links look once turned into
  // plain text. graph_event passes a Zoom link here for some events, and the wording around it
  // stays that of Teams.
  body += "________________________________________________________________________________\r\n"
          "Microsoft Teams meeting\r\nJoin on your computer, mobile app or room device\r\n"
          "Click here to join the meeting<" +
          join +
          ">\r\nMeeting ID: 254 771 309 82\r\nPasscode: Zd4pQe\r\nDownload Teams<https://www."
          "microsoft.com/en-us/microsoft-teams/download-app> | Join on the web<https://www."
          "microsoft.com/microsoft-teams/join-a-meeting>\r\nLearn More<https://aka.ms/"
          "JoinTeamsMeeting> | Meeting options<https://teams.microsoft.com/meetingOptions/"
          "?organizerId=1&tenantId=2&threadId=19_meeting&messageId=0&language=en-US>\r\n"
          "________________________________________________________________________________\r\n";
  return body;
}

// The HTML a Google description holds: an agenda list, a link and the
// conferencing footer a scheduling add-on writes.
inline std::string google_description(Dice& dice, const std::string& zoom, std::size_t n) {
  std::string html = fmt::format(
      "<p><b>{}</b> &ndash; notes in the <a href=\"https://docs.google.com/document/d/{:016x}/"
      "edit\">shared doc</a>.</p><ul><li>Review last week&#39;s action items</li><li>Metrics "
      "&amp; dashboards</li><li>Open questions from {}</li></ul><br>",
      kTopics[n % 10], dice.next(), kPeople[dice.below(16)]);
  // An empty `zoom` means a Meet event: the footer is left out, and with it one draw. Such a
  // description holds no join link, only the one to the shared document.
  if (!zoom.empty())
    html += std::string("──────────<br>") + kPeople[dice.below(16)] +
            std::string(" is inviting you to a scheduled Zoom meeting.<br><br>Join Zoom "
                        "Meeting<br><a href=\"") +
            zoom + "\">" + zoom +
            "</a><br><br>Meeting ID: 812 3456 7890<br>Passcode: 123456<br><br>---<br><br>One tap "
            "mobile<br>+16469313860,,81234567890#,,,,*123456# US<br><br>Dial by your location"
            "<br>&nbsp;&nbsp;&nbsp;&nbsp;+1 646 931 3860 US<br>&nbsp;&nbsp;&nbsp;&nbsp;+1 301 715 "
            "8592 US (Washington DC)<br><br>Find your local number: <a href=\"https://us02web."
            "zoom.us/u/kbXyZ\">https://us02web.zoom.us/u/kbXyZ</a><br>──────────";
  return html;
}

// Builds event `n`. Topic, times and series follow from `n` alone; people, links, flags and
// responses come from the dice, so the result also depends on every event made before it.
inline OrderedJson graph_event(Dice& dice, std::size_t n) {
  // Two events in three belong to a series, and n % 40 below picks which. Events 1 and 41 are both
  // recurring and share master 1, so a long run has many events for each of 40 series.
  const bool recurring = n % 3 != 0;
  const std::size_t organiser = dice.below(16);
  // Drawn even when Zoom then replaces it, in about one event of five. A Zoom event has a null
  // onlineMeeting, so its link is found only in the location and the body.
  const std::string join = teams_link(dice);
  const bool zoom_instead = dice.one_in(5);
  const std::string zoom = zoom_instead ? zoom_link(dice) : std::string();
  // The elements of a braced list are evaluated in the order written, so the order of the fields
  // is also the order of the draws. Moving a field that draws changes the data of this event and
  // of all later ones.
  OrderedJson event{
      {"@odata.etag", fmt::format("W/\"{:016x}==\"", dice.next())},
      {"id", fmt::format("AAMkAGI2TG93AAA{:016x}{:08x}AAA=", dice.next(), n)},
      {"subject", fmt::format("{} #{}", kTopics[n % 10], n)},
      {"start", {{"dateTime", slot_time(n, 0, ".0000000")}, {"timeZone", "UTC"}}},
      {"end", {{"dateTime", slot_time(n, 30, ".0000000")}, {"timeZone", "UTC"}}},
      {"isAllDay", dice.one_in(40)},
      {"isCancelled", dice.one_in(25)},
      {"isOrganizer", organiser == 0},
      {"seriesMasterId", recurring ? OrderedJson(fmt::format("AAMkAGI2TG93AAA{:016x}AAA=", n % 40))
                                   : OrderedJson(nullptr)},
      {"responseStatus",
       {{"response", kResponses[dice.below(6)]}, {"time", "2025-02-20T10:11:12.0000000Z"}}},
      {"onlineMeeting", zoom_instead ? OrderedJson(nullptr) : OrderedJson{{"joinUrl", join}}},
      {"onlineMeetingUrl", nullptr},
      {"location",
       {{"displayName", zoom_instead ? zoom : std::string("Microsoft Teams Meeting")},
        {"locationType", "default"},
        {"uniqueId", "Microsoft Teams Meeting"},
        {"uniqueIdType", "private"}}},
      {"body",
       {{"contentType", "text"}, {"content", teams_body(dice, zoom_instead ? zoom : join, n)}}},
      {"organizer",
       {{"emailAddress",
         {{"name", kPeople[organiser]}, {"address", address_of(organiser, "contoso.com")}}}}},
      {"attendees", OrderedJson::array()},
  };
  // Six to twelve. Attendees are consecutive people counted from the organiser, wrapping at 16:
  // organiser 14 with six attendees gives 14, 15, 0, 1, 2, 3. Since twelve is below 16, nobody is
  // listed twice.
  const std::size_t attendees = 6 + dice.below(7);
  for (std::size_t a = 0; a < attendees; ++a) {
    const std::size_t person = (organiser + a) % 16;
    // Positions 3, 7 and 11 are optional, and positions 4 and 9 come from a second company's
    // domain. Position 0 is the organiser, with the same address as in the organizer field.
    event["attendees"].push_back(
        {{"type", a % 4 == 3 ? "optional" : "required"},
         {"status", {{"response", kResponses[dice.below(6)]}, {"time", "0001-01-01T00:00:00Z"}}},
         {"emailAddress",
          {{"name", kPeople[person]},
           {"address", address_of(person, a % 5 == 4 ? "fabrikam.com" : "contoso.com")}}}});
  }
  return event;
}

// Gives each event exactly one kind of conference link: Meet for about two in three, Zoom for the
// others. A Zoom link appears only in the description's HTML, a Meet link only in the structured
// fields.
inline OrderedJson google_event(Dice& dice, std::size_t n) {
  const std::size_t organiser = dice.below(16);
  const bool all_day = dice.one_in(40);
  const bool meet = dice.below(3) != 0;
  const std::string meet_url = meet ? meet_link(dice) : std::string();
  const std::string zoom = meet ? std::string() : zoom_link(dice);
  OrderedJson event{
      {"id", fmt::format("{:016x}_{}T080000Z", dice.next(), 20250303 + n % 5)},
      {"status", dice.one_in(25) ? "cancelled" : "confirmed"},
      {"summary", fmt::format("{} #{}", kTopics[n % 10], n)},
      {"description", google_description(dice, zoom, n)},
      {"location", n % 4 == 0 ? "Berlin office, room 4.01 (Turing)" : ""},
  };
  // All-day events carry a bare date in place of dateTime, and the end date is exclusive in
  // Google's format: this one lasts the 4th only. The slot of event `n` is not used for them.
  if (all_day) {
    event["start"] = {{"date", "2025-03-04"}};
    event["end"] = {{"date", "2025-03-05"}};
  } else {
    // +01:00 is Berlin's offset on these dates, as summer time starts only at the end of March.
    event["start"] = {{"dateTime", slot_time(n, 0, "+01:00")}, {"timeZone", "Europe/Berlin"}};
    event["end"] = {{"dateTime", slot_time(n, 30, "+01:00")}, {"timeZone", "Europe/Berlin"}};
  }
  if (meet) {
    event["hangoutLink"] = meet_url;
    // The JSON library reads a braced list as an object when every element is a pair that starts
    // with a string, and as an array otherwise. The extra braces thus make entryPoints an array of
    // three objects.
    event["conferenceData"] = {
        {"entryPoints",
         {{{"entryPointType", "video"}, {"uri", meet_url}},
          {{"entryPointType", "phone"}, {"uri", "tel:+1-402-555-0137"}},
          {{"entryPointType", "more"}, {"uri", "https://tel.meet/abc-defg-hij?pin=1234"}}}}};
  }
  // The key is absent from single events, where the Graph event has a null seriesMasterId instead.
  if (n % 3 != 0) event["recurringEventId"] = fmt::format("{:016x}", n % 40);
  OrderedJson attendees = OrderedJson::array();
  const std::size_t count = 6 + dice.below(7);
  for (std::size_t a = 0; a < count; ++a) {
    const std::size_t person = (organiser + a) % 16;
    OrderedJson attendee{{"email", address_of(person, a % 5 == 4 ? "fabrikam.com" : "example.com")},
                         {"displayName", kPeople[person]},
                         {"responseStatus", kGoogleResponses[dice.below(4)]}};
    // There are at least six attendees, so positions 0 and 2 both exist and every event has one
    // organizer and one self entry. They are different people, which agrees with the false `self`
    // of the organizer below.
    if (a == 0) attendee["organizer"] = true;
    if (a == 2) attendee["self"] = true;
    attendees.push_back(std::move(attendee));
  }
  event["attendees"] = std::move(attendees);
  event["organizer"] = {{"email", address_of(organiser, "example.com")},
                        {"displayName", kPeople[organiser]},
                        {"self", false}};
  return event;
}

} // namespace calendar_pages_detail

// `pages` calendarView pages of `per_page` events each, linked by next links.
inline std::vector<std::string> graph_event_pages(std::size_t pages, std::size_t per_page) {
  // A new generator with a fixed seed on each call makes equal arguments give equal pages. It then
  // runs on through all the pages, so their events differ.
  calendar_pages_detail::Dice dice(0x6A0'0001);
  std::vector<std::string> out;
  for (std::size_t p = 0; p < pages; ++p) {
    OrderedJson page{{"@odata.context",
                      "https://graph.microsoft.com/v1.0/$metadata#users('me')/calendars('"
                      "AAMkAGI2')/calendarView(id,subject,start,end)"},
                     {"value", OrderedJson::array()}};
    // Events are numbered across pages: with 100 per page, event 5 of page 2 is number 205. Ids,
    // which contain the number, therefore stay distinct over the whole set.
    for (std::size_t e = 0; e < per_page; ++e)
      page["value"].push_back(calendar_pages_detail::graph_event(dice, p * per_page + e));
    // The last page has no next link, which is how a reader knows to stop. The link takes a draw,
    // so another page size changes the events too.
    if (p + 1 < pages)
      page["@odata.nextLink"] = fmt::format(
          "https://graph.microsoft.com/v1.0/me/calendars/AAMkAGI2/calendarView?startDateTime="
          "2025-03-03T08%3A00%3A00Z&endDateTime=2025-03-10T08%3A00%3A00Z&%24top={}&%24skiptoken="
          "{:032x}",
          per_page, dice.next());
    out.push_back(page.dump());
  }
  return out;
}

// `pages` events-list pages of `per_page` events each, linked by page tokens;
// the last one carries the sync token the client ignores.
inline std::vector<std::string> google_event_pages(std::size_t pages, std::size_t per_page) {
  calendar_pages_detail::Dice dice(0x600'0613);
  std::vector<std::string> out;
  for (std::size_t p = 0; p < pages; ++p) {
    OrderedJson page;
    // Each page has one of the two tokens, never both. The token is drawn before the page's
    // events, and as OrderedJson keeps insertion order it also comes before the items in the text.
    if (p + 1 < pages)
      page["nextPageToken"] = fmt::format("CigKGj{:024x}", dice.next());
    else
      page["nextSyncToken"] = "CPDAlvWDx70CEPDAlvWDx70CGAU=";
    page["items"] = OrderedJson::array();
    for (std::size_t e = 0; e < per_page; ++e)
      page["items"].push_back(calendar_pages_detail::google_event(dice, p * per_page + e));
    out.push_back(page.dump());
  }
  return out;
}

} // namespace vorma::bench
