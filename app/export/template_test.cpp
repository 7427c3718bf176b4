/*
 * Checks the export templates from single tokens up to whole documents. The first tests give
 * render_template hand-made values and compare each token, block and front matter fence with the
 * exact text expected. Tests of the quoting, wikilink, action point and transcript helpers follow.
 * The last part builds a DocumentSource with full_source, turns it into variables or a finished
 * document, and compares that with literal text or with what a real YAML parser reads back. Dates
 * depend on the process's local time zone, so tests that check them pin the zone before they
 * compute anything.
 */
#include "app/export/template.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/export/testing/pinned_zone.h"
#include "app/settings/document_templates.h"
#include "vorma-core/json.h"
#include "vorma-core/testing/prerequisite.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::exports {
namespace {

using testing::kMay3At1030Berlin;
using testing::kMay3At1030Utc;
using testing::PinnedZone;
using Kind = TemplateValue::Kind;

// Kept as a std::string so that the expected texts can be joined with + from plain literals on
// both sides of it.
const std::string kEm = "\u2014";

// The four helpers below fill the fields in the order kind, text, items. A list carries only items
// and the other kinds only text, so a test that reads the wrong field sees an empty value.
TemplateValue text(std::string t) { return {Kind::Text, std::move(t), {}}; }
TemplateValue list(std::vector<std::string> items) { return {Kind::List, {}, std::move(items)}; }
TemplateValue block(std::string t) { return {Kind::Block, std::move(t), {}}; }
TemplateValue plain(std::string t) { return {Kind::Plain, std::move(t), {}}; }

// Looks a built-in template up by its id and returns a copy of its body.
std::string body_of(std::string_view id) {
  for (const auto& t : settings::builtin_document_templates())
    if (t.id == id) return t.body;
  // An unknown id gives an empty body rather than a failure, so a mistyped id shows up only in the
  // comparison that uses the result.
  return {};
}

// A small set of values of every kind.
ExportTemplateVars sample_vars() {
  // Some values are chosen for one case: "plan/ning" has a slash that a wikilink must lose,
  // summary is present by name but empty, and transcript is empty while transcriptTimestamped is
  // filled, which tells the two apart in the `{#if transcript}` case.
  return {
      {"title", text("Say \"hi\"\tnow")},
      {"dateIso", text("2026-05-03T10:30:00+02:00")},
      {"year", plain("2026")},
      {"participants", list({"Ana", "Ben"})},
      {"participantPairs", list({"Ana <ana@example.com>", "Ben"})},
      {"tags", list({"product", "plan/ning"})},
      {"notes", block("Line one\nLine two")},
      {"summary", block("")},
      {"transcript", block("")},
      {"transcriptTimestamped", block("**Ana [00:02]:** Hi")},
  };
}

// Tokens as YAML front matter takes them: nothing escaped for Markdown.
TEST(RenderTemplate, WritesTokensByKindAndModifier) {
  // Quoting is tested here on its own, since the fences around each token keep Markdown escaping
  // out of the result.
  const auto vars = sample_vars();
  struct Case {
    const char* token;
    std::string written;
  };
  // A text or list without a modifier is written as a quoted scalar, and `:raw` drops the quotes.
  // A modifier that does not fit the kind, such as `{title:list}`, leaves the whole token as
  // typed, and so do unknown names, other letter case and inner spaces. In `{{title:raw}}` the
  // first brace is ordinary text and the inner token is still replaced, which is why one brace
  // remains on each side.
  const Case cases[] = {
      {"{title}", R"("Say \"hi\"\tnow")"},
      {"{title:raw}", "Say \"hi\"\tnow"},
      {"{title:list}", "{title:list}"},
      {"{participants}", R"("Ana, Ben")"},
      {"{participants:raw}", "Ana, Ben"},
      {"{participants:list}", R"(["Ana", "Ben"])"},
      {"{participants:emails}", R"(["Ana <ana@example.com>", "Ben"])"},
      {"{tags:emails}", "{tags:emails}"},
      {"{tags:wikilinks}", R"(["[[product]]", "[[planning]]"])"},
      {"{tags:other}", "{tags:other}"},
      {"{notes}", "Line one\nLine two"},
      {"{notes:raw}", "{notes:raw}"},
      {"{year}", "2026"},
      {"{year:raw}", "2026"},
      {"{year:list}", "{year:list}"},
      {"{date:iso}", R"("2026-05-03T10:30:00+02:00")"},
      {"{date:iso:raw}", "2026-05-03T10:30:00+02:00"},
      {"{date:isox}", "{date:isox}"},
      {"{date:iso:list}", "{date:iso:list}"},
      {"{transcript:timestamps}", "**Ana [00:02]:** Hi"},
      {"{ title}", "{ title}"},
      {"{Title}", "{Title}"},
      {"{unknown}", "{unknown}"},
      {"{{title:raw}}", "{Say \"hi\"\tnow}"},
      {"a { b {year} c } d", "a { b 2026 c } d"},
      {"{year", "{year"},
      {"}", "}"},
  };
  // Each token becomes the only line between two fences. The expected text has one line feed more
  // than the input, because a rendered document ends with one.
  for (const auto& c : cases)
    EXPECT_EQ(render_template(std::string("---\n") + c.token + "\n---", vars),
              "---\n" + c.written + "\n---\n")
        << c.token;
}

// In the Markdown body plain values are escaped, whatever the modifier, so
// that a reader shows their text; Markdown values and digits are written as
// they are.
TEST(RenderTemplate, BodyTokensOfPlainValuesAreEscapedForMarkdown) {
  // Only three values are replaced. The `:emails` case reads participantPairs, which still holds
  // Ana and Ben, so it does not show the new participants.
  ExportTemplateVars vars = sample_vars();
  vars["title"] = text("Budget & <risks> *Q3*");
  vars["participants"] = list({"[x](javascript:alert(1))", "_Ben_"});
  vars["notes"] = block("**Bold** & <u>kept</u>");
  struct Case {
    const char* token;
    std::string written;
  };
  // Escaping comes on top of quoting: the quotes of `{title}` stay bare while `&`, `<`, `>` and
  // `*` inside them get a backslash. Wikilink brackets are meant as markup and stay unescaped,
  // unlike the brackets of `:list`. The `:list` case uses the raw string delimiter x because its
  // text contains `)"`, which would end an ordinary raw string early.
  const Case cases[] = {
      {"# {title:raw}", R"(# Budget \& \<risks\> \*Q3\*)"},
      {"{title}", R"("Budget \& \<risks\> \*Q3\*")"},
      {"{participants:raw}", R"(\[x\](javascript:alert(1)), \_Ben\_)"},
      {"{participants:list}", R"x(\["\[x\](javascript:alert(1))", "\_Ben\_"\])x"},
      // The address itself is an autolink, inside the escaped brackets.
      {"{participants:emails}", R"(\["Ana \<<ana@example.com>\>", "Ben"\])"},
      {"{date:iso:raw}", R"(2026-05-03T10:30:00+02:00)"},
      {"{tags:wikilinks}", R"(["[[product]]", "[[planning]]"])"},
      {"{notes}", "**Bold** & <u>kept</u>"},
      {"{transcript:timestamps}", "**Ana [00:02]:** Hi"},
      {"{year}-{year:raw}", "2026-2026"},
  };
  // No fence here, so the token stands in the Markdown body from the first character on.
  for (const auto& c : cases)
    EXPECT_EQ(render_template(c.token, vars), c.written + "\n") << c.token;
}

// The title `<b>` shows which side of the boundary a token was on: it stays `<b>` inside front
// matter and becomes `\<b\>` in the body.
TEST(RenderTemplate, OnlyAClosedLeadingBlockIsFrontMatter) {
  ExportTemplateVars vars = sample_vars();
  vars["title"] = text("<b>");
  struct Case {
    const char* body;
    const char* rendered;
  };
  // The closing fence may have trailing spaces, as in the second case, but the opening one must be
  // exactly at the start of the text. The last case fixes the order of work: blocks are removed
  // first and front matter is looked for afterwards, so a dropped block above the fence does not
  // hide it.
  const Case cases[] = {
      {"---\ntitle: {title:raw}\n---\n# {title:raw}", "---\ntitle: <b>\n---\n# \\<b\\>\n"},
      {"---\ntitle: {title:raw}\n---  \n{title:raw}", "---\ntitle: <b>\n---  \n\\<b\\>\n"},
      // Never closed: all of it is Markdown to a reader.
      {"---\ntitle: {title:raw}", "---\ntitle: \\<b\\>\n"},
      // Not at the very start: a rule and a setext underline, not front matter.
      {"\n---\n{title:raw}\n---", "\n---\n\\<b\\>\n---\n"},
      {" ---\n{title:raw}\n---", " ---\n\\<b\\>\n---\n"},
      // A block that leaves nothing before it still opens at the start.
      {"{#if summary}\nS\n{/if}\n---\n{title:raw}\n---", "---\n<b>\n---\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(render_template(c.body, vars), c.rendered) << c.body;
}

// The directive lines vanish together with their line ends, so a kept block leaves no blank lines
// around its content and a dropped one leaves none in its place.
TEST(RenderTemplate, KeepsBlocksOfPresentValuesOnly) {
  const auto vars = sample_vars();
  struct Case {
    const char* body;
    const char* rendered;
  };
  // Directives may be indented, padded with spaces or followed by a carriage return. A block
  // nested in a dropped one is dropped too, even if its own value is present. An unclosed block
  // runs to the end of the text: kept if its value is present, otherwise everything after it is
  // lost. Trailing blank lines shrink to a single line feed, and an empty result is still one line
  // feed, but carriage returns at line ends are kept.
  const Case cases[] = {
      {"a\n{#if notes}\nN\n{/if}\nb", "a\nN\nb\n"},
      {"a\n{#if summary}\nS\n{/if}\nb", "a\nb\n"},
      {"  {#if  notes }  \nN\n\t{/if}\r", "N\n"},
      {"{#if notes}\n{#if summary}\nS\n{/if}\nN\n{/if}", "N\n"},
      {"{#if summary}\n{#if notes}\nN\n{/if}\nX\n{/if}\nend", "end\n"},
      // An unknown name is no directive; its closing line then closes nothing.
      {"{#if nope}\nx\n{/if}", "{#if nope}\nx\n{/if}\n"},
      {"{/if}\ntext", "{/if}\ntext\n"},
      {"{#if summary}\nnever closed\n", "\n"},
      {"{#if notes}\nopen to the end", "open to the end\n"},
      {"{#if}\n{#if }", "{#if}\n{#if }\n"},
      // `transcript` opens on either transcript.
      {"{#if transcript}\nT\n{/if}", "T\n"},
      {"{#if transcriptTimestamped}\nT\n{/if}", "T\n"},
      {"text\n\n  \n\t\n", "text\n"},
      {"", "\n"},
      {"\n\n", "\n"},
      {"keep\r\nlines\r", "keep\r\nlines\r\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(render_template(c.body, vars), c.rendered) << c.body;
}

TEST(RenderTemplate, TheTimestampedTokenWithoutModifierIsABlock) {
  // Being a block, the value goes out unescaped, so its asterisks still make bold text.
  auto vars = sample_vars();
  EXPECT_EQ(render_template("{transcriptTimestamped}", vars), "**Ana [00:02]:** Hi\n");
}

TEST(QuoteValue, EscapesForYaml) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain: text", R"("plain: text")"},
      {"a\tb\nc\rd", R"("a\tb\nc\rd")"},
      {"\"\\", R"("\"\\")"},
      {std::string("\x1f\x01", 2), R"("\x1F\x01")"},
      {std::string("nul\0", 4), R"("nul\x00")"},
      {"Ärger über 日本", "\"Ärger über 日本\""},
      // Not printable or line breaks to YAML: escaped so the scalar reads back.
      {"del\x7f", R"("del\x7F")"},
      {"c1\xc2\x85\xc2\x9f", R"("c1\x85\x9F")"},
      {"ls\u2028ps\u2029", R"("ls\u2028ps\u2029")"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(quote_value(c.in), c.out) << c.in;
  // An empty list must still be a YAML sequence; writing nothing would read back as null.
  EXPECT_EQ(quote_list({}), "[]");
  EXPECT_EQ(quote_list({"a", "b\"c"}), R"(["a", "b\"c"])");
}

TEST(Wikilink, RemovesForbiddenCharactersAndCollapsesSpace) {
  // Brackets, colon, hash, slash and bar are removed without a space in their place, so `a|b`
  // becomes `ab`. Removing the slash from `1 / a` leaves two spaces, which then collapse into one.
  EXPECT_EQ(wikilink("  Q3 [plan]: #1 / a|b  "), "[[Q3 plan 1 ab]]");
  // The no-break space and the em space count as white space too, not just the ASCII ones.
  EXPECT_EQ(wikilink("a\u00a0\u2003b"), "[[a b]]");
  // A name with nothing left has no link at all instead of an empty `[[]]`. The list version below
  // leaves such entries out, so its result can be shorter than its input.
  EXPECT_EQ(wikilink("[]#^|*\"\\/<>:?"), std::nullopt);
  EXPECT_EQ(wikilink("   "), std::nullopt);
  EXPECT_EQ(wikilink_list({"x", "??", "y z"}), (std::vector<std::string>{"[[x]]", "[[y z]]"}));
}

TEST(ActionPointLine, WritesTheTaskLine) {
  // Maps speaker ids to the names shown. Only s1 is known, so the id "unknown" tests a failed
  // lookup.
  const std::map<std::string, std::string> labels = {{"s1", "Ops lead"}};
  struct Case {
    const char* status;
    std::optional<std::string> speaker;
    std::optional<std::string> raw;
    std::string line;
  };
  // The label of a known speaker wins over the raw name, and the raw name is used when there is no
  // id or the id is not in the map. It is trimmed first, and a blank one counts as no assignee, so
  // no dash is written. Only "done" ticks and strikes the line; "archived" is written like an open
  // point.
  const Case cases[] = {
      {"suggested", "s1", std::nullopt,
       "- [ ] (suggested) Draft the migration " + kEm + " Ops lead"},
      {"open", std::nullopt, "  Sam  ", "- [ ] Draft the migration " + kEm + " Sam"},
      {"open", "unknown", "Sam", "- [ ] Draft the migration " + kEm + " Sam"},
      {"open", "s1", "Sam", "- [ ] Draft the migration " + kEm + " Ops lead"},
      {"done", std::nullopt, std::nullopt, "- [x] ~~Draft the migration~~"},
      {"done", std::nullopt, "   ", "- [x] ~~Draft the migration~~"},
      {"archived", std::nullopt, std::nullopt, "- [ ] Draft the migration"},
  };
  for (const auto& c : cases) {
    content::ActionPoint point;
    point.description = "Draft the migration";
    point.status = c.status;
    point.assignee_speaker_id = c.speaker;
    point.assignee_name_raw = c.raw;
    EXPECT_EQ(action_point_line(point, labels), c.line) << c.status;
  }
}

TEST(ExportParagraphs, DropsTheHeaderAndDoublesLineFeeds) {
  // A missing transcript and one of white space only both give an empty text, so a section that
  // depends on it is left out.
  EXPECT_EQ(export_paragraphs(std::nullopt), "");
  EXPECT_EQ(export_paragraphs("  \n "), "");
  // The header is everything up to the first blank line, here "Title" and "Date". Each remaining
  // line feed is doubled so that every speaker's line becomes a Markdown paragraph, and the final
  // line feed is trimmed.
  EXPECT_EQ(export_paragraphs("Title\nDate\n\n**A:** one\n**B:** two\n"),
            "**A:** one\n\n**B:** two");
  // Without a blank line there is no header to drop, so the first line is kept.
  EXPECT_EQ(export_paragraphs("no header\nsecond"), "no header\n\nsecond");
  // CR and CRLF end a line too.
  EXPECT_EQ(export_paragraphs("Title\n\n**A:** one\r\n**B:** two\rthree"),
            "**A:** one\n\n**B:** two\n\nthree");
}

TEST(DefaultTemplateBody, IsTheBuiltInDefault) {
  EXPECT_EQ(default_template_body(), body_of("builtin-default"));
  // The body has no line feed at its end; rendering adds the one that a finished document has.
  EXPECT_FALSE(default_template_body().ends_with('\n'));
}

// A meeting with every optional part filled.
DocumentSource full_source() {
  // The values carry small defects on purpose, so that the tests see them cleaned up: spaces
  // around the notes, a think block in the summary, and header lines on top of both transcripts.
  DocumentSource source;
  source.meeting.id = "m1";
  source.meeting.title = "Weekly sync";
  source.meeting.started_at = kMay3At1030Berlin;
  // 45 minutes are 2700 seconds, which the duration shows as "45m".
  source.meeting.ended_at = kMay3At1030Berlin + 45 * 60;
  source.meeting.human_notes = "  Bring numbers.\n";
  // The third speaker has no name, while the list of names below holds just the two named ones.
  source.participants = {{"s1", "Ana", {}, 1}, {"s2", "Ben", {}, 2}, {"s3", std::nullopt, {}, 3}};
  source.participant_names = {"Ana", "Ben"};
  source.participant_emails = {"ana@example.com", std::nullopt};
  calendar::MeetingLinkState link;
  // The binding has to exist before its event id can be set through it.
  link.binding = calendar::CalendarBinding{};
  link.binding->calendar_event_id = "ev-9";
  source.link_state = link;
  content::Summary summary;
  summary.content = "<think>hmm</think>\n  Agreed to ship.  ";
  source.summary = summary;
  content::ActionPoint point;
  point.description = "Write it up";
  point.status = "open";
  // Refers to the participant with this id, so the rendered line ends in "Ben" and not in "s2".
  point.assignee_speaker_id = "s2";
  source.action_points = std::vector{point};
  source.chapters = std::vector<content::ChapterRecord>{{"00:00", "Intro"}, {"04:12", "Plan"}};
  content::Tag tag;
  tag.name = "product";
  source.tags = {tag};
  source.transcript = "Weekly sync\n3 May 2026\n\n**Ana:** Hi\n**Ben:** Hello";
  source.transcript_timestamped = "Weekly sync\n3 May 2026\n\n**Ana [00:02]:** Hi";
  return source;
}

TEST(TemplateVars, FillsAllTwentyTwoNames) {
  // Must come before the variables are computed, as the date and time texts are made in the local
  // zone at that moment.
  PinnedZone zone("Europe/Berlin");
  const auto vars = template_vars(full_source());
  EXPECT_EQ(vars.size(), 22u);
  // Both lambdas use at(), which throws on a missing name, so a variable that is no longer filled
  // fails the test instead of reading as empty.
  auto t = [&](const char* name) { return vars.at(name).text; };
  auto items = [&](const char* name) { return vars.at(name).items; };
  EXPECT_EQ(t("title"), "Weekly sync");
  EXPECT_EQ(t("id"), "m1");
  EXPECT_EQ(t("date"), "Sunday, May 3, 2026");
  EXPECT_EQ(t("dateIso"), "2026-05-03T10:30:00+02:00");
  // Joined into one string, the six values also prove their padding: "10-30", "2026", "05", "03",
  // "10" and "30". The time has a hyphen where a clock would have a colon.
  EXPECT_EQ(t("time") + t("year") + t("month") + t("day") + t("hour") + t("minute"),
            "10-30202605031030");
  EXPECT_EQ(t("duration"), "45m");
  EXPECT_EQ(items("participants"), (std::vector<std::string>{"Ana", "Ben"}));
  EXPECT_EQ(items("participantPairs"), (std::vector<std::string>{"Ana <ana@example.com>", "Ben"}));
  EXPECT_EQ(items("emails"), (std::vector<std::string>{"ana@example.com"}));
  EXPECT_EQ(items("tags"), (std::vector<std::string>{"product"}));
  EXPECT_EQ(t("calendarEventId"), "ev-9");
  EXPECT_EQ(t("notes"), "Bring numbers.");
  EXPECT_EQ(t("summary"), "Agreed to ship.");
  EXPECT_EQ(t("actionPoints"), "- [ ] Write it up " + kEm + " Ben");
  EXPECT_EQ(t("chapters"), "- 00:00 " + kEm + " Intro\n- 04:12 " + kEm + " Plan");
  EXPECT_EQ(t("transcript"), "**Ana:** Hi\n\n**Ben:** Hello");
  EXPECT_EQ(t("transcriptTimestamped"), "**Ana [00:02]:** Hi");
  EXPECT_EQ(vars.at("time").kind, Kind::Plain);
  EXPECT_EQ(vars.at("notes").kind, Kind::Block);
  EXPECT_EQ(vars.at("title").kind, Kind::Text);
}

TEST(TemplateVars, AnEmptyMeetingStillHasEveryName) {
  PinnedZone zone("UTC");
  DocumentSource source;
  source.meeting.id = "m2";
  source.meeting.started_at = kMay3At1030Utc;
  const auto vars = template_vars(source);
  EXPECT_EQ(vars.size(), 22u);
  // A meeting without a title gets its date as the title, so a heading made from it is never
  // blank.
  EXPECT_EQ(vars.at("title").text, "Sunday, May 3, 2026");
  // UTC is written as a numeric offset, not as "Z".
  EXPECT_EQ(vars.at("dateIso").text, "2026-05-03T10:30:00+00:00");
  // The names are there but hold nothing. A block for an absent value can then be dropped, whereas
  // a missing name would leave its directive in the text.
  for (const char* name : {"duration", "participants", "emails", "tags", "calendarEventId", "notes",
                           "summary", "actionPoints", "chapters", "transcript"})
    EXPECT_FALSE(vars.at(name).present()) << name;
}

TEST(TemplateVars, NegativeOffsetsAndDurations) {
  PinnedZone zone("America/New_York");
  DocumentSource source;
  source.meeting.started_at = kMay3At1030Utc; // 06:30 EDT
  struct Case {
    std::optional<double> length;
    const char* duration;
  };
  // No end, a zero length and a negative one all give an empty text. Fractions are cut off, not
  // rounded, so 59.9 gives "59s". From one hour on, seconds are dropped and minutes are written
  // even when zero. Hours do not turn into days: 90061 seconds are 25 hours, 1 minute and 1
  // second, shown as "25h 1m".
  const Case cases[] = {{std::nullopt, ""}, {0.0, ""},          {-5.0, ""},      {0.4, "0s"},
                        {59.9, "59s"},      {60.0, "1m"},       {2700.0, "45m"}, {3600.0, "1h 0m"},
                        {3900.0, "1h 5m"},  {90061.0, "25h 1m"}};
  for (const auto& c : cases) {
    source.meeting.ended_at =
        c.length ? std::optional(source.meeting.started_at + *c.length) : std::nullopt;
    const auto vars = template_vars(source);
    // The case without a length is printed as -1 when it fails.
    EXPECT_EQ(vars.at("duration").text, c.duration) << c.length.value_or(-1);
    EXPECT_EQ(vars.at("dateIso").text, "2026-05-03T06:30:00-04:00");
  }
}

TEST(TemplateValues, RendersTheDefaultBody) {
  PinnedZone zone("Europe/Berlin");
  // Written out in full so that a change to spacing between sections is noticed too. The summary
  // follows the notes without a heading of its own, and the transcript is the timestamped one
  // although the source has both.
  const std::string expected = "# Weekly sync\n"
                               "\n"
                               "**Date:** Sunday, May 3, 2026\n"
                               "\n"
                               "**Duration:** 45m\n"
                               "\n"
                               "**Participants:** Ana, Ben\n"
                               "\n"
                               "**Tags:** product\n"
                               "\n"
                               "## Notes\n"
                               "Bring numbers.\n"
                               "\n"
                               "Agreed to ship.\n"
                               "\n"
                               "## Action points\n"
                               "- [ ] Write it up " +
                               kEm +
                               " Ben\n"
                               "\n"
                               "## Chapters\n"
                               "- 00:00 " +
                               kEm +
                               " Intro\n"
                               "- 04:12 " +
                               kEm +
                               " Plan\n"
                               "\n"
                               "## Transcript\n"
                               "\n"
                               "**Ana [00:02]:** Hi\n";
  EXPECT_EQ(template_values(default_template_body(), full_source()), expected);
}

// Titles come from calendar invitations anyone can send, and names and lines
// from what was said: in the body each shows as its text.
TEST(TemplateValues, PlainTextOfTheMeetingIsEscapedInTheBody) {
  PinnedZone zone("Europe/Berlin");
  DocumentSource source = full_source();
  source.meeting.title = "Budget & <risks>";
  source.meeting.human_notes = "**Bring** <u>numbers</u>";
  // The name has to be set in both lists: this one resolves the speaker id of the action point,
  // and participant_names feeds the participants line.
  source.participants = {{"s1", "<img src=x onerror=alert(1)>", {}, 1}};
  source.participant_names = {"<img src=x onerror=alert(1)>"};
  source.participant_emails = {std::nullopt};
  content::ActionPoint open_point;
  open_point.description = "*Q3* _roadmap_";
  open_point.status = "open";
  open_point.assignee_speaker_id = "s1";
  content::ActionPoint done_point;
  // Digits followed by a dot would start a numbered list, so the expected text has `1\.` here.
  done_point.description = "1. not a list";
  done_point.status = "done";
  done_point.assignee_name_raw = " [x](javascript:alert(1)) ";
  source.action_points = std::vector{open_point, done_point};
  source.chapters = std::vector<content::ChapterRecord>{{"00:00", "<!-- hidden -->"}};
  // With no tags the whole "Tags" line disappears from the expected text.
  source.tags = {};
  source.summary->content = "- one\n- two";
  // Already escaped on input. Escaping it again would put visible backslashes in the document.
  source.transcript_timestamped = "Header\n\n**Ana \\<b\\> [00:02]:** Hi";

  // Notes and summary are Markdown and keep their tags and list marks, while the title, names,
  // descriptions and chapter titles are plain text and get backslashes. The code escapes these
  // before it adds its own marks, so the task box, the strike-through and the dashes remain
  // active.
  const std::string expected = "# Budget \\& \\<risks\\>\n"
                               "\n"
                               "**Date:** Sunday, May 3, 2026\n"
                               "\n"
                               "**Duration:** 45m\n"
                               "\n"
                               "**Participants:** \\<img src=x onerror=alert(1)\\>\n"
                               "\n"
                               "## Notes\n"
                               "**Bring** <u>numbers</u>\n"
                               "\n"
                               "- one\n"
                               "- two\n"
                               "\n"
                               "## Action points\n"
                               "- [ ] \\*Q3\\* \\_roadmap\\_ " +
                               kEm +
                               " \\<img src=x onerror=alert(1)\\>\n"
                               "- [x] ~~1\\. not a list~~ " +
                               kEm +
                               " \\[x\\](javascript:alert(1))\n"
                               "\n"
                               "## Chapters\n"
                               "- 00:00 " +
                               kEm +
                               " \\<!-- hidden --\\>\n"
                               "\n"
                               "## Transcript\n"
                               "\n"
                               // Escaped by the transcript formatter, kept as it comes.
                               "**Ana \\<b\\> [00:02]:** Hi\n";
  EXPECT_EQ(template_values(default_template_body(), source), expected);
  // The copy of a meeting's action points keeps its texts as they are.
  EXPECT_EQ(action_point_line(open_point, {}), "- [ ] *Q3* _roadmap_");
}

TEST(TemplateValues, AbsentSectionsLeaveNoTrace) {
  PinnedZone zone("UTC");
  DocumentSource source;
  source.meeting.title = "Short";
  source.meeting.started_at = kMay3At1030Utc;
  // With start and end equal the length is zero, which counts as no duration, so that line is
  // missing below.
  source.meeting.ended_at = kMay3At1030Utc; // equal: no duration
  EXPECT_EQ(template_values(default_template_body(), source),
            "# Short\n\n**Date:** Sunday, May 3, 2026\n");
}

// Runs python3-yaml over the front matter in `path`; its JSON text, or
// nothing when the module is missing.
std::optional<std::string> yaml_front_matter_as_json(const std::filesystem::path& path) {
  // Splitting at the fence lines gives an empty piece first, so piece 1 is the front matter. Error
  // output is joined to normal output, so if Python fails its message comes back as the text and
  // appears in the failed assertion of the caller.
  const std::string command = "/usr/bin/python3 -c 'import sys,json,yaml\n"
                              "text=open(sys.argv[1],encoding=\"utf-8\").read()\n"
                              "front=text.split(\"---\\n\")[1]\n"
                              "print(json.dumps(yaml.safe_load(front)))' '" +
                              path.string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  // Happens only when the pipe or the process cannot be created. A script that fails still has a
  // pipe and returns its output.
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[4096];
  // fread gives 0 at the end of the output, which ends the loop. The buffer has no terminating
  // zero, so exactly n bytes are appended.
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
    out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

TEST(TemplateValues, FrontMatterOfAwkwardValuesParsesAsYaml) {
  // A non-zero status means that Python or its yaml module is absent, and the test is then
  // skipped, not failed.
  if (::system("/usr/bin/python3 -c 'import yaml' >/dev/null 2>&1") != 0)
    VORMA_SKIP_MISSING("python3-yaml is not installed");
  PinnedZone zone("UTC");
  DocumentSource source = full_source();
  // Collects what could break a YAML scalar: quotes, a colon, a hash after a space, a backslash, a
  // tab, control characters, and the line breaks U+0085 and U+2028.
  const std::string title = std::string("Q3: \"plan\"\tnow \\ \x1f done # not a comment") +
                            "\x7f \u00e9\u65e5 \xc2\x85 \u2028 - [x]: {y}";
  source.meeting.title = title;
  source.participant_names = {"O'Brien: lead", "Zoë \"Z\""};
  source.participant_emails = {std::nullopt, std::nullopt};
  content::Tag odd;
  // Unquoted inside a list, this name would split at the comma and turn into a nested structure.
  odd.name = "a, b: [c]";
  source.tags.push_back(odd);

  vorma::testing::TempFolder dir("vorma-yaml");
  const auto path = dir.path() / "note.md";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // Python opens the file. Binary mode keeps the bytes as they were rendered.
  std::ofstream(path, std::ios::binary) << template_values(body_of("builtin-frontmatter"), source);
  auto json_text = yaml_front_matter_as_json(path);
  ASSERT_TRUE(json_text);
  // With exceptions turned off, text that is not JSON gives a discarded value, and the next line
  // can then print what Python really said.
  const Json parsed = Json::parse(*json_text, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << *json_text;
  // The parsed title must equal the original byte for byte, which proves that each escape is
  // undone by a YAML reader.
  EXPECT_EQ(parsed["title"], title);
  EXPECT_EQ(parsed["date"], "Sunday, May 3, 2026");
  EXPECT_EQ(parsed["duration"], "45m");
  EXPECT_EQ(parsed["participants"], Json::array({"O'Brien: lead", "Zoë \"Z\""}));
  EXPECT_EQ(parsed["tags"], Json::array({"product", "a, b: [c]"}));
  // The body's heading below the front matter has the same title escaped.
  std::ifstream written(path, std::ios::binary);
  // The extra parentheses around the first iterator are needed; without them the line would
  // declare a function.
  const std::string document((std::istreambuf_iterator<char>(written)),
                             std::istreambuf_iterator<char>());
  // The leading line feed and hash make sure the match is the heading and not the front matter.
  // The backslash and the hash are escaped there, and the quotes, tab and control character are
  // not.
  EXPECT_NE(document.find("\n# Q3: \"plan\"\tnow \\\\ \x1f done \\# not a comment"),
            std::string::npos);
}

TEST(PreviewTemplateVars, AreTheFixedSamples) {
  PinnedZone zone("Europe/Berlin");
  const auto vars = preview_template_vars();
  EXPECT_EQ(vars.size(), 22u);
  EXPECT_EQ(vars.at("dateIso").text, "2026-05-03T10:30:00+02:00");
  // Rendered without front matter, so the brackets around the pairs are escaped while the quotes
  // are not.
  EXPECT_EQ(render_template("{title} {time} {duration:raw} {participants:emails}", vars),
            R"("Weekly sync" 10-30 45m \["Ana \<<ana@example.com>\>", "Ben"\])"
            "\n");
  EXPECT_EQ(vars.at("actionPoints").text,
            "- [ ] Draft the migration " + kEm + " Ana\n- [x] ~~Book the review~~ " + kEm + " Ben");
  EXPECT_EQ(vars.at("chapters").text,
            "- 00:00 " + kEm + " Intro\n- 04:12 " + kEm + " Export rewrite");
  EXPECT_EQ(render_template("{tags:wikilinks}", vars), "[\"[[product]]\", \"[[planning]]\"]\n");
  // The name in bold, then a space: no colon inside the bold.
  EXPECT_EQ(vars.at("transcript").text, "**Ana** Shall we ship it?\n\n**Ben** Let us.");
  EXPECT_EQ(vars.at("transcriptTimestamped").text,
            "**Ana** [00:02] Shall we ship it?\n\n**Ben** [00:05] Let us.");
}

TEST(PreviewTemplateVars, FollowTheLocalZone) {
  PinnedZone zone("America/New_York");
  // The sample keeps the wall-clock time 10:30 in whatever zone is set; only the offset changes,
  // from +02:00 in Berlin to -04:00 here.
  EXPECT_EQ(preview_template_vars().at("dateIso").text, "2026-05-03T10:30:00-04:00");
}

} // namespace
} // namespace vorma::app::exports
