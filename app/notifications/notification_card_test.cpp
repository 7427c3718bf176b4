/*
 * Pins down how a notification card is written as JSON and how a new one is stamped. The JSON
 * cases compare whole dumped strings, so a change of key order, number format or null handling
 * fails them as surely as a wrong value. The last two cases cover the fresh id and time of a built
 * card, and the table that ties a kind to its serialized type and its log name.
 */
#include "app/notifications/notification_card.h"

#include <gtest/gtest.h>

#include "vorma-core/clock.h"
#include "vorma-core/ids.h"
#include "vorma-core/json.h"

namespace vorma::app::notifications {
namespace {

TEST(NotificationCard, EmptyDataIsAnEmptyObject) {
  EXPECT_EQ(notification_data_json({}).dump(), "{}");
}

TEST(NotificationCard, DataKeysInOrderAndUnserializedFieldsLeftOut) {
  NotificationData data;
  // Filled in reverse so that the written order cannot come from insertion.
  data.meeting_started_at = 1700000300.5;
  data.silent_minutes = 3;
  data.started_origin = "manual";
  data.pending_generation = 8;
  data.proposed_actions = 2;
  data.session_generation = 7;
  data.discardable_reason = "micOnly";
  data.quiet_reason = "silence";
  // A whole number of seconds keeps its ".0" in the output because the field is a floating-point
  // one.
  data.scheduled_end = 1700003600.0;
  data.scheduled_start = 1700000000.25;
  // The field is signed, and a negative value is written as it stands, not clamped to zero.
  data.minutes_until_start = -1;
  data.join_url = "https://meet.example.com/abc";
  data.actions = std::vector<NotificationAction>{{"stop", "Stop recording"}, {"x", "Y"}};
  data.downloaded = false;
  data.version = "1.2.3";
  data.candidate_count = 2;
  // The missing third member comes out as "connectionId":null, unlike the card's own absent
  // fields, whose keys are dropped.
  data.calendar_event_key = calendar::CalendarEventKey{"ev1", "google", std::nullopt, "cal"};
  data.meeting_title = "Standup";
  data.meeting_id = "m1";
  data.app_key = "zoom";
  data.app_short_name = "Zoom";
  data.app_name = "zoom.us";
  // Set here but absent from the expected text: the flag steers the gate's per-kind cooldown and
  // is not written. The resume context below is left out likewise.
  data.skip_type_cooldown = true;
  data.resume_context = ResumeContext{session::CallLinkApp{3, true}};

  EXPECT_EQ(notification_data_json(data).dump(),
            R"({"appName":"zoom.us","appShortName":"Zoom","appKey":"zoom","meetingId":"m1",)"
            R"("meetingTitle":"Standup","calendarEventKey":{"eventId":"ev1","source":"google",)"
            R"("connectionId":null,"calendarId":"cal"},"candidateCount":2,"version":"1.2.3",)"
            R"("downloaded":false,"actions":[{"id":"stop","label":"Stop recording"},)"
            R"({"id":"x","label":"Y"}],"joinUrl":"https://meet.example.com/abc",)"
            R"("minutesUntilStart":-1,"scheduledStart":1700000000.25,"scheduledEnd":1700003600.0,)"
            R"("quietReason":"silence","discardableReason":"micOnly","sessionGeneration":7,)"
            R"("proposedActions":2,"pendingGeneration":8,"startedOrigin":"manual",)"
            R"("silentMinutes":3,"meetingStartedAt":1700000300.5})");
}

TEST(NotificationCard, EmptyActionListIsWrittenWhenPresent) {
  // Absent means "no buttons"; an explicitly empty list is still a list, not null.
  NotificationData data;
  // Assigning an empty vector still gives the optional a value. Left unassigned, the result would
  // be {} as in the first test.
  data.actions = std::vector<NotificationAction>{};
  EXPECT_EQ(notification_data_json(data).dump(), R"({"actions":[]})");
}

TEST(NotificationCard, CardJsonHasIdTypeTimestampDataInOrder) {
  NotificationCard card;
  card.id = "3f2b8c1e-9a4d-4e6f-b1c2-7d8e9f0a1b2c";
  // Too large for 32 bits, so the value also shows that milliseconds are carried and written in
  // full.
  card.timestamp = 1700000000123;
  card.kind = NotificationKind::CallInProgress;
  card.data.app_name = "Slack";
  const std::string expected = R"({"id":"3f2b8c1e-9a4d-4e6f-b1c2-7d8e9f0a1b2c",)"
                               R"("type":"call.inProgress","timestamp":1700000000123,)"
                               R"("data":{"appName":"Slack"}})";
  EXPECT_EQ(card_json(card).dump(), expected);
  EXPECT_EQ(card_json(card).dump(), expected) << "the same card answers the same JSON";
}

TEST(NotificationCard, NewCardHasFreshIdAndCurrentTime) {
  // The cast drops any fraction of a millisecond. The bounds below are inclusive because all these
  // calls can fall within the same one.
  const auto before = static_cast<std::uint64_t>(now_epoch_ms());
  NotificationData data;
  data.meeting_id = "m1";
  const auto first = new_notification_card(NotificationKind::SummaryFailed, data);
  // Same kind and same data as the first, so the ids can differ only because one is made per call.
  const auto second = new_notification_card(NotificationKind::SummaryFailed, data);
  const auto after = static_cast<std::uint64_t>(now_epoch_ms());

  EXPECT_TRUE(is_uuid_v4(first.id));
  EXPECT_NE(first.id, second.id);
  EXPECT_GE(first.timestamp, before);
  EXPECT_LE(first.timestamp, after);
  EXPECT_EQ(first.kind, NotificationKind::SummaryFailed);
  EXPECT_EQ(first.data, data);
}

TEST(NotificationCard, KindTableNamesEveryKind) {
  struct Row {
    NotificationKind kind;
    std::string_view type;
    std::string_view debug;
  };
  const Row rows[] = {
      {NotificationKind::RecordingStarted, "recording.started", "RecordingStarted"},
      {NotificationKind::RecordingUnlinked, "recording.unlinked", "RecordingUnlinked"},
      {NotificationKind::RecordingKept, "recording.kept", "RecordingKept"},
      {NotificationKind::UpdateAvailable, "update.available", "UpdateAvailable"},
      {NotificationKind::UpdateInstalled, "update.installed", "UpdateInstalled"},
      {NotificationKind::CallInProgress, "call.inProgress", "CallInProgress"},
      {NotificationKind::MeetingStarting, "meeting.starting", "MeetingStarting"},
      {NotificationKind::RecordingQuiet, "recording.quiet", "RecordingQuiet"},
      {NotificationKind::RecordingDisclosure, "recording.disclosure", "RecordingDisclosure"},
      {NotificationKind::RecordingDiscardable, "recording.discardable", "RecordingDiscardable"},
      {NotificationKind::RecordingAutoStopped, "recording.autoStopped", "RecordingAutoStopped"},
      {NotificationKind::SummaryFailed, "summary.failed", "SummaryFailed"},
      {NotificationKind::AgentProposal, "agent.proposal", "AgentProposal"},
      {NotificationKind::AgentLeft, "agent.left", "AgentLeft"},
      {NotificationKind::NotificationTest, "notification.test", "NotificationTest"},
  };
  // The loop checks the rows listed above and no others, so a new kind needs its row added by
  // hand.
  for (const auto& row : rows) {
    EXPECT_EQ(serialized_type(row.kind), row.type);
    EXPECT_EQ(debug_name(row.kind), row.debug);
  }
}

} // namespace
} // namespace vorma::app::notifications
