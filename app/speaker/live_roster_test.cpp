/*
 * Checks how the live roster, a map of speakers marked Maybe, Inferred or Asserted, changes for
 * one bound meeting, along with the lock-proposal slot kept beside it. Most cases bind a roster
 * with reset_live_roster, seed or suggest an entry, run one transition and read the state back
 * through lock(). A voice match creates a Maybe, asserting makes it Asserted, evidence from a line
 * turns an Asserted into an Inferred, and dismissing takes back either suggestion for a time.
 * Calls that name another meeting than the bound one must change nothing. The
 * dismiss_roster_candidate cases go through a SuggestionRig because they check the emitted event
 * too.
 */
#include "app/speaker/live_roster.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "app/engine/persistence/testing/suggestion_fakes.h"
#include "vorma-core/clock.h"

namespace vorma::app::speaker {
namespace {

using engine::testing::SuggestionRig;

// Serves as seed and as expected value: two calls with the same arguments compare equal, which
// lets a test prove that a whole entry was left alone. The label "Ann" and colour 4 differ from
// the "Bea" and 9 that the assert test passes in, so an overwrite shows.
RosterEntry entry_of(std::string id, RosterKind kind) {
  RosterEntry entry;
  entry.speaker_id = std::move(id);
  entry.label = "Ann";
  entry.color = 4;
  entry.kind = kind;
  // Evidence belongs to suggestions and inferred participants; an asserted entry has none. The
  // has_value() checks further down rely on seeds that keep this rule.
  if (kind != RosterKind::Asserted) {
    entry.evidence.emplace();
    entry.evidence->channel = "system";
    entry.evidence->line_ids = {"l0"};
    entry.evidence->count = 1;
  }
  return entry;
}

// The line id and text arrive as views, so a temporary such as "l" + std::to_string(i) lives just
// to the end of the full expression. Use the result in that same expression rather than storing
// it.
KnownVoice voice(std::string_view line_id, float distance, std::string_view text = "hello there") {
  return KnownVoice{.meeting_id = "m1",
                    .speaker_id = "s1",
                    .label = "Ann",
                    .color = 7,
                    .distance = distance,
                    .has_runner_up = true,
                    .margin = 0.1f,
                    .channel = "microphone",
                    .line_id = line_id,
                    .text = text};
}

// Asserting an Inferred speaker answers AlreadyAsserted and leaves the kind at Inferred, since
// that speaker already counts as a participant; the call still refreshes label and colour.
TEST(RosterAssert, AnswersByTheSpeakersEntry) {
  using Kind = RosterAssertOutcome::Kind;
  struct Case {
    const char* name;
    std::optional<RosterKind> before; // none: no entry
    const char* meeting;
    Kind expected;
    RosterKind after;
  };
  const Case cases[] = {
      {"no entry", std::nullopt, "m1", Kind::Fresh, RosterKind::Asserted},
      {"maybe", RosterKind::Maybe, "m1", Kind::ClearedMaybe, RosterKind::Asserted},
      {"asserted", RosterKind::Asserted, "m1", Kind::AlreadyAsserted, RosterKind::Asserted},
      {"inferred", RosterKind::Inferred, "m1", Kind::AlreadyAsserted, RosterKind::Inferred},
      {"other meeting", RosterKind::Maybe, "m2", Kind::NotActive, RosterKind::Maybe},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LiveRoster roster;
    reset_live_roster(roster, "m1");
    // The guard from lock() is a temporary here, released at the end of the statement, before
    // roster_assert is given the same roster.
    if (c.before) roster.lock()->entries.emplace("s1", entry_of("s1", *c.before));
    const auto outcome = roster_assert(roster, c.meeting, "s1", "Bea", 9);
    EXPECT_EQ(outcome.kind, c.expected);
    auto data = roster.lock();
    // ASSERT rather than EXPECT, because at() on the next line throws when the key is missing.
    ASSERT_TRUE(data->entries.contains("s1"));
    const RosterEntry& entry = data->entries.at("s1");
    EXPECT_EQ(entry.kind, c.after);
    // A call for another meeting must leave label, colour and evidence as seeded, so the whole
    // entry is compared. The checks after the continue expect "Bea" and 9 and don't apply to it.
    if (c.expected == Kind::NotActive) {
      EXPECT_EQ(entry, entry_of("s1", RosterKind::Maybe));
      continue;
    }
    // Whatever the kind, the entry carries the name and colour just read.
    EXPECT_EQ(entry.label, "Bea");
    EXPECT_EQ(entry.color, 9);
    EXPECT_EQ(entry.evidence.has_value(), c.after == RosterKind::Inferred)
        << "an inferred participant keeps its evidence, nobody else has any";
    if (c.expected == Kind::ClearedMaybe) {
      // The outcome carries the entry as it stood before the call, still "Ann" with colour 4,
      // while the roster already holds "Bea" with colour 9.
      EXPECT_EQ(outcome.cleared, entry_of("s1", RosterKind::Maybe)) << "the old evidence";
    } else {
      EXPECT_FALSE(outcome.cleared);
    }
  }
  EXPECT_EQ(roster_assert_outcome_name({Kind::ClearedMaybe, std::nullopt}), "cleared-maybe");
  EXPECT_EQ(roster_assert_outcome_name({Kind::AlreadyAsserted, std::nullopt}), "already-asserted");
  EXPECT_EQ(roster_assert_outcome_name({Kind::Fresh, std::nullopt}), "fresh");
  // A default-built outcome reads as not-active, so an outcome that was never filled in reports
  // that nothing was done.
  EXPECT_EQ(roster_assert_outcome_name({}), "not-active");
}

TEST(RosterAssert, ARosterOfNoMeetingIsNotActive) {
  // Without reset_live_roster the roster is bound to no meeting, so "m1" can't match, and the
  // refused call must not create an entry either.
  LiveRoster roster;
  EXPECT_EQ(roster_assert(roster, "m1", "s1", std::nullopt, 0).kind,
            RosterAssertOutcome::Kind::NotActive);
  EXPECT_TRUE(roster.lock()->entries.empty());
}

TEST(RosterBinding, ForgettingClearsOnlyTheBoundMeeting) {
  LiveRoster roster;
  reset_live_roster(roster, "m1");
  {
    // The braces release the guard before forget_meeting_roster gets the roster. The seed fills
    // the three things forgetting has to clear: entries, dismissals and the proposal slot.
    auto data = roster.lock();
    data->entries.emplace("s1", entry_of("s1", RosterKind::Maybe));
    data->dismissed["s2"] = RosterClock::now() + std::chrono::seconds(5);
    data->proposal.state = ProposalSlot::State::Closed;
  }
  // A late call for a meeting that is no longer bound must not wipe the roster of the one that is.
  forget_meeting_roster(roster, "m2");
  EXPECT_EQ(roster.lock()->meeting_id, "m1");
  EXPECT_EQ(roster.lock()->entries.size(), 1u);

  forget_meeting_roster(roster, "m1");
  {
    auto data = roster.lock();
    EXPECT_FALSE(data->meeting_id);
    EXPECT_TRUE(data->entries.empty());
    EXPECT_TRUE(data->dismissed.empty());
    // Closed lasts only as long as the meeting's binding; forgetting the meeting puts the slot
    // back to Open.
    EXPECT_EQ(data->proposal.state, ProposalSlot::State::Open);
  }

  // Binding a meeting starts it afresh, whatever was there.
  roster.lock()->dismissed["s2"] = RosterClock::now() + std::chrono::seconds(5);
  roster.lock()->proposal.state = ProposalSlot::State::Closed;
  // A leftover dismissal would mute s2 in the new meeting, and a leftover Closed state would
  // refuse its proposals.
  reset_live_roster(roster, "m3");
  EXPECT_TRUE(roster.lock()->dismissed.empty());
  EXPECT_EQ(roster.lock()->proposal.state, ProposalSlot::State::Open);
}

TEST(RosterEntryJson, CarriesEvidenceOnlyForSuggestions) {
  RosterEntry asserted = entry_of("s1", RosterKind::Asserted);
  // A missing label keeps its key with the value null, whereas an asserted entry has no evidence
  // keys at all.
  asserted.label.reset();
  EXPECT_EQ(roster_entry_json(asserted).dump(),
            R"({"speakerId":"s1","speakerLabel":null,"speakerColor":4,"kind":"asserted"})");

  RosterEntry maybe = entry_of("s2", RosterKind::Maybe);
  maybe.evidence->last_heard_ms = 1700000000123;
  maybe.evidence->line_ids = {"l1", "l2"};
  maybe.evidence->count = 2;
  maybe.evidence->last_text = "hi";
  maybe.best_distance = 0.25f;
  // The whole text is compared, so key names and their order are fixed as well. The margin was
  // never set and still appears, as null, because a Maybe entry always lists both match figures.
  EXPECT_EQ(roster_entry_json(maybe).dump(),
            R"({"speakerId":"s2","speakerLabel":"Ann","speakerColor":4,"kind":"maybe",)"
            R"("channel":"system","lastHeardAtMs":1700000000123,"sourceSegmentIds":["l1","l2"],)"
            R"("evidenceCount":2,"bestDistance":0.25,"margin":null,"lastUtteranceText":"hi"})");
  // Single-precision values are sent in their own shortest form, not widened.
  maybe.best_distance = 0.3f;
  maybe.margin = 0.1f;
  // 0.3f widened to double would print as 0.30000001192092896. The 0.25 used above is exact in
  // binary and can't show the difference.
  EXPECT_NE(roster_entry_json(maybe).dump().find(R"("bestDistance":0.3,"margin":0.1,)"),
            std::string::npos)
      << roster_entry_json(maybe).dump();
  maybe.margin = std::numeric_limits<float>::quiet_NaN();
  // JSON has no way to write NaN, so the value becomes null, just like a margin that was never
  // set.
  EXPECT_EQ(roster_entry_json(maybe)["margin"], nullptr) << "not a finite number";

  const auto inferred = roster_entry_json(entry_of("s3", RosterKind::Inferred));
  EXPECT_EQ(inferred["kind"], "inferred");
  EXPECT_EQ(inferred["lastUtteranceText"], nullptr);
  // An inferred entry omits the two match figures altogether, while a Maybe entry writes an unset
  // one as null.
  EXPECT_FALSE(inferred.contains("bestDistance"));
  EXPECT_FALSE(inferred.contains("margin"));
}

TEST(RosterEvidenceText, TrimsAndCutsAt160Characters) {
  // This letter takes two bytes in UTF-8, so 200 of them make 400 bytes. A cut at byte 160 would
  // keep only 80 letters.
  const std::string e_acute = "\xC3\xA9";
  std::string accents;
  for (int i = 0; i < 200; ++i)
    accents += e_acute;
  std::string accents_160;
  for (int i = 0; i < 160; ++i)
    accents_160 += e_acute;
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  // Trimming comes before the length check: 161 letters between spaces are one too many and lose
  // one, while exactly 160 stay whole without an ellipsis. The ellipsis is added on top of the
  // 160, so a cut text has 161 characters. Blank text gives no value rather than an empty string.
  const Case cases[] = {
      {"  hello \n", "hello"},
      {" \t\n ", std::nullopt},
      {"", std::nullopt},
      {std::string(160, 'a'), std::string(160, 'a')},
      {std::string(200, 'a'), std::string(160, 'a') + "\u2026"},
      {"  " + std::string(161, 'b') + "  ", std::string(160, 'b') + "\u2026"},
      // Characters, not bytes: 200 two-byte letters keep 160 of them.
      {accents, accents_160 + "\u2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(roster_evidence_text(c.text), c.expected);
  }
}

TEST(RosterMaySuggest, HonoursTheMeetingAndUnexpiredDismissals) {
  // A fixed time point, passed in as the current time, lets the checks hit the expiry instant
  // exactly.
  const RosterClock::time_point t0{std::chrono::seconds(1000)};
  LiveRosterData roster;
  roster.meeting_id = "m1";
  // The stored value is the moment the dismissal ends, not the moment it was made.
  roster.dismissed["s1"] = t0;
  EXPECT_FALSE(roster_may_suggest(roster, "m2", "s2", t0));
  EXPECT_TRUE(roster_may_suggest(roster, "m1", "s2", t0));
  // One millisecond before the end the speaker is still barred, and at the end itself (t0) no
  // longer, so the bar holds while now < end. The refused question leaves the dismissal in place.
  EXPECT_FALSE(roster_may_suggest(roster, "m1", "s1", t0 - std::chrono::milliseconds(1)));
  EXPECT_TRUE(roster.dismissed.contains("s1"));
  // This question also changes state: a yes for an expired dismissal erases it, which is why the
  // roster is passed non-const.
  EXPECT_TRUE(roster_may_suggest(roster, "m1", "s1", t0));
  EXPECT_FALSE(roster.dismissed.contains("s1")) << "an expired dismissal is removed";
}

TEST(SuggestKnownSpeaker, CreatesThenRefreshesTheMaybeEntry) {
  LiveRoster roster;
  reset_live_roster(roster, "m1");
  auto first = suggest_known_speaker(roster, voice("l1", 0.30f, "  first words "));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind, RosterSuggestion::Kind::New);
  EXPECT_EQ(first->entry.kind, RosterKind::Maybe);
  ASSERT_TRUE(first->entry.evidence);
  EXPECT_EQ(first->entry.evidence->count, 1u);
  EXPECT_EQ(first->entry.evidence->channel, "microphone");
  EXPECT_EQ(first->entry.evidence->last_text, "first words");
  EXPECT_GT(first->entry.evidence->last_heard_ms, 0);
  // Exact float comparison works here because the distance is stored as given, not calculated.
  EXPECT_EQ(first->entry.best_distance, 0.30f);

  // A farther match and a blank text keep the best distance and the last text.
  auto second = suggest_known_speaker(roster, voice("l2", 0.35f, "   "));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->kind, RosterSuggestion::Kind::Refreshed);
  EXPECT_EQ(second->entry.evidence->count, 2u);
  // The refresh still counts the line and adds its id, even though neither its distance nor its
  // text was kept.
  EXPECT_EQ(second->entry.evidence->line_ids, (std::vector<std::string>{"l1", "l2"}));
  EXPECT_EQ(second->entry.best_distance, 0.30f);
  EXPECT_EQ(second->entry.evidence->last_text, "first words");

  auto third = suggest_known_speaker(roster, voice("l3", 0.2f, "closer"));
  ASSERT_TRUE(third);
  EXPECT_EQ(third->entry.best_distance, 0.2f);
  EXPECT_EQ(third->entry.evidence->last_text, "closer");
  // The returned entry equals what the roster now stores, so a caller can pass it on without
  // reading the roster again.
  EXPECT_EQ(roster.lock()->entries.at("s1"), third->entry);
}

TEST(SuggestKnownSpeaker, SkipsParticipantsDismissalsAndOtherMeetings) {
  LiveRoster roster;
  reset_live_roster(roster, "m1");
  roster.lock()->entries.emplace("s1", entry_of("s1", RosterKind::Asserted));
  // A voice match must not turn a participant back into a suggestion, so an asserted speaker gives
  // no result and keeps its kind.
  EXPECT_FALSE(suggest_known_speaker(roster, voice("l1", 0.3f)));
  EXPECT_EQ(roster.lock()->entries.at("s1").kind, RosterKind::Asserted);

  // Binding the same meeting again also drops the asserted entry, so that the dismissal alone
  // decides the next result.
  reset_live_roster(roster, "m1");
  roster.lock()->dismissed["s1"] = RosterClock::now() + std::chrono::seconds(60);
  EXPECT_FALSE(suggest_known_speaker(roster, voice("l1", 0.3f)));
  // suggest_known_speaker isn't handed a time as roster_may_suggest is, so the test moves the
  // stored end into the past instead of waiting.
  roster.lock()->dismissed["s1"] = RosterClock::now() - std::chrono::milliseconds(1);
  EXPECT_TRUE(suggest_known_speaker(roster, voice("l1", 0.3f)));

  reset_live_roster(roster, "m2");
  // voice() names "m1", so a roster bound to "m2" refuses it though it holds neither an entry nor
  // a dismissal.
  EXPECT_FALSE(suggest_known_speaker(roster, voice("l1", 0.3f)));
}

TEST(InferRosterSpeaker, GivesAParticipantInferredEvidence) {
  LiveRoster roster;
  reset_live_roster(roster, "m1");
  EXPECT_FALSE(infer_roster_speaker(roster, "m1", "s1", "system", "l1", "text"))
      << "not on the roster";
  roster.lock()->entries.emplace("s1", entry_of("s1", RosterKind::Asserted));
  auto first = infer_roster_speaker(roster, "m1", "s1", "system", "l1", "one");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind, RosterKind::Inferred);
  EXPECT_EQ(first->evidence->count, 1u);
  // The channel follows the newest line, but an empty text keeps the previous one, as it does for
  // a voice match.
  auto second = infer_roster_speaker(roster, "m1", "s1", "microphone", "l2", "");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->evidence->count, 2u);
  EXPECT_EQ(second->evidence->channel, "microphone");
  EXPECT_EQ(second->evidence->last_text, "one");
  EXPECT_EQ(second->evidence->line_ids, (std::vector<std::string>{"l1", "l2"}));

  // The count stops at the largest 32-bit value. Plain unsigned addition would wrap to 0 and make
  // a much-heard speaker look unheard.
  roster.lock()->entries.at("s1").evidence->count = UINT32_MAX;
  EXPECT_EQ(infer_roster_speaker(roster, "m1", "s1", "system", "l3", "x")->evidence->count,
            UINT32_MAX);

  // A Maybe isn't a participant yet, so a line can't make it Inferred; it has to be asserted
  // first.
  roster.lock()->entries.emplace("s2", entry_of("s2", RosterKind::Maybe));
  EXPECT_FALSE(infer_roster_speaker(roster, "m1", "s2", "system", "l4", "x"));
}

TEST(PushSourceSegmentId, KeepsTheEightNewestDistinctLines) {
  std::vector<std::string> ids;
  for (int i = 1; i <= 8; ++i)
    push_source_segment_id(ids, "l" + std::to_string(i));
  // The repeated id also keeps its place: l3 stays third instead of moving to the end, so age goes
  // by first arrival.
  push_source_segment_id(ids, "l3");
  EXPECT_EQ(ids, (std::vector<std::string>{"l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8"}))
      << "a line already there is not added again";
  push_source_segment_id(ids, "l9");
  EXPECT_EQ(ids, (std::vector<std::string>{"l2", "l3", "l4", "l5", "l6", "l7", "l8", "l9"}))
      << "a ninth line pushes out the oldest";
}

TEST(SuggestKnownSpeaker, EvidenceHoldsAtMostEightLines) {
  LiveRoster roster;
  reset_live_roster(roster, "m1");
  std::optional<RosterSuggestion> last;
  // Ten lines against room for eight push out l1 and l2, leaving l3 to l10.
  for (int i = 1; i <= 10; ++i)
    last = suggest_known_speaker(roster, voice("l" + std::to_string(i), 0.3f));
  ASSERT_TRUE(last);
  EXPECT_EQ(last->entry.evidence->line_ids,
            (std::vector<std::string>{"l3", "l4", "l5", "l6", "l7", "l8", "l9", "l10"}));
  EXPECT_EQ(last->entry.evidence->count, 10u) << "the count goes on past the list";
  EXPECT_EQ(suggest_known_speaker(roster, voice("l10", 0.3f))->entry.evidence->line_ids.back(),
            "l10");
}

TEST(RosterDismiss, TakesOffTheSuggestionForTenMinutes) {
  // One time point is shared by call and check, so the expected end can be compared exactly as t0
  // plus 600 seconds.
  const RosterClock::time_point t0 = RosterClock::now();
  struct Case {
    const char* name;
    std::optional<RosterKind> before; // none: no entry
    const char* meeting;
    bool changed;
    std::optional<RosterKind> after; // none: off the roster
  };
  // Dismissing goes one step back. A Maybe leaves the roster, while an Inferred speaker falls back
  // to Asserted because it remains a participant. An asserted speaker has no suggestion to take
  // back, so the answer is false.
  const Case cases[] = {
      {"maybe", RosterKind::Maybe, "m1", true, std::nullopt},
      {"inferred", RosterKind::Inferred, "m1", true, RosterKind::Asserted},
      {"asserted", RosterKind::Asserted, "m1", false, RosterKind::Asserted},
      {"no entry", std::nullopt, "m1", false, std::nullopt},
      {"other meeting", RosterKind::Maybe, "m2", false, RosterKind::Maybe},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LiveRoster roster;
    reset_live_roster(roster, "m1");
    if (c.before) roster.lock()->entries.emplace("s1", entry_of("s1", *c.before));
    EXPECT_EQ(roster_dismiss(roster, c.meeting, "s1", t0), c.changed);
    auto data = roster.lock();
    auto it = data->entries.find("s1");
    if (!c.after) {
      EXPECT_EQ(it, data->entries.end());
    } else {
      ASSERT_NE(it, data->entries.end());
      EXPECT_EQ(it->second.kind, *c.after);
      EXPECT_EQ(it->second.label, "Ann");
      EXPECT_EQ(it->second.evidence.has_value(), *c.after != RosterKind::Asserted);
    }
    if (c.changed) {
      EXPECT_EQ(data->dismissed.at("s1"), t0 + std::chrono::seconds(600));
    } else {
      // A call that changed nothing must not leave a dismissal behind, or it would block later
      // suggestions of that speaker.
      EXPECT_TRUE(data->dismissed.empty());
    }
  }
}

TEST(RosterDismiss, ADismissedVoiceComesBackFreshAfterTenMinutes) {
  LiveRoster roster;
  reset_live_roster(roster, "m1");
  ASSERT_TRUE(suggest_known_speaker(roster, voice("l1", 0.3f)));
  ASSERT_TRUE(suggest_known_speaker(roster, voice("l2", 0.3f)));
  ASSERT_TRUE(roster_dismiss(roster, "m1", "s1"));
  EXPECT_FALSE(suggest_known_speaker(roster, voice("l3", 0.3f)));

  // As if the ten minutes had passed.
  roster.lock()->dismissed.at("s1") -= kRosterDismissal;
  // The stored end now lies at the moment of dismissal, already past, so the voice is let through.
  // Dismissing removed the entry with l1 and l2, hence a New suggestion counting from 1 instead of
  // a refresh counting 3.
  auto again = suggest_known_speaker(roster, voice("l4", 0.3f));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->kind, RosterSuggestion::Kind::New);
  EXPECT_EQ(again->entry.evidence->count, 1u);
  EXPECT_EQ(again->entry.evidence->line_ids, std::vector<std::string>{"l4"});
}

TEST(RosterTakeEntry, RemovesAndAnswersTheEntry) {
  LiveRoster roster;
  reset_live_roster(roster, "m1");
  // The guard stays held across the calls because roster_take_entry works on the map itself, not
  // on the roster, and so fits inside a larger locked step.
  auto data = roster.lock();
  data->entries.emplace("s1", entry_of("s1", RosterKind::Maybe));
  EXPECT_EQ(roster_take_entry(data->entries, "s1"), entry_of("s1", RosterKind::Maybe));
  EXPECT_TRUE(data->entries.empty());
  EXPECT_FALSE(roster_take_entry(data->entries, "s1"));
}

TEST(CollectMeetingProposals, CopiesTheBoundMeetingsSuggestions) {
  LiveRoster roster;
  reset_live_roster(roster, "m1");
  {
    auto data = roster.lock();
    data->entries.emplace("a", entry_of("a", RosterKind::Asserted));
    data->entries.emplace("i", entry_of("i", RosterKind::Inferred));
    data->entries.emplace("m", entry_of("m", RosterKind::Maybe));
  }
  const auto proposals = collect_meeting_proposals(roster, "m1");
  // The asserted speaker is left out: it is settled, with nothing to propose.
  ASSERT_EQ(proposals.size(), 2u);
  EXPECT_EQ(proposals[0].speaker_id, "i");
  EXPECT_EQ(proposals[1].speaker_id, "m");
  EXPECT_TRUE(collect_meeting_proposals(roster, "m2").empty());
}

TEST(ProposalSlot, OnlyTheSameProposalIsWithdrawn) {
  const session::LockProposal proposal{
      .meeting_id = "m1", .kind = "oneOnOne", .locks = {{"mic", "me", std::nullopt, 1}}};
  ProposalSlot slot;
  EXPECT_FALSE(clone_lock_proposal(slot)) << "open";
  EXPECT_FALSE(take_lock_proposal_if_matches(slot, proposal));

  slot = ProposalSlot{ProposalSlot::State::Pending, proposal};
  EXPECT_EQ(clone_lock_proposal(slot), proposal);
  auto other = proposal;
  // The comparison reaches into the locks, so a proposal with the same meeting and kind but one
  // changed label counts as another, and the pending one stays.
  other.locks[0].label = "Me";
  EXPECT_FALSE(take_lock_proposal_if_matches(slot, other)) << "a label differs";
  EXPECT_EQ(slot.state, ProposalSlot::State::Pending);
  EXPECT_TRUE(take_lock_proposal_if_matches(slot, proposal));
  // Withdrawing puts the slot back to its default, Open and empty, so a new proposal can follow.
  // Closing doesn't allow that.
  EXPECT_EQ(slot, ProposalSlot{});

  slot.state = ProposalSlot::State::Closed;
  EXPECT_FALSE(clone_lock_proposal(slot));
  // Withdrawing from a Closed slot must not reopen it.
  EXPECT_FALSE(take_lock_proposal_if_matches(slot, proposal));
  EXPECT_EQ(slot.state, ProposalSlot::State::Closed);
}

TEST(ProposalSlot, ProposedOnlyFromOpenAndClosedForGood) {
  const session::LockProposal first{
      .meeting_id = "m1", .kind = "soloMic", .locks = {{"mic", "me", std::nullopt, 1}}};
  auto second = first;
  second.kind = "oneOnOne";

  ProposalSlot slot;
  EXPECT_TRUE(offer_lock_proposal(slot, first));
  EXPECT_FALSE(offer_lock_proposal(slot, second)) << "one pending at a time";
  EXPECT_EQ(clone_lock_proposal(slot), first);

  // The answer tells whether a proposal was pending, not whether the slot was closed; the slot
  // ends up Closed either way.
  EXPECT_TRUE(close_lock_proposal(slot));
  EXPECT_EQ(slot, (ProposalSlot{ProposalSlot::State::Closed, std::nullopt}));
  EXPECT_FALSE(close_lock_proposal(slot)) << "nothing pending the second time";
  EXPECT_FALSE(offer_lock_proposal(slot, second));
  EXPECT_FALSE(clone_lock_proposal(slot));

  ProposalSlot open;
  EXPECT_FALSE(close_lock_proposal(open));
  EXPECT_FALSE(offer_lock_proposal(open, first)) << "closed without a proposal all the same";
}

// Unlike roster_dismiss, which takes a Maybe off the roster, this call keeps the speaker and makes
// it Asserted. The event goes out only when a Maybe was cleared; a Fresh assertion adds an entry
// without one.
TEST(DismissRosterCandidate, AssertsTheSpeakerAndTellsOfAClearedMaybe) {
  using Kind = RosterAssertOutcome::Kind;
  struct Case {
    const char* name;
    std::optional<RosterKind> before;
    const char* meeting;
    Kind outcome;
    bool emits;
    std::optional<RosterKind> after;
  };
  const Case cases[] = {
      {"maybe", RosterKind::Maybe, "m1", Kind::ClearedMaybe, true, RosterKind::Asserted},
      {"inferred", RosterKind::Inferred, "m1", Kind::AlreadyAsserted, false, RosterKind::Inferred},
      {"asserted", RosterKind::Asserted, "m1", Kind::AlreadyAsserted, false, RosterKind::Asserted},
      {"no entry", std::nullopt, "m1", Kind::Fresh, false, RosterKind::Asserted},
      {"other meeting", RosterKind::Maybe, "m2", Kind::NotActive, false, RosterKind::Maybe},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A rig for each case keeps events of earlier cases out of the count below.
    SuggestionRig rig;
    reset_live_roster(*rig.state->live_roster, "m1");
    if (c.before) rig.state->live_roster->lock()->entries.emplace("s1", entry_of("s1", *c.before));

    EXPECT_EQ(dismiss_roster_candidate(rig.app, c.meeting, "s1").kind, c.outcome);

    auto events = rig.events("speaker:candidate_dismissed");
    if (c.emits) {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].dump(), R"({"meetingId":"m1","speakerId":"s1"})");
    } else {
      EXPECT_TRUE(events.empty());
    }
    auto data = rig.state->live_roster->lock();
    ASSERT_TRUE(data->entries.contains("s1"));
    // Dereferencing is valid because each case sets after; a case expecting no entry would also
    // need the contains check above changed.
    EXPECT_EQ(data->entries.at("s1").kind, *c.after);
  }
}

} // namespace
} // namespace vorma::app::speaker
