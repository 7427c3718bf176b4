/*
 * Checks which request a meeting's start becomes, judged by the session id the rig's engine was
 * started with, and that an app without registered state starts nothing. The last test builds a
 * bare handle instead of using the rig.
 */
#include "app/engine/persistence/meeting_start.h"

#include <gtest/gtest.h>

#include "app/engine/persistence/testing/start_rig.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::engine {
namespace {

constexpr std::string_view kScheduled = "7c1d2a10-1b2c-4d5e-8f90-a1b2c3d4e5f6";

class MeetingStart : public testing::StartRig {};

TEST_F(MeetingStart, AMeetingIdBindsTheStartToThatScheduledRow) {
  add_meeting(kScheduled, "scheduled");
  vorma::testing::LogCapture logs;
  EXPECT_EQ(start_recording_for_meeting(app, std::string(kScheduled), StartOrigin::UserJoin),
            StartOutcome::Started);
  // An assertion, since the next line indexes the first entry.
  ASSERT_EQ(engine->started().size(), 1u);
  EXPECT_EQ(engine->started()[0].session_id, std::string(kScheduled));
  EXPECT_TRUE(logs.contains(
      fmt::format("Starting recording session on meeting {} origin=UserJoin", kScheduled)));
}

TEST_F(MeetingStart, WithoutAnIdTheStartIsTheAutomaticOne) {
  // With linking off the automatic start becomes a fresh meeting.
  settings::Settings off;
  off.auto_link_recordings_to_meetings = false;
  use_settings(off);
  // The row gives the check below something to catch: an automatic start that linked to it would
  // carry its id.
  add_meeting(kScheduled, "scheduled");
  EXPECT_EQ(start_recording_for_meeting(app, std::nullopt, StartOrigin::User),
            StartOutcome::Started);
  ASSERT_EQ(engine->started().size(), 1u);
  EXPECT_NE(engine->started()[0].session_id, std::string(kScheduled));
}

TEST(MeetingStartWithoutState, NothingStartsBeforeTheStateExists) {
  // No state is registered on this handle, so the start returns before a request is built.
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  EXPECT_EQ(start_recording_for_meeting(app, std::string(kScheduled), StartOrigin::UserJoin),
            StartOutcome::NotStarted);
}

} // namespace
} // namespace vorma::app::engine
