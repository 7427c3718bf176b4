/*
 * Checks the web hook's JSON by building a meeting in memory, turning it into text and comparing
 * the result. The source comes from full_meeting(), except in the indentation test, which needs a
 * bare one, and a test then alters just the part it is about. The first four tests parse the text
 * back and compare keys and values. The last three look at the text itself, because number
 * spelling, indentation and written key order cannot be judged from the parsed object. No mutable
 * state is shared, so the tests may run in any order.
 */
#include "app/export/webhook_payload.h"

#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "app/export/testing/pinned_zone.h"
#include "vorma-core/json.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::exports {
namespace {

using settings::JsonDateFormat;
using settings::JsonPayloadSections;

// Spelled out flag by flag because a default JsonPayloadSections{} is not the same thing: the
// "defaults" case below gets a transcript from it.
constexpr JsonPayloadSections kNoSections{.notes = false,
                                          .summary = false,
                                          .action_points = false,
                                          .chapters = false,
                                          .transcript = false,
                                          .timestamps = false,
                                          .tags = false};
// With nothing switched off, a key missing from the output can be blamed on the data alone; the
// "blank notes" case below relies on this.
constexpr JsonPayloadSections kAllSections{.notes = true,
                                           .summary = true,
                                           .action_points = true,
                                           .chapters = true,
                                           .transcript = true,
                                           .timestamps = true,
                                           .tags = true};

// With `label` nullopt the participant has an id but no name to print, so transcript lines of that
// id get a null speaker.
speaker::store::Speaker participant(std::string id, std::optional<std::string> label) {
  speaker::store::Speaker speaker;
  speaker.id = std::move(id);
  speaker.label = std::move(label);
  return speaker;
}

// The source is the same for each segment, so the expected transcripts differ just in speaker,
// text and times.
transcript::Segment segment(std::optional<std::string> speaker, std::string text, double start,
                            double end) {
  transcript::Segment s;
  s.speaker_id = std::move(speaker);
  s.source = "microphone";
  s.text = std::move(text);
  s.start_time = start;
  s.end_time = end;
  return s;
}

// Both assignee arguments may be nullopt. A labelled speaker wins over the raw name, and the raw
// name is the fallback when the speaker gives no label.
content::ActionPoint action_point(std::string description,
                                  std::optional<std::string> assignee_speaker,
                                  std::optional<std::string> assignee_name) {
  content::ActionPoint point;
  point.description = std::move(description);
  point.status = "open";
  point.assignee_speaker_id = std::move(assignee_speaker);
  point.assignee_name_raw = std::move(assignee_name);
  return point;
}

// A finished meeting with something in every part.
DocumentSource full_meeting() {
  DocumentSource source;
  source.meeting.id = "m-1";
  source.meeting.title = "Weekly sync";
  // Halves are exact in binary, so the tests can compare these times with plain equality:
  // 1700003600.5 - 1700000000.5 is exactly 3600.0, the expected duration.
  source.meeting.started_at = 1700000000.5;
  source.meeting.ended_at = 1700003600.5;
  // The blanks at both ends are there to be trimmed: the payload must hold "Bring the numbers.".
  source.meeting.human_notes = "  Bring the numbers.\n";
  // s-anon is in the meeting but has no label, which exercises the null speaker in the transcript
  // and the raw-name fallback in the action points.
  source.participants = {participant("s-ana", "Ana"), participant("s-bo", "Bo"),
                         participant("s-anon", std::nullopt)};
  // Filled by hand to match the labels above; nothing here derives one list from the other, so
  // change them together. s-anon has no entry.
  source.participant_names = {"Ana", "Bo"};
  source.segments = {segment("s-ana", "Hello", 0.0, 1.5), segment("s-anon", "Hi", 2.0, 3.0)};
  content::Summary summary;
  // The reasoning block and the final newline must both disappear, leaving "## Summary\nAll
  // good.".
  summary.content = "<think>plan</think>\n## Summary\nAll good.\n";
  source.summary = summary;
  // One point for each way an assignee is found: s-bo has a label, so "Bo" beats "ignored"; s-anon
  // has none, so the trimmed "Carol" is used; the last has no speaker and a blank name, which
  // gives null.
  source.action_points = std::vector<content::ActionPoint>{
      action_point("Send notes", "s-bo", "ignored"),
      action_point("Book room", "s-anon", "  Carol  "), action_point("Think", std::nullopt, "   ")};
  source.chapters = std::vector<content::ChapterRecord>{{.timestamp = "00:00", .title = "Opening"}};
  source.tags = {content::Tag{.id = "t1", .name = "team"}};
  return source;
}

// Parsing with exceptions off turns bad text into a discarded value, so the failure message can
// show the text. The check is an EXPECT because gtest's ASSERT macros cannot be used in a function
// that returns a value; the caller carries on with whatever was parsed.
Json parsed(const std::string& text) {
  Json json = Json::parse(text, nullptr, false);
  EXPECT_FALSE(json.is_discarded()) << text;
  return json;
}

// Lists the keys in the order the parsed object iterates them, which need not be the order in the
// text. The indentation and Python tests cover the written order.
std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> names;
  for (const auto& [key, value] : object.items())
    names.push_back(key);
  return names;
}

TEST(WebhookPayload, EveryPartWhenEverySectionIsChosen) {
  auto source = full_meeting();
  calendar::CalendarBinding binding;
  // Meeting address and series id stay unset here, and the payload must still carry both keys, as
  // null.
  binding.calendar_event_id = "ev-1";
  binding.calendar_source = "google";
  binding.scheduled_start_at = 1700000000.0;
  // full_meeting() has no calendar link, so the link state has to be created before a binding can
  // be put in it.
  source.link_state = calendar::MeetingLinkState();
  source.link_state->binding = binding;

  const Json document =
      parsed(build_webhook_payload(source, kAllSections, JsonDateFormat::Localized));

  // Compares the whole key list, so an unexpected extra key fails the test just as a missing one
  // does.
  EXPECT_EQ(keys(document),
            (std::vector<std::string>{"actionPoints", "calendar", "chapters", "durationSeconds",
                                      "endedAt", "id", "notes", "participants", "startedAt",
                                      "summary", "tags", "title", "transcript"}));
  EXPECT_EQ(document["id"], "m-1");
  EXPECT_EQ(document["title"], "Weekly sync");
  EXPECT_EQ(document["startedAt"], 1700000000.5);
  EXPECT_EQ(document["durationSeconds"], 3600.0);
  EXPECT_EQ(document["notes"], "Bring the numbers.");
  EXPECT_EQ(document["summary"], "## Summary\nAll good.");
  EXPECT_EQ(document["participants"], Json::array({"Ana", "Bo"}));
  // Tags are sent by name; the id "t1" must not show up.
  EXPECT_EQ(document["tags"], Json::array({"team"}));
  EXPECT_EQ(document["calendar"], (Json{{"eventId", "ev-1"},
                                        {"meetingUrl", nullptr},
                                        {"scheduledStart", 1700000000.0},
                                        {"seriesId", nullptr},
                                        {"source", "google"}}));
  EXPECT_EQ(document["chapters"], Json::parse(R"([{"timestamp":"00:00","title":"Opening"}])"));
  EXPECT_EQ(document["actionPoints"], Json::parse(R"([
    {"assignee":"Bo","description":"Send notes","status":"open"},
    {"assignee":"Carol","description":"Book room","status":"open"},
    {"assignee":null,"description":"Think","status":"open"}])"));
  EXPECT_EQ(document["transcript"], Json::parse(R"([
    {"endTime":1.5,"source":"microphone","speaker":"Ana","startTime":0.0,"text":"Hello"},
    {"endTime":3.0,"source":"microphone","speaker":null,"startTime":2.0,"text":"Hi"}])"));
}

// A key depends on two things, the chosen sections and the data behind them. Each case changes one
// sample meeting and lists the exact keys left over.
TEST(WebhookPayload, SectionsAndDataDecideWhichKeysAppear) {
  struct Case {
    const char* name;
    std::function<void(DocumentSource&)> change;
    JsonPayloadSections sections;
    std::vector<std::string> keys;
  };
  // What a finished meeting yields with no section chosen. There is no "calendar" because the
  // sample has no calendar link.
  const std::vector<std::string> always_finished = {"durationSeconds", "endedAt",   "id",
                                                    "participants",    "startedAt", "title"};
  // Two rules are easy to miss here. Timestamps chosen without a transcript add no key of their
  // own. A duration needs an end later than the start, so both a missing end and one equal to the
  // start drop "durationSeconds" while "endedAt" stays.
  const std::vector<Case> cases = {
      {"all sections off", [](DocumentSource&) {}, kNoSections, always_finished},
      {"timestamps without transcript", [](DocumentSource&) {},
       JsonPayloadSections{.transcript = false, .timestamps = true}, always_finished},
      {"defaults: transcript with times",
       [](DocumentSource&) {},
       JsonPayloadSections{},
       {"durationSeconds", "endedAt", "id", "participants", "startedAt", "title", "transcript"}},
      {"an open meeting has no duration",
       [](DocumentSource& s) { s.meeting.ended_at.reset(); },
       kNoSections,
       {"endedAt", "id", "participants", "startedAt", "title"}},
      {"an end equal to the start has no duration",
       [](DocumentSource& s) { s.meeting.ended_at = s.meeting.started_at; },
       kNoSections,
       {"endedAt", "id", "participants", "startedAt", "title"}},
      {"blank notes, a summary of reasoning only, no data",
       [](DocumentSource& s) {
         // Whitespace alone counts as no notes, so the key is left out instead of being sent as an
         // empty string.
         s.meeting.human_notes = " \n\t\n";
         // Once the reasoning is removed nothing remains, and the summary key must go with it.
         s.summary->content = "<think>only thinking</think>\n";
         // An empty list and, on the next line, an absent one must have the same effect: no key.
         s.action_points->clear();
         s.chapters.reset();
         s.tags.clear();
         s.segments.clear();
       },
       kAllSections, always_finished},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built afresh on each pass, so one case's change cannot leak into the next.
    auto source = full_meeting();
    c.change(source);
    const Json document =
        parsed(build_webhook_payload(source, c.sections, JsonDateFormat::Localized));
    EXPECT_EQ(keys(document), c.keys);
    // A meeting still open keeps the "endedAt" key with a null value, so a receiver can tell it
    // from a finished one without testing for the key.
    if (!source.meeting.ended_at) {
      EXPECT_TRUE(document["endedAt"].is_null());
    }
  }
}

// Dropping timestamps removes "startTime" and "endTime" from the segment objects but leaves the
// source, speaker and text.
TEST(WebhookPayload, TranscriptWithoutTimestampsHasNoTimes) {
  const Json document = parsed(build_webhook_payload(
      full_meeting(), JsonPayloadSections{.transcript = true, .timestamps = false},
      JsonDateFormat::Localized));
  EXPECT_EQ(keys(document["transcript"][0]),
            (std::vector<std::string>{"source", "speaker", "text"}));
}

TEST(WebhookPayload, ALaterParticipantWithTheSameIdNamesTheSpeaker) {
  auto source = full_meeting();
  // Appended after the first "s-ana", so the same id now has two labels, "Ana" and then "Ana B.";
  // the later one must win.
  source.participants.push_back(participant("s-ana", "Ana B."));
  const Json document =
      parsed(build_webhook_payload(source, JsonPayloadSections{}, JsonDateFormat::Localized));
  EXPECT_EQ(document["transcript"][0]["speaker"], "Ana B.");
}

// Localized writes the raw number; Iso8601 writes local time with the zone's offset and whole
// seconds. 1700000000 is 22:13:20 UTC, so Berlin at +01:00 shows 23:13:20 and St John's at -03:30
// shows 18:43:20. The fraction is cut, not rounded: .9 still gives second 20. A start that is not
// a number, or is too large for a date, becomes the epoch in Iso8601, while as a number NaN
// becomes null, since JSON has no NaN.
TEST(WebhookPayload, TimesAsNumbersOrLocalRfc3339) {
  struct Case {
    const char* zone;
    double started_at;
    JsonDateFormat format;
    std::string expected; // the startedAt value as written
  };
  for (const Case& c : std::vector<Case>{
           {"UTC", 1700000000.5, JsonDateFormat::Localized, "1700000000.5"},
           {"UTC", 1700000000.0, JsonDateFormat::Localized, "1700000000.0"},
           {"Europe/Berlin", 1700000000.5, JsonDateFormat::Iso8601,
            "\"2023-11-14T23:13:20+01:00\""},
           {"UTC", 1700000000.9, JsonDateFormat::Iso8601, "\"2023-11-14T22:13:20+00:00\""},
           {"America/St_Johns", 1700000000.0, JsonDateFormat::Iso8601,
            "\"2023-11-14T18:43:20-03:30\""},
           {"UTC", std::nan(""), JsonDateFormat::Iso8601, "\"1970-01-01T00:00:00+00:00\""},
           {"UTC", 1e300, JsonDateFormat::Iso8601, "\"1970-01-01T00:00:00+00:00\""},
           {"UTC", std::nan(""), JsonDateFormat::Localized, "null"},
       }) {
    SCOPED_TRACE(c.expected);
    // Must come before the payload is built, because the expected offsets are those of the case's
    // zone and not of the machine running the test.
    testing::PinnedZone zone(c.zone);
    auto source = full_meeting();
    source.meeting.started_at = c.started_at;
    // With no end there is no duration either, so the start is the one time in the document that
    // varies.
    source.meeting.ended_at.reset();
    const std::string text = build_webhook_payload(source, kNoSections, c.format);
    // The trailing comma and newline pin the whole value, so a number with further digits would
    // not match. The comma can be relied on because "title" follows "startedAt".
    EXPECT_NE(text.find("\"startedAt\": " + c.expected + ",\n"), std::string::npos) << text;
  }
}

// Pins the exact layout: two spaces of indent, "[]" kept on its key's line, 5.0 written with its
// fraction, null for a missing end and title, and no newline after the last brace.
TEST(WebhookPayload, IndentedTextWithAnEmptyListOnItsLine) {
  DocumentSource source;
  source.meeting.id = "m";
  source.meeting.started_at = 5.0;
  EXPECT_EQ(build_webhook_payload(source, kNoSections, JsonDateFormat::Localized),
            "{\n"
            "  \"endedAt\": null,\n"
            "  \"id\": \"m\",\n"
            "  \"participants\": [],\n"
            "  \"startedAt\": 5.0,\n"
            "  \"title\": null\n"
            "}");
}

// Python reads the text back with its keys in the order written, which must
// be sorted, and writes the same text again.
TEST(WebhookPayload, PythonReadsTheSameOrderAndWritesTheSameText) {
  ::vorma::testing::TempFolder dir("vorma-payload");
  auto source = full_meeting();
  // Accented letters, a symbol outside Latin-1 and quotes: the first two must be written as plain
  // UTF-8 and the quotes escaped, or Python's ensure_ascii=False output would differ.
  source.meeting.title = "Café ☕ \"quoted\"";
  const std::string text = build_webhook_payload(source, kAllSections, JsonDateFormat::Iso8601);
  ::vorma::testing::write_file(dir.path() / "payload.json", text);
  // Python dictionaries keep the order in which keys were read, so comparing list(v) with
  // sorted(v) tests the written order at every depth. Dumping with the same indent then has to
  // reproduce the text character for character.
  const std::string script = "import json,sys\n"
                             "text=open(sys.argv[1],encoding='utf-8').read()\n"
                             "data=json.loads(text)\n"
                             "def walk(v):\n"
                             "  if isinstance(v,dict):\n"
                             "    assert list(v)==sorted(v),list(v)\n"
                             "    [walk(x) for x in v.values()]\n"
                             "  elif isinstance(v,list): [walk(x) for x in v]\n"
                             "walk(data)\n"
                             "assert json.dumps(data,indent=2,ensure_ascii=False)==text\n"
                             "print('ok')\n";
  ::vorma::testing::write_file(dir.path() / "check.py", script);
  // Standard error is merged into the pipe so that a failed Python assertion appears in the test's
  // message.
  const std::string command = "/usr/bin/python3 " + (dir.path() / "check.py").string() + " " +
                              (dir.path() / "payload.json").string() + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  // Longer lines arrive in pieces of up to 511 characters, which the appending joins again.
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
    output += buffer;
  // Zero means the script ran to its end and exited normally; the "ok" below confirms that it
  // reached its last line.
  EXPECT_EQ(::pclose(pipe), 0) << output;
  EXPECT_EQ(output, "ok\n");
}

} // namespace
} // namespace vorma::app::exports
