#include "app/session/pending.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace vorma::app::session {
namespace {

PendingStart recording(std::string meeting_id, std::uint8_t kind = kProvenanceCallDetection) {
  StartRequest request;
  request.kind = 1;
  request.meeting_id = std::move(meeting_id);
  request.source = "auto";
  StartProvenance provenance;
  provenance.kind = kind;
  return PendingRecording{std::move(request), provenance};
}

PendingStart resume(std::string meeting_id, bool keep_armed) {
  return PendingResume{std::move(meeting_id), std::nullopt, keep_armed};
}

TEST(PendingSlot, StartsEmpty) {
  PendingSlot slot;
  EXPECT_FALSE(slot.has_pending_start());
  EXPECT_EQ(slot.pending_generation(), std::nullopt);
  EXPECT_EQ(slot.pending_meeting_id(), std::nullopt);
  EXPECT_FALSE(slot.take_pending_start());
  EXPECT_FALSE(slot.take_pending_for_start());
  EXPECT_FALSE(slot.take_pending_if_matches("m", 0));
  EXPECT_FALSE(slot.take_pending_if_generation(0));
}

TEST(PendingSlot, ASecondParkIsDroppedAndKeepsTheGeneration) {
  PendingSlot slot;
  EXPECT_EQ(slot.set_pending_start(recording("first")), 1u);
  EXPECT_EQ(slot.set_pending_start(recording("second")), std::nullopt);
  EXPECT_EQ(slot.pending_generation(), 1u);
  EXPECT_EQ(slot.pending_meeting_id(), "first");
}

TEST(PendingSlot, EachParkAfterATakeRaisesTheGeneration) {
  PendingSlot slot;
  EXPECT_EQ(slot.set_pending_start(recording("a")), 1u);
  auto taken = slot.take_pending_start();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->generation, 1u);
  EXPECT_EQ(pending_start_meeting_id(taken->start), "a");
  EXPECT_FALSE(slot.has_pending_start());
  // The counter keeps its value across the take.
  EXPECT_EQ(slot.pending_generation(), std::nullopt);
  EXPECT_EQ(slot.set_pending_start(resume("b", false)), 2u);
  EXPECT_EQ(slot.pending_meeting_id(), "b");
}

TEST(PendingSlot, KeepArmedResumeSurvivesTheOrdinaryTake) {
  PendingSlot slot;
  ASSERT_EQ(slot.set_pending_start(resume("restarting", true)), 1u);
  EXPECT_FALSE(slot.take_pending_for_start());
  EXPECT_TRUE(slot.has_pending_start());
  EXPECT_FALSE(slot.take_pending_if_matches("restarting", 1));
  auto taken = slot.take_pending_start();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->start, resume("restarting", true));
  EXPECT_FALSE(slot.has_pending_start());
}

TEST(PendingSlot, OrdinaryTakeConsumesEverythingElse) {
  for (const auto& start : {recording("m"), recording("m", 2), resume("m", false)}) {
    PendingSlot slot;
    ASSERT_TRUE(slot.set_pending_start(start));
    auto taken = slot.take_pending_for_start();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->start, start);
    EXPECT_EQ(taken->generation, 1u);
    EXPECT_FALSE(slot.has_pending_start());
  }
}

// The notification's decline of a parked automatic start.
TEST(PendingSlot, TakeIfMatchesNeedsEveryCondition) {
  struct Case {
    const char* name;
    PendingStart held;
    std::string meeting_id;
    std::uint64_t generation; // the slot holds generation 2
    bool taken;
  };
  const std::vector<Case> cases = {
      {"call-detection start, same id and generation", recording("m-1"), "m-1", 2, true},
      {"older generation", recording("m-1"), "m-1", 1, false},
      {"newer generation", recording("m-1"), "m-1", 3, false},
      {"provenance of another kind", recording("m-1", 1), "m-1", 2, false},
      {"provenance absent", recording("m-1", kNoProvenance), "m-1", 2, false},
      {"a resume", resume("m-1", false), "m-1", 2, false},
      {"another meeting", recording("m-1"), "m-2", 2, false},
      {"id differs in case", recording("ab"), "AB", 2, false},
      {"id is a prefix", recording("m-1"), "m-", 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PendingSlot slot;
    ASSERT_TRUE(slot.set_pending_start(recording("earlier")));
    ASSERT_TRUE(slot.take_pending_start());
    ASSERT_EQ(slot.set_pending_start(c.held), 2u);
    auto taken = slot.take_pending_if_matches(c.meeting_id, c.generation);
    EXPECT_EQ(taken.has_value(), c.taken);
    if (taken) {
      EXPECT_EQ(*taken, c.held);
    }
    EXPECT_EQ(slot.has_pending_start(), !c.taken);
  }
}

// Late work armed for a parked start (the 240-second reaper) acts only on that start.
TEST(PendingSlot, ARecordingStartChangedInPlaceKeepsItsGeneration) {
  PendingSlot slot;
  const auto generation = slot.set_pending_start(recording("parked"));
  EXPECT_FALSE(slot.update_pending_recording([](PendingRecording& start) {
    start.provenance.other_call_apps = 0b100;
    return false;
  }));
  EXPECT_EQ(slot.pending_generation(), generation);
  auto taken = slot.update_pending_recording([](PendingRecording&) { return true; });
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->generation, generation);
  EXPECT_EQ(std::get<PendingRecording>(taken->start).provenance.other_call_apps, 0b100u);
  EXPECT_FALSE(slot.has_pending_start());

  // A resume is not a recording start: left alone, `work` not run.
  slot.set_pending_start(resume("resumed", false));
  bool ran = false;
  EXPECT_FALSE(slot.update_pending_recording([&](PendingRecording&) { return ran = true; }));
  EXPECT_FALSE(ran);
  EXPECT_EQ(slot.pending_meeting_id(), "resumed");
}

TEST(PendingSlot, LateWorkActsOnlyOnTheStartItWasArmedFor) {
  struct Case {
    const char* name;
    std::function<std::uint64_t(PendingSlot&)> arm; // answers the generation armed
    bool taken;
  };
  const std::vector<Case> cases = {
      {"still the same start", [](PendingSlot& s) { return *s.set_pending_start(recording("a")); },
       true},
      {"start taken meanwhile",
       [](PendingSlot& s) {
         auto g = *s.set_pending_start(recording("a"));
         (void)s.take_pending_for_start();
         return g;
       },
       false},
      {"start replaced by a newer park",
       [](PendingSlot& s) {
         auto g = *s.set_pending_start(recording("a"));
         (void)s.take_pending_for_start();
         EXPECT_EQ(s.set_pending_start(recording("b")), g + 1);
         return g;
       },
       false},
      {"keep-armed resume of the same generation",
       [](PendingSlot& s) { return *s.set_pending_start(resume("r", true)); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PendingSlot slot;
    const auto armed = c.arm(slot);
    const bool held_before = slot.has_pending_start();
    auto taken = slot.take_pending_if_generation(armed);
    EXPECT_EQ(taken.has_value(), c.taken);
    EXPECT_EQ(slot.has_pending_start(), held_before && !c.taken);
  }
}

} // namespace
} // namespace vorma::app::session
