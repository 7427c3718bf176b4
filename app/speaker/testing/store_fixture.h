// A library for the attribution store's tests: the migration's user speaker
// renamed to a known id, and one-line helpers that insert meetings, speakers,
// participants, removals, lines, voice references, invitees and e-mail
// bindings directly.
//
//   class Seeding : public speaker::testing::store::StoreLibraryTest {};
//   meeting("m");  speaker("ana", "Ana");  participant("m", "ana");
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "app/database/testing/library_fixture.h"

namespace vorma::app::speaker::testing::store {

// An optional text as an SQL literal: 'text' or NULL.
inline std::string sql_text(std::optional<std::string_view> text) {
  // An empty string still counts as a text here and becomes '', which SQL keeps apart from NULL.
  return text ? fmt::format("'{}'", *text) : std::string("NULL");
}

// Each helper below runs one INSERT and touches no other table in its own SQL, so a test has to
// spell out related rows itself: a line does not make its speaker a participant.
class StoreLibraryTest : public database::testing::LibraryTest {
protected:
  static constexpr std::string_view kUser = "me";

  // The base set-up must run first, because the UPDATE changes a row that exists only once the
  // library has been migrated.
  void SetUp() override {
    LibraryTest::SetUp();
    // No meeting exists yet, so the migration's user row is referenced by nothing.
    exec(fmt::format("UPDATE speaker SET id = '{}', label = 'Me', color = 5 WHERE isUser = 1",
                     kUser));
  }

  // Finds the row by its flag, not by kUser. Afterwards kUser names no speaker, so rows that refer
  // to it no longer have one.
  void no_user() { exec("DELETE FROM speaker WHERE isUser = 1"); }

  void meeting(std::string_view id, double started_at = 1000, std::string_view state = "ended",
               std::string_view kind = "meeting") {
    exec(fmt::format("INSERT INTO meeting (id, startedAt, state, contentKind) VALUES "
                     "('{}', {}, '{}', '{}')",
                     id, started_at, state, kind));
  }
  // Without a label the column is NULL, an unnamed speaker. The default color 3 differs from the
  // user's 5.
  void speaker(std::string_view id, std::optional<std::string_view> label = std::nullopt,
               int color = 3) {
    exec(fmt::format("INSERT INTO speaker (id, label, color) VALUES ('{}', {}, {})", id,
                     sql_text(label), color));
  }
  // The meeting comes first and the speaker second; both are plain text, so swapped arguments
  // still compile.
  void participant(std::string_view meeting_id, std::string_view speaker_id,
                   std::optional<std::string_view> channel = std::nullopt, double added_at = 1) {
    exec(fmt::format("INSERT INTO meeting_participant (meetingId, speakerId, addedAt, channel) "
                     "VALUES ('{}', '{}', {}, {})",
                     meeting_id, speaker_id, added_at, sql_text(channel)));
  }
  // Records the removal only. An existing meeting_participant row for the same pair is not deleted
  // by this statement.
  void removed(std::string_view meeting_id, std::string_view speaker_id) {
    exec(fmt::format("INSERT INTO meeting_removed_speaker (meetingId, speakerId, removedAt) "
                     "VALUES ('{}', '{}', 1)",
                     meeting_id, speaker_id));
  }
  // The speaker has no default: pass std::nullopt for a line nobody is assigned to.
  void line(std::string_view id, std::string_view meeting_id,
            std::optional<std::string_view> speaker_id, std::string_view source = "system",
            double start = 0, double end = 1) {
    exec(fmt::format("INSERT INTO segment (id, meetingId, speakerId, source, startTime, endTime, "
                     "createdAt) VALUES ('{}', '{}', {}, '{}', {}, {}, 1)",
                     id, meeting_id, sql_text(speaker_id), source, start, end));
  }
  // Every reference gets the same embedding and duration, so two of them differ only in speaker
  // and slot.
  void voice_ref(std::string_view speaker_id, int slot = 0) {
    exec(fmt::format("INSERT INTO voice_reference (speakerId, slot, embedding, duration, "
                     "createdAt) VALUES ('{}', {}, X'0000803F', 8, 1)",
                     speaker_id, slot));
  }
  // Pass std::nullopt for an invitee without an address; the response is 'accepted' in each row.
  void attendee(std::string_view meeting_id, std::optional<std::string_view> email) {
    exec(fmt::format("INSERT INTO meeting_attendee (meetingId, email, responseStatus, createdAt) "
                     "VALUES ('{}', {}, 'accepted', 1)",
                     meeting_id, sql_text(email)));
  }
  void email_binding(std::string_view speaker_id, std::string_view email) {
    exec(fmt::format("INSERT INTO speaker_email (speakerId, email, source, createdAt) "
                     "VALUES ('{}', '{}', 'calendar', 1)",
                     speaker_id, email));
  }
};

} // namespace vorma::app::speaker::testing::store
