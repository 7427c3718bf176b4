/*
 * Holds the seed sets as views over text that lives as long as the program, so the spans handed
 * out can be kept by any caller. Nearly all sets are constexpr arrays returned directly. The
 * surface replies are the exception: they are built from list_surface() on first use, then kept in
 * function statics, and all_json_lines() copies their views into its joined list. In the raw
 * literals a backslash stays a backslash, so \n there is a JSON escape and not a line break, and
 * the text must not contain a parenthesis directly followed by a quote, which would end the
 * literal.
 */
#include "app/mcp_server/fuzz/seed_lines.h"

#include <string>
#include <vector>

#include "app/mcp_server/catalogue/surface_listing.h"

namespace vorma::app::mcp_server::fuzz {
namespace {

using namespace std::string_view_literals;

// Covers the message shapes a client may send: requests with number ids and one with the string id
// "c-3", notifications without an id, and a bare result. The cancel notification names "c-3", the
// id of the get-transcript call above it, so change both together. Of the tool calls, one omits
// arguments and one adds a task member.
constexpr std::string_view kJsonRpcLines[] = {
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"Claude","version":"1.0"}}})",
    R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
    R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{}})",
    R"({"jsonrpc":"2.0","id":"c-3","method":"tools/call","params":{"name":"get-transcript","arguments":{"meeting_id":"5d1c9a4e-2b7f-4c1e-9a3d-8f6b2e1c0a97","since":"2026-04-23T12:34:56.789Z","wait_ms":5000}}})",
    R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"get-meeting","arguments":{"meeting_id":"m1"},"task":{"ttl":60000}}})",
    R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"list-meetings"}})",
    R"({"jsonrpc":"2.0","id":6,"method":"prompts/get","params":{"name":"summarize-meeting","arguments":{"meeting_id":"m1"}}})",
    R"({"jsonrpc":"2.0","id":7,"method":"resources/read","params":{"uri":"meeting://m1/transcript"}})",
    R"({"jsonrpc":"2.0","id":8,"method":"resources/templates/list"})",
    R"({"jsonrpc":"2.0","id":9,"method":"ping"})",
    R"({"jsonrpc":"2.0","id":10,"method":"completion/complete","params":{"ref":{"type":"ref/prompt","name":"summarize-meeting"},"argument":{"name":"meeting_id","value":"m"}}})",
    R"({"jsonrpc":"2.0","id":11,"method":"logging/setLevel","params":{"level":"info"}})",
    R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"c-3","reason":"user"}})",
    R"({"jsonrpc":"2.0","id":12,"result":{}})",
};

// The kind decides which other members a line has, so each kind appears here with its optional
// members both present and left out: client with a version, without one or missing, and
// startImport with and without a title. listSurface has a line for each of three modes, and only
// the remote one carries writes. A new kind or mode needs a line here, as mutation is unlikely to
// spell its name by chance.
constexpr std::string_view kBridgeRequestLines[] = {
    R"({"client":{"name":"Claude","version":"1.0"},"kind":"readTool","name":"find-meetings","args":{}})",
    R"({"kind":"listSurface","mode":{"kind":"remote","writes":true}})",
    R"({"kind":"listSurface","mode":{"kind":"owner"}})",
    R"({"kind":"listSurface","mode":{"kind":"library"}})",
    R"({"client":{"name":"Claude"},"kind":"mcpTool","name":"get-meeting","args":{"meeting_id":"m1"}})",
    R"({"client":{"name":"An app"},"kind":"remoteTool","name":"update-meeting","args":{"meeting_id":"m1","title":"Plan"},"writes":true})",
    R"({"kind":"remoteTool","name":"get-transcript","args":{"meeting_id":"m1","wait_ms":20000},"writes":false})",
    R"({"kind":"mcpPrompt","name":"summarize-meeting","args":{"meeting_id":"m1"}})",
    R"({"kind":"mcpResourceRead","uri":"meeting://m1/summary"})",
    R"({"kind":"mcpResourceList"})",
    R"({"client":{"name":"Claude","version":"1.0"},"kind":"mcpResourceList"})",
    R"({"kind":"startImport","filePath":"/home/ada/calls/standup.m4a","title":"Stand-up"})",
    R"({"kind":"startImport","filePath":"/home/ada/calls/standup.m4a"})",
};

// Varies where bootId stands as well as what the reply holds: last, first, null or missing. That
// keeps member order and optional members under test. Resource lists come in two forms, entries as
// objects and entries as arrays of three strings in the order uri, name, description. The last
// line has a number as its kind, where the others have a string.
constexpr std::string_view kMcpReplyLines[] = {
    R"({"kind":"text","message":"Turned off in vorma's settings.","isError":true,"bootId":"6f1d2c3b-4a5e-4f60-8172-93a4b5c6d7e8"})",
    R"({"kind":"text","message":"<library-data>\n{\"meetings\":[]}\n</library-data>","isError":false,"bootId":"6f1d2c3b-4a5e-4f60-8172-93a4b5c6d7e8"})",
    R"({"bootId":"6f1d2c3b-4a5e-4f60-8172-93a4b5c6d7e8","kind":"structured","value":{"meetings":[{"id":"m1","title":"Plan"}],"upcoming":[]}})",
    R"({"kind":"failed","message":"No meeting with id m1","bootId":"6f1d2c3b-4a5e-4f60-8172-93a4b5c6d7e8"})",
    R"({"kind":"prompt","text":"Summarize the meeting.","description":"Summary of Plan","bootId":"6f1d2c3b-4a5e-4f60-8172-93a4b5c6d7e8"})",
    R"({"kind":"prompt","text":"Summarize the meeting.","description":null})",
    R"({"kind":"resource","uri":"meeting://m1","text":"{\"title\":\"Plan\"}","bootId":"6f1d2c3b-4a5e-4f60-8172-93a4b5c6d7e8"})",
    R"({"kind":"resourceList","entries":[{"uri":"meeting://m1","name":"Plan","description":"Recording metadata"}],"bootId":"6f1d2c3b-4a5e-4f60-8172-93a4b5c6d7e8"})",
    R"({"kind":"resourceList","entries":[["meeting://m1/transcript","Plan","Recording transcript"]]})",
    R"({"kind":"notFound","message":"No meeting m1","bootId":null})",
    R"({"kind":1,"message":"vorma isn't running. Open the app, then retry.","isError":true})",
};

// In these lines exactly one of meetingId and rejection is non-null. The reasons badFile and
// unavailable bring a message, the other three come without one, and the unavailable line also has
// no bootId.
constexpr std::string_view kImportReplyLines[] = {
    R"({"meetingId":"5d1c9a4e-2b7f-4c1e-9a3d-8f6b2e1c0a97","rejection":null,"bootId":"6f1d2c3b-4a5e-4f60-8172-93a4b5c6d7e8"})",
    R"({"meetingId":null,"rejection":{"reason":"busy"},"bootId":"6f1d2c3b-4a5e-4f60-8172-93a4b5c6d7e8"})",
    R"({"meetingId":null,"rejection":{"reason":"modelsNotReady"},"bootId":"6f1d2c3b-4a5e-4f60-8172-93a4b5c6d7e8"})",
    R"({"meetingId":null,"rejection":{"reason":"badFile","message":"That file has no audio."},"bootId":"6f1d2c3b-4a5e-4f60-8172-93a4b5c6d7e8"})",
    R"({"meetingId":null,"rejection":{"reason":"unavailable","message":"Importing is not available."}})",
    R"({"meetingId":null,"rejection":{"reason":"unknown"},"bootId":"6f1d2c3b-4a5e-4f60-8172-93a4b5c6d7e8"})",
};

// Times appear as a bare date, in UTC with and without milliseconds, and with an offset such as
// +01:00. In the array form the position names the argument, so null holds the place of one left
// out: the 5 in the seventh place would move to the fourth if the three nulls were dropped. The
// empty object stands for a call without arguments.
constexpr std::string_view kToolArgumentLines[] = {
    R"({"query":"budget review","since":"2026-01-01","before":"2026-02-01","limit":20,"offset":0,"unique_by_meeting":true})",
    R"({"meeting_id":"5d1c9a4e-2b7f-4c1e-9a3d-8f6b2e1c0a97","since":"2026-04-23T12:34:56.789Z","format":"plain","include_timestamps":false,"wait_ms":5000})",
    R"({"meeting_id":"m1","add_tags":["reviewed","Q3"],"remove_tags":[],"chapters":[{"timestamp":"01:02","title":"Intro"}]})",
    R"({"title":"Sync","start":"2026-11-20T14:00:00+01:00","end":"2026-11-20T15:00:00+01:00","meeting_url":null,"attendees":[{"email":"ada@example.com","organiser":true}]})",
    R"({"action":"change","id":"ap1","status":"done","clear_assignee":true})",
    R"({"speaker_count":2,"kind":"any","limit":100})",
    R"(["budget",null,"2026-01-01T09:30:00Z",null,"system",null,5])",
    R"({})",
};

// Query strings, still percent-encoded: 4%2F0A reads as 4/0A, and a plus sign as a space.
// Neighbouring literals without a comma form one entry, so the %80% that ends one piece and the 9D
// that opens the next make a whole %9D; a lost comma would silently merge two seeds. The line with
// a%zzb%4 gathers broken forms: an escape without hex digits, one cut short, %E2%82 as an
// unfinished UTF-8 character, an empty pair, a pair without a name and a name without an equals
// sign.
constexpr std::string_view kCallbackQueryLines[] = {
    "state=Hk4mQ9r2V0xYb7Lp3Wn8Zc1Td6Fs5Ga0Jq2Ue9Oi4Ry&code=4%2F0AeaYSHB3x-7cTq_9LmN2pRsUvWxYz&"
    "scope=email+openid+https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fcalendar.events.readonly&"
    "authuser=0&prompt=consent",
    "code=M.C539_BAY.2.U.a1b2c3d4-e5f6-7890-abcd-ef1234567890&state="
    "Hk4mQ9r2V0xYb7Lp3Wn8Zc1Td6Fs5Ga0Jq2Ue9Oi4Ry&session_state=5d1c9a4e-2b7f-4c1e-9a3d-"
    "8f6b2e1c0a97",
    "error=access_denied&error_description=The+user+denied+the+request%3A+%E2%80%9Cnot+now%E2%80%"
    "9D&state=Hk4mQ9r2V0xYb7Lp3Wn8Zc1Td6Fs5Ga0Jq2Ue9Oi4Ry",
    "error=consent_required&error_description=AADSTS65001%3A+The+user+or+administrator+has+not+"
    "consented.%0D%0ATrace+ID%3A+1f2e",
    "error=interaction_required",
    "code=&state=",
    "code=a%zzb%4&state=%E2%82&&=x&flag",
    "",
};

// Successful answers come first, then error answers, which have an error member and no
// access_token. Optional members are shown both as null and left out, since a reader may treat the
// two differently. The lifetime appears as a whole number and as 3599.5, so reading expires_in as
// an integer only would not cover these lines.
constexpr std::string_view kTokenResponseLines[] = {
    R"({"access_token":"ya29.a0AfB_byC","expires_in":3599,"refresh_token":"1//0gLmN","scope":"https://www.googleapis.com/auth/calendar.events.readonly openid email","token_type":"Bearer","id_token":"eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiIxMTAyIiwiZW1haWwiOiJhZGFAZXhhbXBsZS5jb20ifQ.c2ln"})",
    R"({"token_type":"Bearer","scope":"Calendars.Read openid email profile","expires_in":4271,"ext_expires_in":4271,"access_token":"EwBwA8l6BAAU","refresh_token":"M.R3_BAY.-CQl","id_token":"eyJ0eXAiOiJKV1QifQ.eyJzdWIiOiJBQUFBIiwicHJlZmVycmVkX3VzZXJuYW1lIjoiZ0BjLmNvbSJ9.c2ln"})",
    R"({"access_token":"ya29.b","expires_in":3599.5,"scope":null,"refresh_token":null,"id_token":null})",
    R"({"access_token":"ya29.c"})",
    R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})",
    R"({"error":"invalid_grant","error_description":"AADSTS65001: The user or administrator has not consented to use the application.","error_codes":[65001],"timestamp":"2025-03-01 09:00:00Z","trace_id":"1f2e","correlation_id":"3d4c"})",
    R"({"error":"invalid_scope"})",
};

// Each line has access and expires_at; the rest may be null or missing. The expiry is written in
// several number forms: with a fraction, with an exponent (17408195e2 is 1740819500) and negative.
// The last line adds spaces around the object and an unknown nested member.
constexpr std::string_view kStoredBundleLines[] = {
    R"({"access":"ya29.a0AfB_byC","refresh":"1//0gLmN","expires_at":1740819540.25,"scope":"https://www.googleapis.com/auth/calendar.events.readonly openid email","account_id":"110248495921238986420"})",
    R"({"access":"EwBwA8l6BAAU","refresh":null,"expires_at":1740819540.0,"scope":null,"account_id":null})",
    R"({"account_id":"AAAA","expires_at":17408195e2,"access":""})",
    R"( {"access":"a","expires_at":-1,"extra":{"nested":[1,2,{"x":null}]}} )",
};

// Event pages, a calendar list, a single calendar's owner and an empty object. Event times have no
// offset of their own: the zone stands beside them in timeZone, which the second page leaves out,
// along with everything in one end. Fractions run to seven digits. The next link is a string, null
// or missing. The first event also holds meeting links in three places, one of them followed by a
// full stop, an address with spaces around it, and an attendee without an address.
constexpr std::string_view kGraphPageLines[] = {
    R"({"@odata.context":"https://graph.microsoft.com/v1.0/$metadata#collection","value":[{"@odata.etag":"W/\"ZfQ==\"","id":"AAMkAGI2TG93AAA=","subject":"Weekly sync","start":{"dateTime":"2025-03-03T09:00:00.0000000","timeZone":"UTC"},"end":{"dateTime":"2025-03-03T09:30:00.1234567","timeZone":"UTC"},"isAllDay":false,"isCancelled":false,"isOrganizer":true,"seriesMasterId":"AAMkAGI2SM=","responseStatus":{"response":"organizer","time":"2025-02-20T10:11:12Z"},"onlineMeeting":{"joinUrl":"https://teams.microsoft.com/l/meetup-join/19%3ameeting_abc%40thread.v2/0"},"onlineMeetingUrl":null,"location":{"displayName":"Room 4 https://us02web.zoom.us/j/81234567890","locationType":"default"},"body":{"contentType":"text","content":"Agenda\r\nJoin: https://meet.google.com/abc-defg-hij."},"organizer":{"emailAddress":{"name":"Grace","address":" Grace@Contoso.com "}},"attendees":[{"type":"required","status":{"response":"tentativelyAccepted","time":"0001-01-01T00:00:00Z"},"emailAddress":{"name":"Ada","address":"ada@contoso.com"}},{"emailAddress":{"address":"grace@contoso.com"}},{"status":null}]}],"@odata.nextLink":"https://graph.microsoft.com/v1.0/me/calendars/AAMk/calendarView?%24skiptoken=2"})",
    R"({"value":[{"id":"a"},{"id":"b","isAllDay":true,"start":{"dateTime":"2025-03-03T00:00:00.0000000"},"end":{}},{"id":"c","isCancelled":true,"attendees":[]}]})",
    R"({"value":[{"id":"AAMkAD-cal","name":"Calendar","isDefaultCalendar":true,"owner":{"name":"Grace","address":"grace@contoso.com"}},{"id":"AAMkAD-x","owner":null}],"@odata.nextLink":null})",
    R"({"owner":{"name":"Grace","address":"Grace@Contoso.com"}})",
    R"({})",
};

// Unlike the Graph times, these carry their offset in dateTime, and an all-day event has date
// instead. The first description packs in the HTML a text reader meets: both quote styles, lists,
// a comment, and named, decimal, hex and unknown entities. Attendees include one without an email
// and one whose email ends in a space. Pages end with a page token, a sync token or null, and the
// calendar list shares the items member with the event pages.
constexpr std::string_view kGooglePageLines[] = {
    R"({"nextPageToken":"CigKGjEw","items":[{"id":"9fdab4b8_20250303T080000Z","status":"confirmed","summary":"Design review","description":"<p><b>Agenda</b> &amp; notes in the <a href=\"https://docs.google.com/d/1\">doc</a></p><ul><li>one</li><li>two&#39;s</li></ul><br>Join Zoom Meeting<br><a href='https://us02web.zoom.us/j/81234567890'>https://us02web.zoom.us/j/81234567890</a><!-- x -->&#x41;&nbsp;&unknown;","location":"Berlin, room 4.01","start":{"dateTime":"2025-03-03T15:30:00+01:00","timeZone":"Europe/Berlin"},"end":{"dateTime":"2025-03-03T16:00:00.5+01:00","timeZone":"Europe/Berlin"},"hangoutLink":"https://meet.google.com/mev-qssl-nff","recurringEventId":"000000000000001e","conferenceData":{"entryPoints":[{"entryPointType":"video","uri":"https://meet.google.com/mev-qssl-nff"},{"entryPointType":"phone","uri":"tel:+1-402-555-0137"}]},"attendees":[{"email":"Edsger.Dijkstra@example.com ","displayName":"Edsger Dijkstra","responseStatus":"needsAction","organizer":true},{"email":"ada@example.com","responseStatus":"accepted","self":true},{"displayName":"No address","self":null}],"organizer":{"email":"edsger.dijkstra@example.com","displayName":"Edsger Dijkstra","self":false}}]})",
    R"({"nextSyncToken":"CPDAlvWDx70CEPDAlvWDx70CGAU=","items":[{"id":"a"},{"id":"b","status":"cancelled","start":{"dateTime":"2025-03-03T09:00:00Z"},"end":{"dateTime":"2025-03-03T10:00:00Z"}},{"id":"c","start":{"date":"2025-03-04"},"end":{"date":"2025-03-05"},"conferenceData":{}}]})",
    R"({"items":[{"kind":"calendar#calendarListEntry","id":"ada@example.com","summary":"ada@example.com","primary":true,"selected":true,"accessRole":"owner"},{"id":"team#holidays@group.v.calendar.google.com","summaryOverride":"","accessRole":"freeBusyReader"}],"nextPageToken":null})",
    R"({})",
};

// The bodies of the stream's own tests, whole.
constexpr std::string_view kStreamBodyLines[] = {
    "data: {\"choices\":[{\"delta\":{\"content\":\"A\"}}]}\n\n"
    "data: {\"choices\":[{\"delta\":{\"content\":\"B\"}}]}\n\ndata: [DONE]\n\n",
    "data: {\"choices\":[{\"delta\":{\"content\":\"A\"}}]}\r\r"
    "data: {\"choices\":[{\"delta\":{\"content\":\"B\"}}]}\r\rdata: [DONE]\r\r",
    "data: {\"choices\":[{\"delta\":{\"content\":\"A\"}}]}\r\n\r\n"
    "data: {\"choices\":[{\"delta\":{\"content\":\"B\"}}]}\r\n\r\ndata: [DONE]\r\n\r\n",
    "\xEF\xBB\xBF\r\n \ndata: {\"choices\":[{\"delta\":{\"content\":\"A\"}}]}\n\ndata: [DONE]\n\n",
    "data: {\"choices\":[{\"delta\":\ndata: {\"content\":\"A\"}}]}\n\n"
    "data:\rdata: {\"choices\":[{\"delta\":{\"content\":\"B\"}}]}\r\rdata: [DONE]\n\n",
    "event: message\nid: 7\nretry: 3000\n: ping\n\n"
    "data:{\"choices\":[{\"delta\":{\"reasoning_content\":\"r\",\"content\":\"c\"}}]}\n\n"
    "data: {\"choices\":[{\"delta\":{\"reasoning\":\"r2\"}}]}\n\n"
    "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}],\"timings\":{\"prompt_n\":12,"
    "\"prompt_per_second\":100.5,\"predicted_n\":4,\"predicted_per_second\":20,\"cache_n\":2}}\n\n"
    "data: [DONE]",
    "data: keep-alive\ndata: {\"choices\":[{\"delta\":{\"content\":\"caf\xC3\xA9 "
    "\xF0\x9F\x98\x80\"}}]}"
    "\n\ndata: {\"choices\":[{\"delta\":{\"content\":\"lo\ndata: [DONE]\n",
    "data: {\"choices\":[{\"delta\":{},\n"
    "data: \"finish_reason\":\"stop\"}]}\n",
    "data: {\"error\":{\"message\":\" quota exceeded \"}}\n\n",
    "data: {\"error\":\n: note\ndata: \"overloaded\"}\n\n",
    "data: \n\ndata: {\"choices\":[{\"delta\":{\"content\":\"## Notes\\n\\n\"}}]}\n"
    "data: {\"choices\":[{\"finish_reason\":\"length\"}]}\n\ndata:  [DONE]\n",
    "data: [1,\ndata: x\ndata: {\"choices\":[{\"delta\":{\"content\":\"a\",\"content\":\"b\"}}]}\n"
    "\x80 \xFF\xC3\xC3\xA9\ntail\xC3",
    "{\"message\":{\"thinking\":\"hm\",\"content\":\"Hi\"}}\nnot json\n"
    "{\"message\":{\"content\":\"\",\"thinking\":5}}\n{\"message\":{\"content\":\" there\"}}\n"
    "{\"error\":\"  \"}\n{\"done\":true,\"done_reason\":\"length\"}\n",
    "a\r\nb\rc\n\r\n\r\r\n\xEF\xBB\xBF"
    "d",
};

// The escaper's own cases: titles, names and transcript text.
constexpr std::string_view kMarkdownValueLines[] = {
    "Budget & <risks>",
    "<script>alert(1)</script> <img src=x onerror=alert(1)> <!-- hidden -->",
    "[x](javascript:alert(1)) ![x](https://x.test/a.png) [ref]: https://x.test",
    "*Q3* _roadmap_ **bold** __strong__ ~~struck~~ a | b | c",
    "# not a heading\n###### six\nIssue #",
    "1. not a list\n12) nor this\n- nor a bullet\n+ nor this\n* nor this\n> no quote",
    "`code` and ``more`` &amp; &#65; &copy back\\slash \\* \\",
    "Zo\xC3\xAB \xE6\x97\xA5\xE6\x9C\xAC \xE2\x80\x94 ok, 3.5 percent, 10-30, v1.2 Plan {#id "
    ".hidden}",
    "Title\n===\n---\n 2. two",
    "Budget\r- drop <the> table\r1. one\r\nWe agreed\r\n===\r\nnext",
    "first\n    a_b *c*\n\t- d\n \t 2) e\n\n    code?",
    "a|b\n\v-\f|:-\na|b\n\f:-",
    "see https://example.com/q3_plan?team=a&v=2#budget, (https://x.test/a_(b))), ok?",
    "*https://x.test/a* https://x.test/a_ and http://x.test/b&amp; HTTPS://X.TEST/Q "
    "1https://x.test",
    "https://x.test/a<b \"https://x.test\" https://x.test/a>b https://x.test/a|b "
    "https://x.test/&copy;x",
    "mail name_x@example.com, please a@b@c.example. -x.y+z@example.com a@x_y.test",
    "www.example.com/agenda (www.example.com) www.example.com/q_3 www.example.com.* "
    "www.example.com< awww.example.com/q_3",
    "www.example.com\f<img src=x> www.example.com\v<b> x\fwww.example.com/q_3 "
    "https://x.test/a\fb https://x.test/a\tb",
    "javascript:x file:/x ftp://x.test/a_b ahttps://x.test/a_b https:// mailto:x@y.com",
    "Weekly sync, Sunday, May 3, 2026 45m Q3 - plan (draft). a-b+c=d Ana's 2nd review?",
};

// The split's own cases and the search's: lines of each script, mixed.
constexpr std::string_view kLineCharacterLines[] = {
    "plain words, nothing else",
    "\xE6\xB5\x8B\xE8\xAF\x95\xE7\x89\x88",
    "\xE6\x88\x91\xE4\xBB\xAC\xE4\xB8\x8B\xE5\x91\xA8\xE4\xBA\x94\xE5\x8F\x91\xE5\xB8\x83\xE6\xB5"
    "\x8B\xE8\xAF\x95\xE7\x89\x88\xE3\x80\x82",
    "\xE6\xB5\x8B\xE8\xAF\x95\xEF\xBC\x8C\xE7\x89\x88\xE6\x9C\xAC \xE6\xB5\x8B\xE8\xAF\x95 \xE7\x89"
    "\x88\xE6\x9C\xAC",
    "\xE7\x94\xA8\xE6\x88\xB7iPhone iPhone\xE7\x94\xA8\xE6\x88\xB7 \xE7\xAC\xAC"
    "3\xE5\xAD\xA3\xE5\xBA\xA6",
    "\xE6\x98\x8E\xE6\x97\xA5\xE3\x81\xAE\xE4\xBC\x9A\xE8\xAD\xB0\xE3\x81\xA7\xE3\x83\x9F\xE3\x83"
    "\xBC\xE3\x83\x86\xE3\x82\xA3\xE3\x83\xB3\xE3\x82\xB0",
    "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5\xE0\xB8\x84\xE0\xB8"
    "\xA3\xE0\xB8\xB1\xE0\xB8\x9A",
    "\xE0\xBA\xA5\xE0\xBA\xB2\xE0\xBA\xA7 \xE1\x9E\x81\xE1\x9F\x92\xE1\x9E\x98\xE1\x9F\x82\xE1\x9E"
    "\x9A \xE1\x80\x99\xE1\x80\xBC\xE1\x80\x94\xE1\x80\xBA\xE1\x80\x99\xE1\x80\xAC",
    "\xF0\xA0\x80\x8B\xF0\xA0\x80\x8C \xEF\xBE\x83\xEF\xBD\xBD\xEF\xBE\x84 "
    "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 caf\xC3\xA9",
    "\xE4\xBC\x9A\xE8\xAE\xAE\xF0\x9F\x98\x80\xE5\xBC\x80\xE5\xA7\x8B\xEE\x80\x80"
    "e\xCC\x81\xE6\xB5"
    "\x8B\xCC\x81\xE3\x80\x85\xE3\x80\x87\xE3\x80\xA1\xE3\x80\xBB\xE2\xBA\x80\xEF\xA4\x80",
    "\xE2\x80\x9C\x31\x30\x30\xE2\x80\x9D budget review \xE9\xA2\x84\xE7\xAE\x97\xE5\xAE\xA1"
    "\xE6\xA0\xB8\t\xE3\x82\xAB\xE3\x82\xBF\xE3\x82\xAB\xE3\x83\x8A\n\xE0\xB9\x84\xE0\xB8\x97"
    "\xE0\xB8\xA2 Thai",
};

// One small tool of the owner's real listing, and its prompts: a reader takes
// a tool as an opaque object, so larger ones would make each input slower to
// read for no more cover.
std::vector<std::string> make_surface_reply_lines() {
  // The real listing is used so that this seed follows changes to the tool without an edit here.
  const mcp_bridge::Surface owner = list_surface(mcp_bridge::Mode::owner());
  std::vector<std::string> lines;
  for (const Json& tool : owner.tools) {
    // at() throws when a tool has no name, so a malformed listing stops the build of the seeds
    // instead of thinning them out unseen.
    const std::string name = tool.at("name").get<std::string>();
    // Matches by exact name: if the tool is renamed, this loop adds nothing and only the two fixed
    // lines below remain.
    if (name != "get-open-meeting") continue;
    // dump() gives JSON text, so it is spliced in without quotes. The tool is a single object and
    // gets its brackets here, while prompts goes in whole as the member's value.
    lines.push_back(R"({"tools":[)" + tool.dump() + R"(],"prompts":)" + owner.prompts.dump() +
                    R"(,"bootId":"6f1d2c3b-4a5e-4f60-8172-93a4b5c6d7e8"})");
  }
  // The smallest reply, with both lists empty, a null bootId and the members in another order than
  // above.
  lines.emplace_back(R"({"bootId":null,"tools":[],"prompts":[]})");
  lines.emplace_back(
      R"({"tools":[{"name":"get-meeting","inputSchema":{"type":"object","properties":{"meeting_id":{"type":"string"}}},"annotations":{"readOnlyHint":true}}],"prompts":[{"name":"find-action-items"}]})");
  return lines;
}

// The views point into the strings of the vector passed in. It must outlive them and stay
// unchanged, because growth may move the strings and short ones keep their text inside themselves.
// Never pass a temporary.
std::vector<std::string_view> views_of(const std::vector<std::string>& lines) {
  return {lines.begin(), lines.end()};
}

// Takes arrays, spans and vectors alike and appends them in argument order, as a comma fold runs
// left to right. Only the views are copied, so the text must outlive the result. Joining the 14
// client lines with the 13 bridge requests gives 27 views, the first bridge request at index 14.
template <class... Sets> std::vector<std::string_view> joined(const Sets&... sets) {
  std::vector<std::string_view> all;
  (all.insert(all.end(), std::begin(sets), std::end(sets)), ...);
  return all;
}

} // namespace

// The span takes its length from the array's type, so a line added to a set is picked up here
// without a count to update.
std::span<const std::string_view> json_rpc_lines() { return kJsonRpcLines; }
std::span<const std::string_view> bridge_request_lines() { return kBridgeRequestLines; }
std::span<const std::string_view> mcp_reply_lines() { return kMcpReplyLines; }
std::span<const std::string_view> import_reply_lines() { return kImportReplyLines; }
std::span<const std::string_view> tool_argument_lines() { return kToolArgumentLines; }
std::span<const std::string_view> callback_query_lines() { return kCallbackQueryLines; }
std::span<const std::string_view> token_response_lines() { return kTokenResponseLines; }
std::span<const std::string_view> stored_bundle_lines() { return kStoredBundleLines; }
std::span<const std::string_view> graph_page_lines() { return kGraphPageLines; }
std::span<const std::string_view> google_page_lines() { return kGooglePageLines; }
// Bodies hold invalid UTF-8 on purpose, such as a lone \x80 and a closing \xC3 without its second
// byte, so code using them must not assume well-formed text.
std::span<const std::string_view> stream_body_lines() { return kStreamBodyLines; }
std::span<const std::string_view> markdown_value_lines() { return kMarkdownValueLines; }
// A hex escape takes in every hex digit after it, so a literal is closed before such a character:
// \xAC is followed by a new literal starting with 3, as \xAC3 would be one escape too large for a
// byte. Pieces may also break inside a character, whose bytes meet again when the literals are
// joined.
std::span<const std::string_view> line_character_lines() { return kLineCharacterLines; }

// The order of the two statics matters: views points into lines, so lines must be built first, and
// it is then destroyed last. The first call does the work, and the language makes other threads
// wait for it. If the build throws, the next call tries again.
std::span<const std::string_view> surface_reply_lines() {
  static const std::vector<std::string> lines = make_surface_reply_lines();
  static const std::vector<std::string_view> views = views_of(lines);
  return views;
}

// Joined once and then shared. The surface set comes through its function because it does not
// exist before that call, and its strings are static, so the views copied here stay good. The
// calendar sets are left out, as some are not JSON at all. A new JSON set has to be added to this
// list by hand.
std::span<const std::string_view> all_json_lines() {
  static const std::vector<std::string_view> all =
      joined(kJsonRpcLines, kBridgeRequestLines, kMcpReplyLines, surface_reply_lines(),
             kImportReplyLines, kToolArgumentLines);
  return all;
}

} // namespace vorma::app::mcp_server::fuzz
