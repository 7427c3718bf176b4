/*
 * Checks the translation of recording cards field by field, then drives both adapters through a
 * real service over the fake shell. Each test that uses an adapter registers it after the rig has
 * made its service, and then reaches it the way the recording side or the engine would. What was
 * shown is read back from the window manager, by key or through slot 0.
 */
#include "app/notifications/raiser_adapters.h"

#include <gtest/gtest.h>

#include "app/engine/engine_neighbours.h"
#include "app/notifications/testing/card_rig.h"

namespace vorma::app::notifications {
namespace {

using recording::CardKind;
using recording::GenerationRef;
using testing::CardRig;

TEST(RecordingCards, BecomeTheOneCardType) {
  recording::NotificationCard started;
  started.kind = CardKind::RecordingStarted;
  started.meeting_id = "m1";
  started.app_name = "Zoom";
  started.scheduled_start = 10;
  started.scheduled_end = 20;
  // A pending generation must come out as `pendingGeneration` alone; the expected text has no
  // `sessionGeneration`.
  started.generation = GenerationRef{GenerationRef::Kind::Pending, 3};
  started.actions = {{"decline", "Do not record this call"}};
  const auto card = card_from_recording(started);
  EXPECT_EQ(card.kind, NotificationKind::RecordingStarted);
  // The source card has no id. The new one has the length of a UUID in text form.
  EXPECT_EQ(card.id.size(), 36u);
  // Comparing the whole text also proves that unset fields are left out. The start and end times
  // print as 10.0 and 20.0 because the card's data holds them as floating-point numbers.
  EXPECT_EQ(notification_data_json(card.data).dump(),
            R"({"appName":"Zoom","meetingId":"m1","actions":[{"id":"decline","label":)"
            R"("Do not record this call"}],"scheduledStart":10.0,"scheduledEnd":20.0,)"
            R"("pendingGeneration":3})");

  recording::NotificationCard stopped;
  stopped.kind = CardKind::RecordingAutoStopped;
  // The other kind of generation: session 8 lands in `session_generation`.
  stopped.generation = GenerationRef{GenerationRef::Kind::Session, 8};
  stopped.resume_link = session::CallLinkApp{.linked_app = 2, .app_on_mic = true};
  const auto resumable = card_from_recording(stopped);
  EXPECT_EQ(resumable.kind, NotificationKind::RecordingAutoStopped);
  EXPECT_EQ(resumable.data.session_generation, 8u);
  EXPECT_FALSE(resumable.data.actions); // no buttons: absent, not empty
  ASSERT_TRUE(resumable.data.resume_context);
  EXPECT_EQ(resumable.data.resume_context->link,
            session::CallLink(session::CallLinkApp{.linked_app = 2, .app_on_mic = true}));

  // The remaining five kinds; `RecordingStarted` and `RecordingAutoStopped` were checked above.
  const std::pair<CardKind, NotificationKind> kinds[] = {
      {CardKind::RecordingKept, NotificationKind::RecordingKept},
      {CardKind::CallInProgress, NotificationKind::CallInProgress},
      {CardKind::RecordingQuiet, NotificationKind::RecordingQuiet},
      {CardKind::RecordingDiscardable, NotificationKind::RecordingDiscardable},
      {CardKind::SummaryFailed, NotificationKind::SummaryFailed},
  };
  for (const auto& [from, to] : kinds)
    EXPECT_EQ(notification_kind_of(from), to) << debug_name(to);
}

TEST(RecordingCards, KeyedCardsAreTheWindowsHeldCards) {
  CardRig rig;
  // The rig registers only the service, so the adapters are added here, after it.
  register_card_raiser_adapters(rig.app);
  auto& services = recording::signal_services(rig.app);

  recording::NotificationCard discard;
  discard.kind = CardKind::RecordingDiscardable;
  discard.meeting_id = "m1";
  discard.generation = GenerationRef{GenerationRef::Kind::Session, 5};
  const auto key = services.show_keyed_notification(discard, false);
  ASSERT_TRUE(key);
  // The key handed out is the window manager's own card id, so it finds the slot directly.
  EXPECT_EQ(rig.windows().slot_of_card(*key), 0);
  EXPECT_EQ(services.card_keys_for(CardKind::RecordingDiscardable, "m1", 5),
            (std::vector<std::string>{*key}));
  // Generation 6 or another card kind finds nothing, although the meeting is the same: a later
  // session of "m1" cannot pick up this card.
  EXPECT_TRUE(services.card_keys_for(CardKind::RecordingDiscardable, "m1", 6).empty());
  EXPECT_TRUE(services.card_keys_for(CardKind::RecordingStarted, "m1", 5).empty());

  services.retire_card(*key);
  EXPECT_FALSE(rig.windows().card(*key));
  EXPECT_TRUE(rig.windows().slots_in_use().empty());
  // Retiring a card through the adapter tells the page that its slot is free, just as a click
  // does.
  EXPECT_EQ(rig.notification_events().back(), R"(notification:release {"slot":0})");
  services.retire_card(*key); // already gone: nothing

  // Held back by the cooldown: no key.
  EXPECT_FALSE(services.show_keyed_notification(discard, false));
}

TEST(RecordingCards, TheNoAutoStopNudgeOffersToStopThatRecording) {
  CardRig rig;
  register_card_raiser_adapters(rig.app);
  // The caller passes no recording flag, since the adapter itself reports a meeting as active.
  ASSERT_TRUE(recording::signal_services(rig.app).show_silence_nudge("m1", 9, "Standup", "Zoom"));
  const auto id = rig.windows().slot_assignment(0)->id;
  // The short name is absent because no state is registered. The session generation ties the stop
  // button's card to recording 9 of "m1".
  EXPECT_EQ(notification_data_json(rig.windows().card(id)->data).dump(),
            R"({"appName":"Zoom","meetingId":"m1","meetingTitle":"Standup","actions":)"
            R"([{"id":"stop","label":"Stop recording"}],"quietReason":"noAutoStop",)"
            R"("sessionGeneration":9})");
}

TEST(EngineCards, ReachTheServiceAndItsDisclosureSwitch) {
  settings::NotificationSettings s;
  // Set before the rig is made, because the service takes its settings in its constructor.
  s.types.recording_disclosure = true;
  CardRig rig(s);
  register_card_raiser_adapters(rig.app);
  // Fetched after registration, so that it is the adapter over this rig's service.
  auto desktop = engine::engine_neighbours_of(rig.app).desktop;
  EXPECT_TRUE(desktop->disclosure_nudge_enabled());
  // The engine's card already has the service's type, so it goes in as it is and takes a slot like
  // any other.
  EXPECT_TRUE(desktop->show_notification(rig.app, rig.card(NotificationKind::RecordingDisclosure),
                                         /*meeting_active=*/true));
  EXPECT_EQ(rig.windows().slots_in_use().size(), 1u);
}

} // namespace
} // namespace vorma::app::notifications
