/*
 * Runs the upload step against a test engine and a scripted mailbox, then compares what each side
 * holds afterwards. A test founds a group, queues entries in sync_outbox and calls the step at the
 * fixed time kNow. Results are read from the report, the outbox joined with its recorded
 * envelopes, the files in the outgoing folder and the messages that reach a recipient. Answers
 * pushed onto the mailbox's next_posts make coming posts fail, while posted keeps every attempt,
 * refused ones included. A second fixture gives the engine a roster the server does not share and
 * scripts the roster flow through the reconcile hook.
 */
#include "app/sync/engine/upload/upload.h"

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/sync/engine/upload/testing/upload_fixture.h"
#include "vorma-core/file_bytes.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-sync-core/hex.h"
#include "vorma-sync-core/roster/removal.h"

namespace vorma::app::sync {
namespace {

using ::testing::HasSubstr;
using testing::kNow;
using testing::Member;
using ::testing::StartsWith;
using vorma::sync::testing::member_c;
using vorma::sync::testing::member_d;
using vorma::sync::testing::member_p;
using vorma::sync::testing::opening_group;
using vorma::sync::testing::opening_group_with_d;

std::string payload_of(const testing::Received& got) {
  return std::string(got.body.payload.begin(), got.body.payload.end());
}

// The removal is built with A's keys against the roster that still holds D, then appended to it,
// so records.back() is the removal itself. The stale-envelope test sends exactly that record to
// the server.
vorma::sync::Roster without_d() {
  vorma::sync::Roster roster = opening_group_with_d();
  auto removal = vorma::sync::removal_record_for_member(
      vorma::sync::testing::member_a().identity.keys, member_d().record.id, roster);
  EXPECT_TRUE(removal);
  EXPECT_TRUE(vorma::sync::verify_roster_append(roster, *removal));
  return roster;
}

// The query helpers return text: columns are joined by "|", rows by ";", and a database NULL reads
// "NULL".
class UploadNext : public testing::UploadTest {
protected:
  // Adds to the shared report without clearing it, so a test that runs several steps assigns an
  // empty report in between when it wants the figures of one step only.
  std::expected<void, std::string> upload(const ReconcileRoster& reconcile = {}) {
    return upload_next(engine, kNow, report, reconcile);
  }
  // One row per entry: id, state, whether an envelope path is recorded, whether a message id is.
  // The LEFT JOIN keeps entries that have no envelope, so "1|queued|1|1;2|queued|0|0" means the
  // first was sealed and the second not touched. An empty string means the outbox is empty.
  std::string outbox() {
    return rows("SELECT o.id, o.state, e.envelope_path IS NOT NULL, e.message_id IS NOT NULL "
                "FROM sync_outbox o LEFT JOIN sync_outbox_envelope e ON e.entry_id = o.id "
                "ORDER BY o.id");
  }
  std::string out_seq() {
    return rows("SELECT peer, n FROM sync_seq WHERE direction = 'out' ORDER BY peer");
  }
  // Starts from the entry, not from the envelope: "NULL" says the entry is there without an
  // envelope, while an entry that is gone gives no row at all.
  std::string recorded_path(std::int64_t id) {
    return rows("SELECT e.envelope_path FROM sync_outbox o LEFT JOIN sync_outbox_envelope e "
                "ON e.entry_id = o.id WHERE o.id = " +
                std::to_string(id));
  }
  TickReport report;
};

TEST_F(UploadNext, QueuedChangesetsReachTheOtherDesktopInOrderAndLeaveTheOutbox) {
  ASSERT_NO_FATAL_FAILURE(found_group(opening_group()));
  queue(SyncMessageKind::Changeset, R"({"schema":2,"rows":[]})", {&member_c()}, {"m1"});
  queue(SyncMessageKind::Profile, R"({"name":"A"})", {&member_c()});

  ASSERT_TRUE(upload());
  EXPECT_EQ(report.sent, 2u);
  EXPECT_TRUE(report.problems.empty());
  EXPECT_EQ(outbox(), "");
  EXPECT_TRUE(outgoing_files().empty());

  const auto got = received_by(member_c());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].body.kind, 1);
  EXPECT_EQ(payload_of(got[0]), R"({"schema":2,"rows":[]})");
  EXPECT_EQ(got[1].body.kind, 4);
  EXPECT_EQ(payload_of(got[1]), R"({"name":"A"})");
  const auto& header = got[0].header;
  EXPECT_EQ(header.group_id, group());
  EXPECT_EQ(header.sender, engine.device_id);
  EXPECT_EQ(header.sent_at_ms, kNow);
  EXPECT_EQ(header.roster_epoch, 2u);
  EXPECT_EQ(header.roster_hash, vorma::sync::record_hash(opening_group().records.back()));
  // Numbers start at 1 for a recipient that has no sync_seq row yet; the second entry then takes
  // 2.
  EXPECT_EQ(header.recipients,
            (std::vector<vorma::sync::EnvelopeRecipient>{{member_c().record.id, 1}}));
  EXPECT_EQ(got[1].header.recipients[0].seq, 2u);
  // The table keeps the last number used, not the next one to use.
  EXPECT_EQ(out_seq(), vorma::sync::to_string(member_c().record.id) + "|2");

  // Nothing left: a further step does nothing.
  ASSERT_TRUE(upload());
  EXPECT_EQ(report.sent, 2u);
  // Checkpoints waited only while envelopes were recorded.
  auto writer = pool_->lock_writer();
  ASSERT_TRUE(writer);
  EXPECT_FALSE(writer->connection().checkpoint_deferred());
}

TEST_F(UploadNext, EachRecipientHasItsOwnNumbers) {
  ASSERT_NO_FATAL_FAILURE(found_group(opening_group_with_d()));
  // D starts with 7 sent and 40 received, C with nothing. The shared envelope must then carry 1
  // for C and 8 for D, and the 'in' row must stay at 40, since the two directions count
  // separately.
  exec("INSERT INTO sync_seq (peer, direction, n) VALUES ('" +
       vorma::sync::to_string(member_d().record.id) + "', 'out', 7), ('" +
       vorma::sync::to_string(member_d().record.id) + "', 'in', 40)");
  queue(SyncMessageKind::Changeset, "one", {&member_c(), &member_d()});

  ASSERT_TRUE(upload());
  EXPECT_EQ(report.sent, 1u);
  const auto at_d = received_by(member_d());
  ASSERT_EQ(at_d.size(), 1u);
  EXPECT_EQ(at_d[0].header.recipients, (std::vector<vorma::sync::EnvelopeRecipient>{
                                           {member_c().record.id, 1}, {member_d().record.id, 8}}));
  EXPECT_EQ(payload_of(received_by(member_c()).at(0)), "one");
  // Ordered by direction, so 'in' (40) comes before 'out' (8).
  EXPECT_EQ(rows("SELECT n FROM sync_seq WHERE peer = '" +
                 vorma::sync::to_string(member_d().record.id) + "' ORDER BY direction"),
            "40;8");
}

TEST_F(UploadNext, RecipientsThatLeftAreLeftOutAndAnEntryForNoneIsDropped) {
  ASSERT_NO_FATAL_FAILURE(found_group(opening_group()));
  // D never joined; the phone P receives nothing from a desktop's outbox;
  // A is this device.
  queue(SyncMessageKind::Changeset, "to d", {&member_d()});
  queue(SyncMessageKind::Changeset, "to p", {&member_p(), &vorma::sync::testing::member_a()});
  // A recipient outside the group does not spoil the entry: it goes to C alone, with one recipient
  // in its header.
  queue(SyncMessageKind::Changeset, "to d and c", {&member_d(), &member_c()});

  ASSERT_TRUE(upload());
  EXPECT_EQ(report.sent, 1u);
  EXPECT_TRUE(report.problems.empty());
  EXPECT_EQ(outbox(), "");
  // Three entries, one post: the first two are left with no recipient and go without a post, a
  // count or a problem.
  EXPECT_EQ(mailbox->posted.size(), 1u);
  const auto got = received_by(member_c());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(payload_of(got[0]), "to d and c");
  EXPECT_EQ(got[0].header.recipients.size(), 1u);
  // Dropping is no failure, so the user is shown nothing.
  EXPECT_EQ(rows("SELECT count(*) FROM sync_state WHERE k LIKE 'problem:%'"), "0");
}

TEST_F(UploadNext, UnsendableEntriesAreSetAsideAndTheNextOneStillGoes) {
  ASSERT_NO_FATAL_FAILURE(found_group(opening_group()));
  const std::string c = vorma::sync::to_string(member_c().record.id);
  struct Case {
    std::string name;
    std::string insert; // kind, payload, recipients
    // Only the start is compared, because the JSON library's own wording follows its exception
    // tag.
    std::string reason_start;
  };
  // The entries fail at different points: reading the recipients list, parsing an id, decoding the
  // payload, sealing. In the upper-case case C's valid id comes first, yet the whole entry is set
  // aside; a malformed id is not skipped the way a departed member is. That id has the right
  // length, so it is its letters that are refused, while "abcd" is refused for its length.
  const std::vector<Case> cases = {
      {"recipients not JSON", "1, X'0100', 'not json'",
       "sync: bad outbox recipients: [json.exception.parse_error"},
      {"recipients not texts", "1, X'0100', '[1]'",
       "sync: bad outbox recipients: [json.exception.type_error"},
      {"recipients an object", "1, X'0100', '{}'",
       "sync: bad outbox recipients: [json.exception.type_error"},
      {"upper-case recipient", "1, X'0100', '[\"" + c + "\",\"" + std::string(32, 'A') + "\"]'",
       "sync: bad recipient: invalid hex"},
      {"short recipient", "1, X'0100', '[\"abcd\"]'", "sync: bad recipient: invalid length"},
      {"payload kind 0", "1, X'0000', '[\"" + c + "\"]'",
       "sync: outbox payload unreadable: codec error"},
      {"payload truncated", "1, X'01', '[\"" + c + "\"]'",
       "sync: outbox payload unreadable: truncated input"},
      {"staged recording", "5, X'0500', '[\"" + c + "\"]'",
       "sync: seal failed: this sender may not send this kind"},
      {"recipient twice", "1, X'0100', '[\"" + c + "\",\"" + c + "\"]'",
       "sync: seal failed: codec error"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    exec("DELETE FROM sync_outbox; DELETE FROM sync_state WHERE k LIKE 'problem:%'");
    report = {};
    mailbox->posted.clear();
    // Written as raw SQL so that the columns can hold malformed values; the case supplies the
    // first three and the state and time are appended.
    exec("INSERT INTO sync_outbox (kind, payload, recipients, state, created_at) VALUES (" +
         test.insert + ", 'queued', 1)");
    // Queued after the bad entry and so taken after it: a sent count of 1 shows that the step went
    // on past the failure.
    queue(SyncMessageKind::Changeset, "after", {&member_c()});
    vorma::testing::LogCapture logs;

    ASSERT_TRUE(upload());
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_THAT(report.problems[0], StartsWith(test.reason_start));
    EXPECT_TRUE(logs.contains("sync: outbox_unsendable id="));
    EXPECT_TRUE(logs.contains(report.problems[0]));
    EXPECT_EQ(report.sent, 1u);
    // The good entry is gone and the bad one stays as 'failed'. Its path is NULL even in the cases
    // that get as far as sealing, so a failed seal records no envelope.
    EXPECT_EQ(rows("SELECT o.state, e.envelope_path FROM sync_outbox o LEFT JOIN "
                   "sync_outbox_envelope e ON e.entry_id = o.id"),
              "failed|NULL");
    // The stored text is the same for every reason; the technical one goes to the report and the
    // log only.
    EXPECT_EQ(rows("SELECT v FROM sync_state WHERE k = 'problem:unsendable'"),
              "Couldn't send a meeting to your other computers");
    EXPECT_EQ(rows("SELECT count(*) FROM sync_state WHERE k = 'problem:unsendable:at'"), "1");
    EXPECT_EQ(mailbox->posted.size(), 1u);
  }
  // The set-aside entry is never taken again.
  report = {};
  // The last case's entry is still in the table, so an empty report shows that its 'failed' state
  // keeps it from being picked.
  ASSERT_TRUE(upload());
  EXPECT_EQ(report.sent, 0u);
  EXPECT_TRUE(report.problems.empty());
  // Nothing was left in the outgoing folder for any of them.
  EXPECT_TRUE(outgoing_files().empty());
}

TEST_F(UploadNext, AFailedPostDefersTheEntryAndTheNextTickSendsTheSameEnvelope) {
  ASSERT_NO_FATAL_FAILURE(found_group(opening_group()));
  const auto first = queue(SyncMessageKind::Changeset, "first", {&member_c()});
  queue(SyncMessageKind::Changeset, "second", {&member_c()});
  struct Case {
    std::string name;
    MailboxError error;
    std::string problem;
  };
  const std::vector<Case> cases = {
      {"network", MailboxError::other("Couldn't connect to server"),
       "sync network error: Couldn't connect to server"},
      {"server", MailboxError::server(503, "unavailable"), "sync server error 503 unavailable"},
  };
  std::string path;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    report = {};
    // Fails one post only; with nothing scripted the mailbox accepts, which is how the later step
    // succeeds.
    mailbox->next_posts.push_back(std::unexpected(test.error));
    // A failed post is not an error of the step: it returns success and the reason is in the
    // report.
    ASSERT_TRUE(upload());
    EXPECT_EQ(report.problems, std::vector<std::string>{test.problem});
    EXPECT_EQ(report.sent, 0u);
    // The step ended with the first entry: the second was not looked at.
    EXPECT_EQ(outbox(), "1|queued|1|1;2|queued|0|0");
    // The first case records the path and the second must find the same one, which shows that the
    // retry reused the sealed file.
    if (path.empty()) path = recorded_path(first);
    EXPECT_EQ(recorded_path(first), path);
    EXPECT_TRUE(std::filesystem::exists(path));
  }
  // Read before the step that succeeds, since that step removes the entry and its envelope row.
  const std::string message_id =
      rows("SELECT message_id FROM sync_outbox_envelope WHERE entry_id = 1");
  EXPECT_EQ(std::filesystem::path(path).filename().string(), message_id);
  EXPECT_EQ(std::filesystem::path(path).parent_path(), engine.outgoing_dir);

  report = {};
  ASSERT_TRUE(upload());
  EXPECT_EQ(report.sent, 2u);
  const auto got = received_by(member_c());
  ASSERT_EQ(got.size(), 2u);
  // Every post of the first entry carried the one envelope sealed for it.
  EXPECT_EQ(vorma::sync::to_hex(got[0].header.message_id), message_id);
  // Posts 0 and 1 are the two failures and post 2 the success, all for the first entry; post 3 is
  // the second entry. A retry must carry the same message id and number, so the first entry still
  // has 1 and the second gets 2.
  EXPECT_EQ(mailbox->posted[0], mailbox->posted[2]);
  EXPECT_EQ(got[0].header.recipients[0].seq, 1u);
  EXPECT_EQ(got[1].header.recipients[0].seq, 2u);
  EXPECT_TRUE(outgoing_files().empty());
}

TEST_F(UploadNext, ARecordedEnvelopeWhoseFileIsGoneIsSealedAgain) {
  ASSERT_NO_FATAL_FAILURE(found_group(opening_group()));
  const auto id = queue(SyncMessageKind::Changeset, "again", {&member_c()});
  mailbox->next_posts.push_back(std::unexpected(MailboxError::other("offline")));
  ASSERT_TRUE(upload());
  const std::string old_id = rows("SELECT message_id FROM sync_outbox_envelope");
  // Only the file goes; the row still names it, so the step has to notice the missing file itself.
  std::filesystem::remove(recorded_path(id));

  ASSERT_TRUE(upload());
  EXPECT_EQ(report.sent, 1u);
  const auto got = received_by(member_c());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(vorma::sync::to_hex(got[0].header.message_id), old_id);
  // Number 1 was spent on the lost envelope and is not given out again, so the recipient sees a
  // gap and never two messages with one number.
  EXPECT_EQ(got[0].header.recipients[0].seq, 2u);
}

TEST_F(UploadNext, AnUnreadableRecordedEnvelopeIsClearedAndSealedAgain) {
  ASSERT_NO_FATAL_FAILURE(found_group(opening_group()));
  struct Case {
    std::string name;
    std::function<std::string(std::string)> damage;
  };
  // Each damage has to be caught by a different property: the opening bytes, a complete header, a
  // body that is too short, a body of the right length with other content, and a body that is too
  // long.
  const std::vector<Case> cases = {
      {"not an envelope", [](std::string) { return std::string("VSE0 not an envelope"); }},
      {"header cut short", [](std::string sealed) { return sealed.substr(0, 100); }},
      {"body cut short", [](std::string sealed) { return sealed.substr(0, sealed.size() - 1); }},
      {"body changed",
       [](std::string sealed) {
         // Flips the lowest bit of the last byte. The length stays right, so a check of sizes
         // alone would let this one through.
         sealed.back() = static_cast<char>(sealed.back() ^ 1);
         return sealed;
       }},
      {"bytes after the body", [](std::string sealed) { return sealed + "x"; }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    exec("DELETE FROM sync_outbox");
    report = {};
    // The payload is the case's name, so that the loop at the end can match each message to its
    // case and check the order.
    const auto id = queue(SyncMessageKind::Changeset, test.name, {&member_c()});
    mailbox->next_posts.push_back(std::unexpected(MailboxError::other("offline")));
    ASSERT_TRUE(upload());
    const std::string old_path = recorded_path(id);
    // Overwrites the file at the recorded path, so the row and the file name still look right and
    // only the content is wrong.
    ASSERT_TRUE(
        vorma::write_file_bytes(old_path, test.damage(vorma::read_file_bytes(old_path).value())));
    vorma::testing::LogCapture logs;

    report = {};
    ASSERT_TRUE(upload());
    // The log tells an envelope kept from an earlier step (fresh=false) from one sealed just now.
    EXPECT_TRUE(
        logs.contains("sync: envelope_unreadable id=" + std::to_string(id) + " fresh=false"));
    EXPECT_EQ(report.sent, 1u);
    EXPECT_TRUE(report.problems.empty());
    EXPECT_FALSE(std::filesystem::exists(old_path));
  }
  const auto got = received_by(member_c());
  // The refused first posts reach nobody, so each case adds exactly one message.
  ASSERT_EQ(got.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(payload_of(got[i]), cases[i].name);
}

TEST_F(UploadNext, ARecordedEnvelopeForADesktopThatLeftIsStaleAndResealedForTheRest) {
  ASSERT_NO_FATAL_FAILURE(found_group(opening_group_with_d()));
  const auto id = queue(SyncMessageKind::Changeset, "both", {&member_c(), &member_d()});
  mailbox->next_posts.push_back(std::unexpected(MailboxError::other("offline")));
  ASSERT_TRUE(upload());
  const std::string old_path = recorded_path(id);
  ASSERT_TRUE(std::filesystem::exists(old_path));

  // D was removed meanwhile.
  const vorma::sync::Roster removed = without_d();
  // The removal goes to the server and to the local roster. With both in agreement the step must
  // find the envelope stale by itself, without a refusal from the server.
  ASSERT_TRUE(http->append_roster_record(group(), a().identity.keys, removed.records.back()));
  ASSERT_NO_FATAL_FAILURE(store_roster(removed));
  vorma::testing::LogCapture logs;

  report = {};
  ASSERT_TRUE(upload());
  EXPECT_TRUE(logs.contains("sync: envelope_stale id=1"));
  EXPECT_EQ(report.sent, 1u);
  EXPECT_FALSE(std::filesystem::exists(old_path));
  const auto got = received_by(member_c());
  ASSERT_EQ(got.size(), 1u);
  // C's number 1 went with the stale envelope, so the new one carries 2.
  EXPECT_EQ(got[0].header.recipients,
            (std::vector<vorma::sync::EnvelopeRecipient>{{member_c().record.id, 2}}));
  // The epoch of the roster after the removal; the stale envelope was sealed under the one before
  // it.
  EXPECT_EQ(got[0].header.roster_epoch, 4u);
  // D's number stays where the stale envelope left it.
  EXPECT_EQ(rows("SELECT n FROM sync_seq WHERE peer = '" +
                 vorma::sync::to_string(member_d().record.id) + "'"),
            "1");
}

// The server does not know D yet: this desktop's roster is ahead of it, or
// the server has seen D removed.
class RecipientNotMember : public UploadNext {
protected:
  void SetUp() override {
    UploadNext::SetUp();
    // A fatal failure in the base SetUp returns from that function only, so it has to be checked
    // here before going on.
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(found_group(opening_group()));
    // Changes the local roster only. The server keeps the group without D, so an envelope
    // addressed to C and D is refused.
    ASSERT_NO_FATAL_FAILURE(store_roster(opening_group_with_d()));
    id = queue(SyncMessageKind::Changeset, "cd", {&member_c(), &member_d()});
  }
  // Builds a roster hook that gives the same verdict at every call. The optional action runs after
  // the checks and before the verdict is returned, so a test can change the roster or the outbox
  // in the middle of the step. The hook captures the fixture and must not outlive the test.
  ReconcileRoster answering(std::expected<RosterReconcile, std::string> verdict,
                            std::function<void()> also = {}) {
    return [this, verdict, also](SyncEngine& with, std::uint64_t now) {
      EXPECT_EQ(&with, &engine);
      EXPECT_EQ(now, kNow);
      ++reconciled;
      // The envelope the server refused was forgotten first.
      EXPECT_EQ(recorded_path(id), "NULL");
      EXPECT_TRUE(outgoing_files().empty());
      if (also) also();
      return verdict;
    };
  }
  std::int64_t id = 0;
  int reconciled = 0;
};

TEST_F(RecipientNotMember, AnUpdatedRosterGivesANewEnvelopeForTheNewMembership) {
  // Storing the roster without D before answering Updated is what makes the next seal address C
  // alone; the verdict by itself changes no membership.
  const auto reconcile = answering(RosterReconcile{.kind = RosterReconcile::Kind::Updated},
                                   [this] { store_roster(opening_group()); });
  ASSERT_TRUE(upload(reconcile));
  EXPECT_EQ(reconciled, 1);
  EXPECT_EQ(report.sent, 1u);
  EXPECT_TRUE(report.problems.empty());
  ASSERT_EQ(mailbox->posted.size(), 2u);
  EXPECT_EQ(mailbox->posted[0].recipients.size(), 2u);
  EXPECT_NE(mailbox->posted[0].message_id, mailbox->posted[1].message_id);
  const auto got = received_by(member_c());
  ASSERT_EQ(got.size(), 1u);
  // The refused envelope used up C's number 1.
  EXPECT_EQ(got[0].header.recipients,
            (std::vector<vorma::sync::EnvelopeRecipient>{{member_c().record.id, 2}}));
  EXPECT_EQ(outbox(), "");
}

TEST_F(RecipientNotMember, FourRefusalsInARowDeferTheEntryWithoutItsEnvelope) {
  // Current leaves the roster as it was, so each new envelope names D again and meets the same
  // refusal. The limit on attempts is what ends the loop.
  ASSERT_TRUE(upload(answering(RosterReconcile{.kind = RosterReconcile::Kind::Current})));
  EXPECT_EQ(reconciled, 4);
  EXPECT_EQ(mailbox->posted.size(), 4u);
  EXPECT_EQ(report.problems, std::vector<std::string>{"sync: recipients kept changing"});
  // The last refusal clears the envelope too, so a later tick seals afresh from the roster it then
  // has.
  EXPECT_EQ(outbox(), "1|queued|0|0");
  EXPECT_TRUE(outgoing_files().empty());
  // Every seal spent a number for each recipient.
  EXPECT_EQ(rows("SELECT DISTINCT n FROM sync_seq"), "4");
}

TEST_F(RecipientNotMember, TheRosterFlowsOtherVerdictsEndTheStep) {
  queue(SyncMessageKind::Changeset, "later", {&member_c()});
  struct Case {
    std::string name;
    std::expected<RosterReconcile, std::string> verdict;
    std::vector<std::string> problems;
    std::string error;
  };
  // Stopped ends the step silently, Problem defers the entry with its text, and an error is
  // returned to the caller and stays out of the report. The same two entries serve all three
  // cases, because none of them removes or sends anything.
  const std::vector<Case> cases = {
      {"stopped", RosterReconcile{.kind = RosterReconcile::Kind::Stopped}, {}, ""},
      {"problem",
       RosterReconcile{.kind = RosterReconcile::Kind::Problem, .problem = "Couldn't check"},
       {"Couldn't check"},
       ""},
      {"error",
       std::unexpected(std::string("sync: fetch roster: offline")),
       {},
       "sync: fetch roster: offline"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    report = {};
    reconciled = 0;
    const auto done = upload(answering(test.verdict));
    EXPECT_EQ(done ? std::string() : done.error(), test.error);
    // Asked once only: none of these verdicts leads to another seal.
    EXPECT_EQ(reconciled, 1);
    EXPECT_EQ(report.problems, test.problems);
    EXPECT_EQ(report.sent, 0u);
    // The second entry has no envelope either, so the step ended before it.
    EXPECT_EQ(outbox(), "1|queued|0|0;2|queued|0|0");
  }
}

TEST_F(RecipientNotMember, AnEntryRemovedBeforeThePostIsNeverPosted) {
  // Deleting a carried meeting removes the entry while it is being resealed.
  const auto reconcile = answering(RosterReconcile{.kind = RosterReconcile::Kind::Updated}, [this] {
    // The Updated verdict sends the step back to seal again, but by then the entry is gone. The
    // single post counted below is the one refused before the deletion, and the outcome adds
    // neither a count nor a problem.
    exec("DELETE FROM sync_outbox WHERE id = " + std::to_string(id));
  });
  ASSERT_TRUE(upload(reconcile));
  EXPECT_EQ(mailbox->posted.size(), 1u);
  EXPECT_EQ(report.sent, 0u);
  EXPECT_TRUE(report.problems.empty());
  EXPECT_TRUE(outgoing_files().empty());
}

TEST_F(UploadNext, LeftoversOfAnInterruptedSealAreSweptFirst) {
  ASSERT_NO_FATAL_FAILURE(found_group(opening_group()));
  // One file is named like a finished envelope and one like a half-written file. No envelope row
  // points to either, which is what makes them leftovers.
  const std::filesystem::path unrecorded = engine.outgoing_dir / std::string(32, 'e');
  const std::filesystem::path partial = engine.outgoing_dir / (std::string(32, 'f') + ".partial");
  ASSERT_TRUE(vorma::write_file_bytes(unrecorded, "sealed, never recorded"));
  ASSERT_TRUE(vorma::write_file_bytes(partial, "half"));
  queue(SyncMessageKind::Changeset, "fresh", {&member_c()});

  ASSERT_TRUE(upload());
  EXPECT_EQ(report.sent, 1u);
  EXPECT_TRUE(outgoing_files().empty());
}

TEST_F(UploadNext, StepErrorsEndTheStepAndLeaveTheEntry) {
  // One entry is used for all three errors, and the outbox check at the end shows that none of
  // them changed it.
  queue(SyncMessageKind::Changeset, "no group", {&member_c()});
  {
    const auto done = upload();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "sync: no roster");
  }
  ASSERT_NO_FATAL_FAILURE(found_group(opening_group()));
  // The outgoing folder cannot be listed: the sweep fails.
  std::filesystem::remove_all(engine.outgoing_dir);
  {
    const auto done = upload();
    ASSERT_FALSE(done);
    EXPECT_THAT(done.error(), StartsWith("sync: read outgoing dir failed: "));
  }
  // Recording the envelope fails: its file goes again.
  std::filesystem::create_directories(engine.outgoing_dir);
  // The trigger aborts the write of C's first number, and its message becomes the end of the
  // returned error. The envelope file is already on disk at that point, so the step has to remove
  // it.
  exec("CREATE TRIGGER fail_seq BEFORE INSERT ON sync_seq BEGIN SELECT RAISE(ABORT, 'seq full'); "
       "END");
  {
    const auto done = upload();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "sync: write seq failed: seq full");
    EXPECT_TRUE(outgoing_files().empty());
  }
  EXPECT_EQ(outbox(), "1|queued|0|0");
  EXPECT_EQ(report.sent, 0u);
  // An envelope has to be recorded before it is posted, so a failed recording means no post.
  EXPECT_TRUE(mailbox->posted.empty());
}

} // namespace
} // namespace vorma::app::sync
