/*
 * Pins the exact JSON text of dictation events and blocked reasons, and checks what emitting an
 * event does to the manager. The table tests compare dumped strings, so a renamed, added or
 * reordered key fails. The emit tests send events through a rig, then read the manager's stored
 * controls and the payloads recorded under "dictation:event".
 */
#include "app/dictation/dictation_events.h"

#include <gtest/gtest.h>

#include "app/dictation/testing/dictation_rig.h"

namespace vorma::app::dictation {
namespace {

using Reason = DictationBlockedReason;

// Sets every field except the target away from its default, so the "started" row and the
// default-built "targetChanged" row together show both values of variant, destination, canRefine
// and panelMode.
ActiveControls controls_with(std::optional<TargetView> target) {
  ActiveControls c;
  c.target = std::move(target);
  c.variant = DictationVariant::Refined;
  c.destination = DictationDestination::App;
  c.can_refine = true;
  c.panel_mode = settings::DictationPanelMode::Streamlined;
  return c;
}

// An absent target must appear as null rather than lose its key, in "targetChanged" as in
// "committed". The level is 0.5 because that has an exact binary form and prints without extra
// digits.
TEST(DictationEventJson, EveryKindKeepsItsKeysInOrder) {
  const struct {
    DictationEvent event;
    const char* json;
  } cases[] = {
      {DictationEvent::started(controls_with(TargetView{"Code", std::nullopt, true})),
       R"({"type":"started","target":{"name":"Code","icon":null,"focused":true},)"
       R"("variant":"refined","destination":"app","canRefine":true,"panelMode":"streamlined"})"},
      {DictationEvent::target_changed(ActiveControls{}),
       R"({"type":"targetChanged","target":null,"variant":"asSpoken",)"
       R"("destination":"clipboard","canRefine":false,"panelMode":"full"})"},
      {DictationEvent::level(0.5f), R"({"type":"level","rms":0.5})"},
      {DictationEvent::partial("a b", "c"), R"({"type":"partial","settled":"a b","live":"c"})"},
      {DictationEvent::finalizing(), R"({"type":"finalizing"})"},
      {DictationEvent::cleaning(), R"({"type":"cleaning"})"},
      {DictationEvent::committed("hi", DictationDestination::App, "Code"),
       R"({"type":"committed","text":"hi","destination":"app","target":"Code"})"},
      {DictationEvent::committed("hi", DictationDestination::Clipboard, std::nullopt),
       R"({"type":"committed","text":"hi","destination":"clipboard","target":null})"},
      {DictationEvent::cancelled(true), R"({"type":"cancelled","undoable":true})"},
      {DictationEvent::blocked(Reason{Reason::Kind::MeetingActive, std::nullopt}),
       R"({"type":"blocked","reason":{"kind":"meetingActive"}})"},
      {DictationEvent::error("No mic."), R"({"type":"error","message":"No mic."})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dictation_event_json(c.event).dump(), c.json);
}

// The stage key and the braces in the log name appear only for NotReady. The other kinds must come
// out bare, with no null stage.
TEST(DictationBlockedReason, JsonAndLogNames) {
  const struct {
    Reason reason;
    const char* json;
    const char* name;
  } cases[] = {
      {{Reason::Kind::NotReady, Reason::Stage::Downloading},
       R"({"kind":"notReady","stage":"downloading"})",
       "NotReady { stage: Downloading }"},
      {{Reason::Kind::NotReady, Reason::Stage::Updating},
       R"({"kind":"notReady","stage":"updating"})",
       "NotReady { stage: Updating }"},
      {{Reason::Kind::NotReady, Reason::Stage::Warming},
       R"({"kind":"notReady","stage":"warming"})",
       "NotReady { stage: Warming }"},
      {{Reason::Kind::MeetingActive, std::nullopt}, R"({"kind":"meetingActive"})", "MeetingActive"},
      {{Reason::Kind::AgentListening, std::nullopt},
       R"({"kind":"agentListening"})",
       "AgentListening"},
      {{Reason::Kind::DownloadFailed, std::nullopt},
       R"({"kind":"downloadFailed"})",
       "DownloadFailed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dictation_blocked_reason(c.reason).dump(), c.json);
    EXPECT_EQ(blocked_reason_name(c.reason), c.name);
  }
}

TEST(DictationEmit, StartedStoresTheControlsAndOtherKindsLeaveThem) {
  testing::DictationRig rig;
  const auto started = controls_with(std::nullopt);
  emit_dictation_event(rig.app, *rig.manager, DictationEvent::started(started));
  // Stops the test here when nothing was stored, because the next lines dereference the optional.
  ASSERT_TRUE(rig.manager->active_controls);
  EXPECT_EQ(*rig.manager->active_controls, started);
  EXPECT_EQ(active_controls_json(*rig.manager->active_controls)["target"], nullptr);

  // Differs from the first controls only in its target, so the equality below shows that
  // targetChanged replaced them and that the level event after it left them alone.
  const auto changed = controls_with(TargetView{"Firefox", "data:image/png;base64,AA", false});
  emit_dictation_event(rig.app, *rig.manager, DictationEvent::target_changed(changed));
  emit_dictation_event(rig.app, *rig.manager, DictationEvent::level(0.1f));
  EXPECT_EQ(*rig.manager->active_controls, changed);
  // One payload each for started, targetChanged and level: storing controls does not replace
  // sending the event.
  EXPECT_EQ(rig.payloads("dictation:event").size(), 3u);
}

TEST(DictationEmit, AnOvertakenGenerationDropsTheEvent) {
  testing::DictationRig rig;
  // Epoch 4 matches generation 4, so "a"/"b" goes out. Once the generation is 5 the same epoch is
  // stale, and "c"/"d" must leave no payload.
  rig.manager->generation = 4;
  emit_dictation_event_if_current(rig.app, *rig.manager, 4, DictationEvent::partial("a", "b"));
  rig.manager->generation = 5;
  emit_dictation_event_if_current(rig.app, *rig.manager, 4, DictationEvent::partial("c", "d"));
  EXPECT_EQ(rig.payloads("dictation:event"),
            (std::vector<std::string>{R"({"type":"partial","settled":"a","live":"b"})"}));
}

} // namespace
} // namespace vorma::app::dictation
