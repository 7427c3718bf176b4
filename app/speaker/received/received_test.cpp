/*
 * Tests the in-memory candidate store and the attribution pass against a real database and a
 * captured event stream. The first group places entries directly into the pending and dismissed
 * maps or the live roster, calls one operation, and reads back what is left, what was returned and
 * what was announced. The second group flags copied meetings as due, runs the whole pass, and
 * reads the attributions, flags, events and worker queue. Guards are kept short throughout,
 * because the functions under test lock the same mutex.
 */
#include "app/speaker/received/received.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/speaker/testing/learn_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::speaker {
namespace {

using testing::learn::LearnTest;
using testing::learn::Line;
using testing::learn::near;
using testing::learn::voice;
using Ids = std::vector<std::string>;

constexpr std::string_view kM1 = "0b7e2a58-93c4-4d1e-8a6f-2c5d9e1f3a47";
constexpr std::string_view kM2 = "5d2c8e41-7a3b-4f69-9c1d-8e4b2a6f0c35";

// Builds a complete "maybe" with fixed values. The label and colour are checked again when a
// candidate is taken, and the line ids tell which source an entry came from.
RosterEntry maybe_of(std::string id, Ids lines = {"l1"}) {
  RosterEntry entry;
  entry.speaker_id = std::move(id);
  entry.label = "Label";
  entry.color = 3;
  entry.kind = RosterKind::Maybe;
  entry.evidence = RosterEvidence{.channel = "system",
                                  .last_heard_ms = 1000,
                                  .line_ids = std::move(lines),
                                  .count = 1,
                                  .last_text = "hello"};
  entry.best_distance = 0.2f;
  return entry;
}

std::vector<RosterEntry> maybes(const Ids& ids) {
  std::vector<RosterEntry> out;
  for (const auto& id : ids)
    out.push_back(maybe_of(id));
  return out;
}

class ReceivedCandidatesTest : public LearnTest {
protected:
  // The application state's own object, so tests that call a function with `app_` and tests that
  // pass the candidates directly work on the same data.
  ReceivedCandidates& received() { return *state_->received_candidates; }
  Ids pending(std::string_view meeting_id) {
    auto data = received().lock();
    auto it = data->pending.find(meeting_id);
    return it == data->pending.end() ? Ids{"<none>"} : candidate_ids(it->second);
  }
  StoredCandidates store(std::string_view meeting_id, const Ids& ids) {
    auto stored = store_received_candidates(received(), pool(), meeting_id, maybes(ids));
    EXPECT_TRUE(stored) << stored.error().message;
    return stored ? *stored : StoredCandidates{};
  }
};

TEST_F(ReceivedCandidatesTest, StoringReportsAChangeOfTheIdListOnly) {
  meeting(kM1);
  struct Step {
    Ids candidates;
    bool changed;
    Ids pending;
  };
  // The steps build on each other: `changed` compares each list with the one the step before left
  // behind. The last step goes from no list to no list, hence false.
  const Step steps[] = {
      {{"a", "b"}, true, {"a", "b"}}, {{"a", "b"}, false, {"a", "b"}},
      {{"b", "a"}, true, {"b", "a"}}, // the same people in another order
      {{}, true, {"<none>"}},         // an empty list clears the meeting
      {{}, false, {"<none>"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(step.candidates, ",")));
    const auto stored = store(kM1, step.candidates);
    EXPECT_EQ(stored.changed, step.changed);
    EXPECT_EQ(candidate_ids(stored.stored), step.candidates);
    EXPECT_EQ(pending(kM1), step.pending);
  }
}

TEST_F(ReceivedCandidatesTest, DismissedPeopleAndGoneMeetingsAreNotStored) {
  meeting(kM1);
  // Put straight into the map, so that only the filter of the storing call is tested.
  received().lock()->dismissed[std::string(kM1)] = {"b"};
  const auto stored = store(kM1, {"a", "b", "c"});
  EXPECT_EQ(candidate_ids(stored.stored), (Ids{"a", "c"}));
  EXPECT_EQ(stored.stored[0], maybe_of("a")) << "stored as given";

  // A meeting deleted meanwhile keeps nothing, and its old candidates go.
  received().lock()->pending[std::string(kM2)] = maybes({"a"});
  const auto gone = store(kM2, {"a"});
  // The ids went from {a} to nothing, which counts as a change.
  EXPECT_TRUE(gone.changed);
  EXPECT_TRUE(gone.stored.empty());
  EXPECT_EQ(pending(kM2), Ids{"<none>"});
}

TEST_F(ReceivedCandidatesTest, DroppingRemovesEveryEntryOfTheSpeaker) {
  EXPECT_FALSE(drop_received_candidate(received(), kM1, "a")) << "no list";
  // "a" is in the list twice, so a removal that stopped at the first match would leave {b, a}.
  received().lock()->pending[std::string(kM1)] = maybes({"a", "b", "a"});
  EXPECT_TRUE(drop_received_candidate(received(), kM1, "a"));
  EXPECT_EQ(pending(kM1), Ids{"b"});
  EXPECT_TRUE(drop_received_candidate(received(), kM1, "b"));
  EXPECT_EQ(pending(kM1), Ids{}) << "an emptied list stays";
  EXPECT_FALSE(drop_received_candidate(received(), kM1, "b"));
}

TEST_F(ReceivedCandidatesTest, ADismissalIsAnnouncedOnlyWhenACandidateWent) {
  // No meeting row is needed: dropping and announcing work on the maps alone.
  received().lock()->pending[std::string(kM1)] = maybes({"a"});
  // "b" is not pending, so the call returns before either event.
  dismiss_received_candidate(received(), app_, kM1, "b");
  EXPECT_TRUE(shell_.emitted().empty());

  dismiss_received_candidate(received(), app_, kM1, "a");
  // The dismissal comes first and the invalidation second.
  ASSERT_EQ(shell_.emitted().size(), 2u);
  EXPECT_EQ(shell_.emitted()[0].event, "speaker:candidate_dismissed");
  EXPECT_EQ(shell_.emitted()[0].payload.dump(),
            fmt::format(R"({{"meetingId":"{}","speakerId":"a"}})", kM1));
  EXPECT_EQ(invalidated(), Ids{"rowMaybes"});
}

TEST_F(ReceivedCandidatesTest, TakingPrefersTheLiveRoster) {
  struct Case {
    const char* name;
    std::optional<RosterKind> live; // the live roster's entry for "a" (bound to kM1)
    std::string_view meeting;
    bool received_candidate;
    std::optional<Ids> taken;             // the lines handed back
    std::optional<RosterKind> live_after; // none: off the roster
    Ids pending_after;
  };
  // Roster lines are named "r1" and received ones "l1", so `taken` shows which side answered. An
  // asserted entry is no candidate, so that case falls through to "l1" and leaves the roster as it
  // was.
  const Case cases[] = {
      {"live maybe", RosterKind::Maybe, kM1, true, Ids{"r1"}, std::nullopt, {"a"}},
      {"live inferred", RosterKind::Inferred, kM1, false, Ids{"r1"}, RosterKind::Asserted, {}},
      {"live asserted", RosterKind::Asserted, kM1, true, Ids{"l1"}, RosterKind::Asserted, {}},
      {"another meeting", std::nullopt, kM2, true, Ids{"l1"}, std::nullopt, {}},
      {"nobody", std::nullopt, kM1, false, std::nullopt, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Binds the roster to kM1 for each case and clears what the previous one left, so the kM2 case
    // finds a roster that belongs to another meeting.
    reset_live_roster(*state_->live_roster, std::string(kM1));
    if (c.live) {
      RosterEntry entry = maybe_of("a", {"r1"});
      entry.kind = *c.live;
      // Mirrors what an accepted suggestion looks like, since taking one clears its evidence.
      if (*c.live == RosterKind::Asserted) entry.evidence.reset();
      state_->live_roster->lock()->entries.emplace("a", entry);
    }
    received().lock()->pending[std::string(c.meeting)] =
        c.received_candidate ? maybes({"a"}) : std::vector<RosterEntry>{};

    const auto taken = take_candidate(app_, c.meeting, "a");
    ASSERT_EQ(taken.has_value(), c.taken.has_value());
    if (taken) {
      EXPECT_EQ(taken->source_segment_ids, *c.taken);
      EXPECT_EQ(taken->speaker_label, "Label");
      EXPECT_EQ(taken->speaker_color, 3);
    }
    {
      // The scope ends the roster's lock before `pending` takes that of the received candidates;
      // the two are not held together.
      auto roster = state_->live_roster->lock();
      auto it = roster->entries.find("a");
      ASSERT_EQ(it != roster->entries.end(), c.live_after.has_value());
      if (c.live_after) {
        EXPECT_EQ(it->second.kind, *c.live_after);
        EXPECT_FALSE(it->second.evidence) << "the suggestion's evidence goes";
      }
    }
    // In the "live maybe" case the received "a" is still there: the roster answered first, and its
    // counterpart was not touched.
    EXPECT_EQ(pending(c.meeting), c.pending_after);
    received().lock()->pending.clear();
  }
}

TEST_F(ReceivedCandidatesTest, DismissingCoversTheLiveRosterAndTheReceivedCandidates) {
  meeting(kM1);
  struct Case {
    const char* name;
    std::optional<RosterKind> live; // the live roster (bound to kM1) holds "a" so
    std::string_view meeting;
    bool received_candidate;
    bool changed;
    bool live_entry_after;
  };
  // An inferred person stays on the roster after the dismissal, yet the call reports a change. In
  // the last case the roster's "a" belongs to kM1, so dismissing it for kM2 leaves it there.
  const Case cases[] = {
      {"live maybe", RosterKind::Maybe, kM1, false, true, false},
      {"live inferred", RosterKind::Inferred, kM1, false, true, true},
      {"live asserted, nothing pending", RosterKind::Asserted, kM1, false, false, true},
      {"received only", std::nullopt, kM1, true, true, false},
      {"not the live meeting", RosterKind::Maybe, kM2, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_live_roster(*state_->live_roster, std::string(kM1));
    if (c.live) {
      RosterEntry entry = maybe_of("a");
      entry.kind = *c.live;
      state_->live_roster->lock()->entries.emplace("a", entry);
    }
    // "b" is in every list, so the check below also shows that the dismissal leaves other people
    // alone.
    received().lock()->pending[std::string(c.meeting)] =
        c.received_candidate ? maybes({"a", "b"}) : maybes({"b"});

    EXPECT_EQ(dismiss_meeting_candidate(app_, c.meeting, "a"), c.changed);

    EXPECT_EQ(state_->live_roster->lock()->entries.contains("a"), c.live_entry_after);
    EXPECT_EQ(pending(c.meeting), Ids{"b"});
    EXPECT_TRUE(received().lock()->dismissed.at(std::string(c.meeting)).contains("a"))
        << "dismissed for the meeting whatever the roster held";
    // Both maps are emptied, or a dismissal would carry over and satisfy the next case's check for
    // the same meeting.
    received().lock()->pending.clear();
    received().lock()->dismissed.clear();
  }
  EXPECT_TRUE(shell_.emitted().empty()) << "the command announces, not this";
}

TEST_F(ReceivedCandidatesTest, ADismissedPersonNeverComesBackWhileTheProcessLives) {
  meeting(kM1);
  // False because nothing shown has changed: neither the roster nor a pending list held "a". The
  // dismissal is recorded all the same, as the next two calls show.
  ASSERT_TRUE(dismiss_meeting_candidate(app_, kM1, "a") == false);
  EXPECT_EQ(candidate_ids(store(kM1, {"a", "b"}).stored), Ids{"b"});
  EXPECT_EQ(candidate_ids(store(kM1, {"a"}).stored), Ids{});
}

TEST_F(ReceivedCandidatesTest, ForgettingAMeetingDropsOnlyItsEntries) {
  {
    // The guard has to end with this scope, since `forget_meeting` locks the same mutex and would
    // otherwise wait forever.
    auto data = received().lock();
    data->pending[std::string(kM1)] = maybes({"a"});
    data->pending[std::string(kM2)] = maybes({"b"});
    data->dismissed[std::string(kM1)] = {"c"};
  }
  received().forget_meeting(kM1);
  auto data = received().lock();
  EXPECT_FALSE(data->pending.contains(kM1));
  EXPECT_FALSE(data->dismissed.contains(kM1));
  EXPECT_TRUE(data->pending.contains(kM2));
}

// ---------------------------------------------------------------------------
// The attribution pass

class AttributeReceived : public LearnTest {
protected:
  // Gives "flag|generation": "0|0" is a cleared flag at generation 0, and "1|5" is still due at
  // generation 5.
  std::string due(std::string_view meeting_id) {
    return rows(fmt::format(
        "SELECT attributionDue, attributionGen FROM meeting_copied WHERE meetingId = '{}'",
        meeting_id));
  }
  // Gives "speaker|kind|rule|confidence", with NULL spelled out for an empty column.
  std::string attribution(std::string_view segment_id) {
    return rows(fmt::format("SELECT speakerId, assignmentKind, matchRule, confidence FROM "
                            "segment WHERE id = '{}'",
                            segment_id));
  }
  // How often the pass's own `db:invalidated` was sent (each announced
  // re-attribution sends its own as well).
  long passes_announced() const {
    const auto sent = invalidated();
    // Matches the exact list of domains in the order the pass sends them, which sets its event
    // apart from the others.
    return std::count(sent.begin(), sent.end(), "transcript,speakers,participants,meetingChrome");
  }
  std::set<std::string> queued() {
    // The marker gives `wait_and_take` something to take even when the pass queued nothing, so a
    // test that expects an empty queue does not hang. Taking also empties the queue.
    state_->row_maybes->enqueue(std::vector<std::string>{"<marker>"});
    auto taken = state_->row_maybes->wait_and_take();
    taken.erase("<marker>");
    return taken;
  }
};

TEST_F(AttributeReceived, AnEmptyQueueDoesNothing) {
  // The meeting has no `meeting_copied` row, so the pass does not find it.
  meeting(kM1);
  attribute_received_meetings(app_);
  EXPECT_TRUE(shell_.emitted().empty());
  EXPECT_TRUE(queued().empty());
}

TEST_F(AttributeReceived, WithoutVoicesTheUserTakesTheUnattributedMicrophoneLines) {
  // Bob has no voice reference. With one, the library would no longer count as being without
  // voices, and the fallback would not run.
  speaker("bob", "Bob");
  meeting(kM1);
  copied(kM1);
  line({.id = "mic1", .meeting = std::string(kM1), .source = "microphone"});
  line({.id = "mic2", .meeting = std::string(kM1), .source = "microphone", .start = 10});
  // A microphone line too, but assigned by hand: having a speaker is what keeps it from the user.
  line({.id = "mic3",
        .meeting = std::string(kM1),
        .source = "microphone",
        .speaker = "bob",
        .start = 20,
        .manual = true});
  line({.id = "sys1", .meeting = std::string(kM1), .source = "system", .start = 30});

  attribute_received_meetings(app_);

  // Rule and confidence are NULL because no voice was compared.
  EXPECT_EQ(attribution("mic1"), user_id_ + "|matched|NULL|NULL");
  EXPECT_EQ(attribution("mic2"), user_id_ + "|matched|NULL|NULL");
  EXPECT_EQ(attribution("mic3"), "bob|manual|NULL|NULL");
  EXPECT_EQ(attribution("sys1"), "NULL|NULL|NULL|NULL");
  EXPECT_EQ(due(kM1), "0|0");
  EXPECT_EQ(passes_announced(), 1);
  const auto assigned = events("speaker:batch_assigned");
  // Both lines travel in one event; the re-match before the fallback moved nothing and added no
  // event of its own.
  ASSERT_EQ(assigned.size(), 1u);
  EXPECT_EQ(assigned[0]["assignments"].size(), 2u);
  EXPECT_EQ(queued(), (std::set<std::string>{std::string(kM1)}));
}

TEST_F(AttributeReceived, AUserRemovedFromTheMeetingGetsNothing) {
  meeting(kM1);
  copied(kM1);
  removed(kM1, user_id_);
  line({.id = "mic1", .meeting = std::string(kM1), .source = "microphone"});
  attribute_received_meetings(app_);
  // The same microphone line would go to the user if there were no removal, as the test above
  // shows.
  EXPECT_EQ(attribution("mic1"), "NULL|NULL|NULL|NULL");
  EXPECT_EQ(due(kM1), "0|0") << "still done";
  EXPECT_EQ(queued(), (std::set<std::string>{std::string(kM1)}));
}

TEST_F(AttributeReceived, AMeetingFlaggedAgainMeanwhileStaysDue) {
  meeting(kM1);
  meeting(kM2);
  // Starts at generation 4, which is what the pass reads and later asks for when it clears the
  // flag.
  copied(kM1, 4);
  copied(kM2);
  // The only line of the two meetings, so the user's fallback fires the trigger once and raises
  // the generation from 4 to 5. Clearing with 4 then finds no row.
  line({.id = "mic1", .meeting = std::string(kM1), .source = "microphone"});
  // As the sync applier does when more of the copy arrives during the pass.
  exec(fmt::format("CREATE TEMP TRIGGER more_arrived AFTER UPDATE OF speakerId ON segment "
                   "BEGIN UPDATE meeting_copied SET attributionGen = attributionGen + 1 "
                   "WHERE meetingId = '{}'; END",
                   kM1));
  // Created before the pass, so that it catches the lines logged during it.
  vorma::testing::LogCapture logs;

  attribute_received_meetings(app_);

  EXPECT_TRUE(logs.contains(fmt::format("speaker: copy_still_due meeting={}", kM1)));
  EXPECT_EQ(due(kM1), "1|5");
  EXPECT_EQ(due(kM2), "0|0");
  EXPECT_EQ(queued(), (std::set<std::string>{std::string(kM1), std::string(kM2)}))
      << "still announced as done for this pass";
  // Two meetings, but one announcement for the pass as a whole.
  EXPECT_EQ(passes_announced(), 1);
}

TEST_F(AttributeReceived, OnlyAutomaticAdditionAddsTheSeriesPeople) {
  speaker("ann", "Ann");
  // The reference also turns the user's fallback off, so any attribution below comes from matching
  // Ann's voice.
  voice_ref("ann", 0, voice(0));
  // Ann is a frequent speaker: she has an attributed line in the library.
  meeting(kM2);
  line({.id = "old", .meeting = std::string(kM2), .speaker = "ann"});
  using Mode = settings::KnownSpeakerSuggestions;
  // Each mode gets a received meeting of its own, so a participant or attribution from one round
  // cannot count in the next.
  for (auto mode : {Mode::SuggestOnly, Mode::Off, Mode::AutoAdd}) {
    SCOPED_TRACE(settings::to_string(mode));
    use_setting(mode);
    const std::string received = fmt::format("received-{}", settings::to_string(mode));
    meeting(received);
    copied(received);
    // Three lines near Ann's voice, enough for `series_people` to report her.
    for (int i = 0; i < 3; ++i)
      line({.id = fmt::format("{}-l{}", received, i),
            .meeting = received,
            .start = 10.0 * i,
            .end = 10.0 * i + 8,
            .embedding = near(0, 0.2f)});

    attribute_received_meetings(app_);

    const bool auto_add = mode == Mode::AutoAdd;
    // An empty result means no participant. In the mode that only suggests, Ann is not added
    // although her voice fits.
    EXPECT_EQ(rows(fmt::format("SELECT speakerId FROM meeting_participant WHERE meetingId = '{}'",
                               received)),
              auto_add ? "ann" : "");
    // Added, Ann's voice then takes the meeting's lines in the second re-match.
    EXPECT_EQ(attribution(received + "-l0").starts_with("ann|matched"), auto_add);
    // The flag is cleared in every mode, whether or not anyone was added.
    EXPECT_EQ(due(received), "0|0");
  }
}

} // namespace
} // namespace vorma::app::speaker
