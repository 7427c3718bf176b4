#include "app/export/document.h"

#include <gtest/gtest.h>

#include "app/commands/testing/command_fixture.h"
#include "app/export/template.h"
#include "app/export/testing/pinned_zone.h"
#include "app/settings/document_templates.h"
#include "app/settings/settings.h"

namespace vorma::app::exports {
namespace {

using testing::kMay3At1030Utc;
using testing::PinnedZone;

TEST(TemplateNeeds, FollowTheTokensOfTheBody) {
  struct Case {
    std::string body;
    TemplateNeeds needs;
  };
  TemplateNeeds default_needs;
  default_needs.summary = default_needs.action_points = default_needs.chapters = true;
  default_needs.transcript_timestamped = default_needs.tags = true;
  auto only = [](bool TemplateNeeds::*flag) {
    TemplateNeeds needs;
    needs.*flag = true;
    return needs;
  };
  const Case cases[] = {
      {std::string(default_template_body()), default_needs},
      {"{summary:raw}", only(&TemplateNeeds::summary)},
      {"{#if actionPoints}", only(&TemplateNeeds::action_points)},
      {"{chapters}", only(&TemplateNeeds::chapters)},
      {"{transcript}", only(&TemplateNeeds::transcript)},
      {"{transcript:timestamps}", only(&TemplateNeeds::transcript_timestamped)},
      {"{#if transcript}", only(&TemplateNeeds::transcript_timestamped)},
      {"{transcriptTimestamped}", {}},
      {"{tags:wikilinks}", only(&TemplateNeeds::tags)},
      {"{participants:emails}", only(&TemplateNeeds::emails)},
      {"{emails:list}", only(&TemplateNeeds::emails)},
      {"{participants:list} summary tags {Summary}", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(template_needs(c.body), c.needs) << c.body;
}

settings::PostMeetingAction folder_action(std::optional<std::string> directory,
                                          std::optional<std::string> rule, bool enabled = true) {
  settings::FolderDestination folder;
  folder.directory = std::move(directory);
  folder.filename_template = std::move(rule);
  return {"f", "Folder", enabled, folder, settings::DocumentPayload{}};
}

TEST(ExportFilenameRule, IsTheFirstConfiguredFolderActionsRule) {
  auto unknown_payload = folder_action("/notes", "{title}");
  unknown_payload.payload = settings::RawJsonValue{R"({"format":"pdf"})"};
  settings::PostMeetingAction hook{"w", "Hook", true, settings::WebhookDestination{},
                                   settings::DocumentPayload{}};
  struct Case {
    std::vector<settings::PostMeetingAction> actions;
    std::string rule;
  };
  const Case cases[] = {
      {{}, "{date}-{time}-{title}"},
      {{hook}, "{date}-{time}-{title}"},
      {{folder_action(std::nullopt, "{title}")}, "{date}-{time}-{title}"},
      {{folder_action("/notes", "")}, "{date}-{time}-{title}"},
      {{folder_action("/notes", std::nullopt)}, "{date}-{time}-{title}"},
      {{unknown_payload}, "{date}-{time}-{title}"},
      {{folder_action("/notes", "{title}", /*enabled=*/false)}, "{title}"},
      {{hook, folder_action("/a", ""), folder_action("/b", "{date}"), folder_action("/c", "x")},
       "{date}"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(export_filename_rule(c.actions), c.rule);
}

TEST(ResolveAction, ResolvesTheTemplateAndTheFileNameRule) {
  settings::Settings s = settings::default_settings();
  s.document_templates = settings::builtin_document_templates();
  s.default_template_id = "builtin-transcript";

  auto chosen = folder_action("/notes", "{title}");
  chosen.payload = settings::DocumentPayload{"builtin-frontmatter"};
  auto resolved = resolve_action(s, chosen);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->id, "f");
  EXPECT_EQ(resolved->name, "Folder");
  EXPECT_EQ(resolved->destination, chosen.destination);
  EXPECT_EQ(std::get<settings::DocumentTemplate>(resolved->payload).id, "builtin-frontmatter");
  EXPECT_EQ(resolved->filename_rule, "{title}");

  auto by_default = folder_action("/notes", "");
  resolved = resolve_action(s, by_default);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(std::get<settings::DocumentTemplate>(resolved->payload).id, "builtin-transcript");
  EXPECT_EQ(resolved->filename_rule, "{date}-{time}-{title}");

  settings::JsonPayload json;
  json.sections.tags = true;
  settings::PostMeetingAction hook{"w", "Hook", true, settings::SlackDestination{}, json};
  resolved = resolve_action(s, hook);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(std::get<settings::JsonPayload>(resolved->payload), json);
  EXPECT_EQ(resolved->filename_rule, "{date}-{time}-{title}");
}

TEST(ResolveAction, NothingForKindsThisVersionDoesNotKnow) {
  const settings::Settings s = settings::default_settings();
  auto raw_destination = folder_action("/notes", "{title}");
  raw_destination.destination = settings::RawJsonValue{R"({"kind":"ftp"})"};
  auto raw_payload = folder_action("/notes", "{title}");
  raw_payload.payload = settings::RawJsonValue{R"({"format":"pdf"})"};
  EXPECT_FALSE(resolve_action(s, raw_destination));
  EXPECT_FALSE(resolve_action(s, raw_payload));
}

// A meeting with two labelled participants, one unlabelled, and every kind
// of optional data.
class MeetingDocument : public commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    commands::testing::LibraryCommandTest::SetUp();
    exec(fmt::format("INSERT INTO meeting (id, title, startedAt, endedAt, state, humanNotes, "
                     "calendarEventId, calendarSource) VALUES ('m1', 'Weekly Sync', {}, {}, "
                     "'ended', ' Notes here ', 'ev1', 'google')",
                     kMay3At1030Utc, kMay3At1030Utc + 3900));
    exec("INSERT INTO speaker (id, label, color) VALUES ('s1', 'bob', 1), ('s2', 'Ana', 2), "
         "('s3', NULL, 3);"
         "INSERT INTO meeting_participant (meetingId, speakerId, addedAt) VALUES "
         "('m1', 's1', 1), ('m1', 's2', 1), ('m1', 's3', 1);"
         "INSERT INTO speaker_email VALUES ('s2', 'new@example.com', 'user-confirmed', 9), "
         "('s2', 'old@example.com', 'user-confirmed', 2);"
         "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, "
         "createdAt) VALUES ('g1', 'm1', 's2', 'microphone', 'Hello there', 2, 4, 1), "
         "('g2', 'm1', 's1', 'system', 'Hi Ana', 65, 66, 2);"
         "INSERT INTO summary (id, meetingId, kind, content, createdAt) VALUES "
         "('n1', 'm1', 'notes', 'Old summary', 1), "
         "('n2', 'm1', 'notes', '<think>x</think> We agreed.', 2), "
         "('c1', 'm1', 'chapters', '[{\"timestamp\":\"00:00\",\"title\":\"Intro\"}]', 3);"
         "INSERT INTO action_point (id, sourceMeetingId, description, status, "
         "assigneeSpeakerId, createdAt, updatedAt) VALUES "
         "('a1', 'm1', 'Send notes', 'open', 's1', 1, 1);"
         "INSERT INTO action_point_meeting VALUES ('a1', 'm1', 1);"
         "INSERT INTO tag (id, name, hue, createdAt) VALUES ('t1', 'product', 1, 1);"
         "INSERT INTO meeting_tag (meetingId, tagId, addedAt) VALUES ('m1', 't1', 1)");
  }

  Result<ComposedDocument> compose(std::string body, FileNaming naming = FileNaming::none(),
                                   std::string id = "m1") {
    settings::DocumentTemplate tmpl{"t", "T", std::move(body)};
    return compose_meeting_document(app_, id, tmpl, naming, pool_);
  }

  PinnedZone zone_{"UTC"};
};

TEST_F(MeetingDocument, ComposesTheDefaultTemplate) {
  auto doc = compose(std::string(default_template_body()));
  ASSERT_TRUE(doc) << doc.error().message;
  const std::string em = "\u2014";
  const std::string head = "# Weekly Sync\n"
                           "\n"
                           "**Date:** Sunday, May 3, 2026\n"
                           "\n"
                           "**Duration:** 1h 5m\n"
                           "\n"
                           "**Participants:** Ana, bob\n"
                           "\n"
                           "**Tags:** product\n"
                           "\n"
                           "## Notes\n"
                           "Notes here\n"
                           "\n"
                           "We agreed.\n"
                           "\n"
                           "## Action points\n"
                           "- [ ] Send notes " +
                           em +
                           " bob\n"
                           "\n"
                           "## Chapters\n"
                           "- 00:00 " +
                           em +
                           " Intro\n"
                           "\n"
                           "## Transcript\n"
                           "\n";
  ASSERT_TRUE(doc->markdown.starts_with(head)) << doc->markdown;
  const std::string transcript = doc->markdown.substr(head.size());
  EXPECT_NE(transcript.find("Hello there"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("[01:05]"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("\n\n"), std::string::npos) << "one paragraph per line";
  EXPECT_EQ(transcript.find("Weekly Sync"), std::string::npos) << "the header is dropped";

  const DocumentSource& source = doc->source;
  EXPECT_EQ(source.meeting.id, "m1");
  EXPECT_EQ(source.segments.size(), 2u);
  ASSERT_EQ(source.participants.size(), 3u);
  EXPECT_EQ(source.participants[2].id, "s3") << "unlabelled last";
  EXPECT_EQ(source.participant_names, (std::vector<std::string>{"Ana", "bob"}));
  EXPECT_EQ(source.participant_emails.size(), 2u);
  EXPECT_FALSE(source.participant_emails[0]) << "e-mails were not needed";
  ASSERT_TRUE(source.link_state && source.link_state->binding);
  EXPECT_EQ(source.link_state->binding->calendar_event_id, "ev1");
  EXPECT_FALSE(source.transcript);
  EXPECT_TRUE(source.transcript_timestamped);
  EXPECT_FALSE(source.file_stem);
  EXPECT_TRUE(source.screenshots.empty());
}

TEST_F(MeetingDocument, ReadsTheFirstAddressOnlyWhenAsked) {
  auto with = compose("{participants:emails} {emails}");
  ASSERT_TRUE(with) << with.error().message;
  // In the body the brackets are escaped and each address is a link to itself.
  EXPECT_EQ(with->markdown,
            R"(\["Ana \<<old@example.com>\>", "bob"\] "<old@example.com>")"
            "\n");
  auto without = compose("{participantPairs}");
  ASSERT_TRUE(without) << without.error().message;
  EXPECT_EQ(without->markdown, "\"Ana, bob\"\n");
}

TEST_F(MeetingDocument, LoadsOnlyWhatTheTemplateNeeds) {
  auto doc = compose("{title:raw} {calendarEventId:raw} {transcriptTimestamped}|");
  ASSERT_TRUE(doc) << doc.error().message;
  EXPECT_EQ(doc->markdown, "Weekly Sync ev1 |\n");
  EXPECT_FALSE(doc->source.summary);
  EXPECT_FALSE(doc->source.action_points);
  EXPECT_FALSE(doc->source.chapters);
  EXPECT_TRUE(doc->source.tags.empty());
  EXPECT_FALSE(doc->source.transcript);
  EXPECT_FALSE(doc->source.transcript_timestamped);
}

TEST_F(MeetingDocument, TranscriptNamesLinesAndScreenTextAreEscaped) {
  exec("INSERT INTO speaker (id, label, color) VALUES ('s4', '<b>Eve</b>', 4);"
       "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, "
       "createdAt) VALUES ('g3', 'm1', 's4', 'system', '*Q3* & <script>x</script>', 70, 71, 3);"
       "INSERT INTO screenshot (id, meetingId, startTime, width, height, createdAt, ocrText) "
       "VALUES ('shot', 'm1', 70, 1, 1, 1, '# slide [x](javascript:y)')");
  auto doc = compose("{transcript}\n---\n{transcript:timestamps}", FileNaming::stem("n"));
  ASSERT_TRUE(doc) << doc.error().message;
  EXPECT_NE(doc->markdown.find(R"(**\<b\>Eve\</b\>:** \*Q3\* \& \<script\>x\</script\>)"),
            std::string::npos)
      << doc->markdown;
  EXPECT_NE(doc->markdown.find(R"(**\<b\>Eve\</b\> [01:10]:** \*Q3\* \& \<script\>x\</script\>)"),
            std::string::npos)
      << doc->markdown;
  EXPECT_NE(doc->markdown.find(R"(**On screen [01:10]:** \# slide \[x\](javascript:y))"),
            std::string::npos)
      << doc->markdown;
  // The image line the document itself links stays a link.
  EXPECT_NE(doc->markdown.find("![On screen at 01:10](<n_0.png>)"), std::string::npos)
      << doc->markdown;
}

TEST_F(MeetingDocument, APlainTranscriptHasNoTimeStamps) {
  auto doc = compose("{transcript}");
  ASSERT_TRUE(doc) << doc.error().message;
  EXPECT_NE(doc->markdown.find("Hello there"), std::string::npos);
  EXPECT_EQ(doc->markdown.find("[00:02]"), std::string::npos) << doc->markdown;
}

TEST_F(MeetingDocument, NamesScreenshotsAfterTheStemInOrder) {
  exec("INSERT INTO screenshot (id, meetingId, startTime, width, height, createdAt) VALUES "
       "('late', 'm1', 50, 1, 1, 1), ('first', 'm1', 1, 1, 1, 2), ('second', 'm1', 1, 1, 1, 3)");
  auto doc = compose("{transcript:timestamps}", FileNaming::stem("doc"));
  ASSERT_TRUE(doc) << doc.error().message;
  EXPECT_EQ(doc->source.file_stem, "doc");
  ASSERT_EQ(doc->source.screenshots.size(), 3u);
  EXPECT_EQ(doc->source.screenshots[0].id, "first");
  const auto& text = doc->markdown;
  const auto at0 = text.find("doc_0.png"), at1 = text.find("doc_1.png"),
             at2 = text.find("doc_2.png");
  ASSERT_NE(at0, std::string::npos) << text;
  ASSERT_NE(at1, std::string::npos) << text;
  ASSERT_NE(at2, std::string::npos) << text;
  EXPECT_LT(at0, at1);
  EXPECT_LT(at1, at2);
}

TEST_F(MeetingDocument, ARuleGivesTheStem) {
  auto doc = compose("{id}", FileNaming::rule("{date}-{title}"));
  ASSERT_TRUE(doc) << doc.error().message;
  EXPECT_EQ(doc->source.file_stem, "2026-05-03-weekly-sync");
}

TEST_F(MeetingDocument, AnUnknownMeetingIsNotFound) {
  auto doc = compose("{title}", FileNaming::none(), "nope");
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().message, "Meeting not found: nope");
}

TEST_F(MeetingDocument, AFailedReadIsTheErrorUnchanged) {
  exec("DROP TABLE summary");
  auto doc = compose("{summary}");
  ASSERT_FALSE(doc);
  EXPECT_TRUE(doc.error().message.starts_with("Failed to fetch latest notes summary for m1: "))
      << doc.error().message;
  EXPECT_TRUE(compose("{title}")) << "a template that needs no summary does not read it";
}

} // namespace
} // namespace vorma::app::exports
