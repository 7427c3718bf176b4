/*
 * Drives the import batch's bookkeeping directly, with no runner thread: requests are enqueued,
 * taken, removed, cancelled or abandoned, and the fields are compared afterwards. Plain files and
 * phone recordings differ by the request's companion, and much of the behaviour turns on that.
 * Cancellation compares numbers: a current item keeps the generation it was taken under, and
 * raising cancel_generation makes it count as cancelled. The total covers taken and queued files
 * alike, so taking a file leaves it unchanged while removing a queued one lowers it. Tables of
 * cases cover admission and the choice of the next file.
 */
#include "app/engine/import_batch.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorma::app::engine {
namespace {

// Leaves companion unset, which is what makes the queue treat the request as a plain file.
ImportRequest plain(std::string path) {
  ImportRequest request;
  request.path = std::move(path);
  return request;
}

ImportRequest phone(std::string meeting_id) {
  ImportRequest request;
  request.path = "/sync/" + meeting_id + ".m4a";
  request.companion = CompanionImport{meeting_id, "Recording.m4a", 1700000000, false};
  return request;
}

// Keeps queue order, so a comparison with the result checks the order as well as the members.
std::vector<std::uint64_t> queued_ids(const ImportBatchState& state) {
  std::vector<std::uint64_t> ids;
  for (const QueuedImport& item : state.queue)
    ids.push_back(item.id);
  return ids;
}

// at() throws when the recording has no entry, so a missing state fails the test and is not read
// as some default.
CompanionImportState state_of(const ImportBatchState& state, const std::string& meeting_id) {
  return state.companion_states.at(meeting_id);
}

TEST(ImportBatch, NoBatchUntilOneHasATotal) {
  ImportBatch batch;
  EXPECT_EQ(engine_get_import_batch(batch), std::nullopt);
  // Queued files without a total still count as no batch.
  batch.lock_import_batch()->queue.push_back({1, plain("/imports/a.mp3")});
  EXPECT_EQ(engine_get_import_batch(batch), std::nullopt);
  // The lock's result is a temporary that is gone at the end of the statement, before the getter
  // below reads the batch.
  batch.lock_import_batch()->total = 2;
  auto status = engine_get_import_batch(batch);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->total, 2u);
  ASSERT_EQ(status->queued.size(), 1u);
  // The status carries the last path component, not the full path: "/imports/a.mp3" becomes
  // "a.mp3".
  EXPECT_EQ(status->queued[0].file_name, "a.mp3");
}

TEST(ImportBatch, StatusJsonKeepsAlphabeticalKeysAndQueueOrder) {
  ImportBatchStatus status;
  status.position = 1;
  status.total = 3;
  status.waiting = BatchWait::Call;
  // The ids 7 and 3 are not in rising order, so sorting the queue by id would change the dump.
  status.queued = {{7, "b.wav", "Board call"}, {3, "a.m4a", std::nullopt}};
  EXPECT_EQ(import_batch_status_to_json(status).dump(),
            R"({"position":1,"queued":[{"fileName":"b.wav","id":7,"title":"Board call"},)"
            R"({"fileName":"a.m4a","id":3,"title":null}],"total":3,"waiting":"call"})");

  // Absent values stay in the JSON: no wait reason is written as null and an empty queue as [],
  // and neither key is left out.
  status.waiting.reset();
  status.queued.clear();
  EXPECT_EQ(import_batch_status_to_json(status).dump(),
            R"({"position":1,"queued":[],"total":3,"waiting":null})");
}

// The position is the number of files taken, plus one when no uncancelled file is current. With
// one file taken it reads 2, then 1 while that file runs, then 2 again once it is cancelled.
TEST(ImportBatch, PositionCountsTheFileAboutToRunWhenNoneIsCurrent) {
  ImportBatchState state;
  state.total = 3;
  state.taken = 1;
  EXPECT_EQ(state.status()->position, 2u); // nothing current
  state.current = CurrentImport{};
  EXPECT_EQ(state.status()->position, 1u); // the taken file runs
  // The current item's generation is still 0, so raising this to 1 is enough to cancel it.
  state.cancel_generation = 1;
  EXPECT_EQ(state.status()->position, 2u); // it was cancelled
}

TEST(ImportBatchQueue, EnqueueGivesRisingIdsAndAsksForOneRunner) {
  ImportBatchState state;
  auto first = state.enqueue_imports({plain("/a.wav"), phone("phone-1")}, false);
  ASSERT_TRUE(first);
  // held_plain describes the batch as it was before the call, so it is false although this call
  // brings a plain file. In the second call it is true because of "/a.wav" from the first.
  EXPECT_FALSE(first->held_plain);
  EXPECT_TRUE(first->start_runner);
  EXPECT_EQ(queued_ids(state), (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(state.total, 2u);
  EXPECT_EQ(state_of(state, "phone-1"), CompanionImportState::Queued);

  // Equal paths are not merged: the repeated file gets its own id 2.
  auto second = state.enqueue_imports({plain("/a.wav")}, false); // the same file again
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->held_plain);
  EXPECT_FALSE(second->start_runner); // the runner is already running
  EXPECT_EQ(queued_ids(state), (std::vector<std::uint64_t>{0, 1, 2}));

  // A new batch after this one ended keeps counting.
  state.clear_batch();
  // With the flag down the next enqueue asks for a runner again. Ids go on at 3, so an id from the
  // ended batch cannot name a new file, while the total starts afresh at 1.
  state.runner_running = false;
  auto third = state.enqueue_imports({plain("/b.wav")}, false);
  ASSERT_TRUE(third);
  EXPECT_TRUE(third->start_runner);
  EXPECT_EQ(queued_ids(state), (std::vector<std::uint64_t>{3}));
  EXPECT_EQ(state.total, 1u);
}

// While the engine is busy, a request list with a plain file in it is refused unless a plain file
// is already queued or running uncancelled. Phone recordings alone are admitted.
TEST(ImportBatchQueue, BusyRefusesPlainFilesUnlessTheBatchAlreadyHoldsOne) {
  struct Case {
    const char* name;
    bool queued_plain;
    std::optional<CurrentImport> current;
    bool current_cancelled;
    std::vector<ImportRequest> requests;
    bool busy;
    bool admitted;
  };
  // No companion_meeting_id means that the running import is a plain file.
  const CurrentImport plain_current{};
  const CurrentImport phone_current{.companion_meeting_id = "phone-0"};
  // In the mixed case the whole list is refused, including the phone recording that would have
  // been admitted by itself.
  const std::vector<Case> cases = {
      {"free engine", false, std::nullopt, false, {plain("/a.wav")}, false, true},
      {"busy, empty batch", false, std::nullopt, false, {plain("/a.wav")}, true, false},
      {"busy, a phone recording", false, std::nullopt, false, {phone("phone-1")}, true, true},
      {"busy, mixed", false, std::nullopt, false, {phone("phone-1"), plain("/a.wav")}, true, false},
      {"busy, plain file queued", true, std::nullopt, false, {plain("/a.wav")}, true, true},
      {"busy, plain file running", false, plain_current, false, {plain("/a.wav")}, true, true},
      {"busy, plain file cancelled", false, plain_current, true, {plain("/a.wav")}, true, false},
      {"busy, phone recording running",
       false,
       phone_current,
       false,
       {plain("/a.wav")},
       true,
       false},
  };
  for (const Case& c : cases) {
    ImportBatchState state;
    if (c.queued_plain) {
      state.queue.push_back({7, plain("/waiting.wav")});
      state.total = 1;
      // Kept above the queued id 7, as it would be after a real enqueue.
      state.next_id = 8;
      state.runner_running = true;
    }
    state.current = c.current;
    if (c.current_cancelled) state.cancel_generation = 1;
    // A copy from before the call, so that a refusal can be shown to change nothing.
    const ImportBatchState before = state;
    auto enqueued = state.enqueue_imports(c.requests, c.busy);
    EXPECT_EQ(enqueued.has_value(), c.admitted) << c.name;
    if (c.admitted) {
      // A running import counts as held when it is plain and not cancelled. For a running plain
      // file this gives true, for the free engine with an empty batch false.
      EXPECT_EQ(enqueued->held_plain, c.queued_plain || (c.current && !c.current_cancelled &&
                                                         !c.current->companion_meeting_id))
          << c.name;
      EXPECT_EQ(state.queue.size(), before.queue.size() + c.requests.size()) << c.name;
    } else {
      // A refusal must be complete: no id is used up, no runner is marked as started, and in the
      // mixed case the phone recording listed before the plain file is not left marked as queued.
      EXPECT_EQ(enqueued.error(), AdmitError::busy()) << c.name;
      EXPECT_EQ(state.queue, before.queue) << c.name;
      EXPECT_EQ(state.next_id, before.next_id) << c.name;
      EXPECT_EQ(state.runner_running, before.runner_running) << c.name;
      EXPECT_TRUE(state.companion_states.empty()) << c.name;
    }
  }
}

// Without a wait reason the front is taken. During a call or finishing, one plain file may still
// start if none has started in this batch, and phone recordings ahead of it are passed by. A
// recording, or a pending start together with a reason, holds everything back.
TEST(ImportBatchQueue, TakeNextImportWaitsOrPicksByTheReasonGiven) {
  struct Case {
    const char* name;
    const char* queue; // 'p' a plain file, 'c' a phone recording; ids from 0
    std::optional<BatchWait> wait;
    bool pending_start;
    std::uint64_t plain_files_started;
    bool front_was_requeued;
    std::optional<std::uint64_t> taken; // none: the runner waits
  };
  // In "cpp" during a call, id 0 is a phone recording and is skipped, so id 1 is taken; with one
  // plain file already started, "pp" waits. A requeued plain front also waits and does not give
  // way to the plain file behind it.
  const std::vector<Case> cases = {
      {"no reason takes the front", "cp", std::nullopt, false, 0, false, 0},
      {"no reason ignores a pending flag", "p", std::nullopt, true, 0, false, 0},
      {"recording waits", "pp", BatchWait::Recording, false, 0, false, std::nullopt},
      {"pending start waits", "pp", BatchWait::Finishing, true, 0, false, std::nullopt},
      {"first plain file during finishing", "cp", BatchWait::Finishing, false, 0, false, 1},
      {"first plain file during a call", "cpp", BatchWait::Call, false, 0, false, 1},
      {"later files wait for finishing", "pp", BatchWait::Finishing, false, 1, false, std::nullopt},
      {"later files wait for a call", "pp", BatchWait::Call, false, 1, false, std::nullopt},
      {"phone recordings wait for a call", "cc", BatchWait::Call, false, 0, false, std::nullopt},
      {"a requeued front waits", "pp", BatchWait::Finishing, false, 0, true, std::nullopt},
      {"a requeued phone front is passed by", "cp", BatchWait::Call, false, 0, true, 1},
  };
  for (const Case& c : cases) {
    ImportBatchState state;
    for (const char* kind = c.queue; *kind; ++kind) {
      const std::uint64_t id = state.next_id++;
      state.queue.push_back({id, *kind == 'p' ? plain("/" + std::to_string(id) + ".wav")
                                              : phone("phone-" + std::to_string(id))});
    }
    state.total = state.queue.size();
    state.runner_running = true;
    state.plain_files_started = c.plain_files_started;
    state.front_was_requeued = c.front_was_requeued;
    // The leftover current item has generation 0 and so counts as cancelled. The take has to copy
    // the 4 for the new item, or that item would be born cancelled.
    state.cancel_generation = 4;
    // Marks left from the previous item; the take must replace them, or the new import would start
    // as preempted and discarded.
    state.current = CurrentImport{.companion_meeting_id = std::nullopt,
                                  .preempted = true,
                                  .discard = true}; // the last item's
    // A stale reason: waiting must overwrite it with the reason passed in, and taking an item must
    // clear it.
    state.wait_reason = BatchWait::Recording;

    const TakenImport taken = state.take_next_import(c.wait, c.pending_start);
    if (!c.taken) {
      EXPECT_EQ(taken.kind, TakenImport::Kind::Wait) << c.name;
      EXPECT_EQ(state.wait_reason, c.wait) << c.name;
      // Waiting leaves the queue whole and counts nothing as taken, so the runner can ask again
      // later.
      EXPECT_EQ(state.queue.size(), state.total) << c.name;
      EXPECT_EQ(state.taken, 0u) << c.name;
      continue;
    }
    ASSERT_EQ(taken.kind, TakenImport::Kind::Item) << c.name;
    EXPECT_EQ(taken.item.id, *c.taken) << c.name;
    EXPECT_EQ(taken.generation, 4u) << c.name;
    EXPECT_EQ(state.current_generation, 4u) << c.name;
    EXPECT_FALSE(state.current_cancelled()) << c.name;
    EXPECT_EQ(state.current_item_id, c.taken) << c.name;
    EXPECT_EQ(state.taken, 1u) << c.name;
    EXPECT_EQ(state.wait_reason, std::nullopt) << c.name;
    // Taking moves a file out of the queue but keeps it in the total: three queued files become
    // two, and the total stays 3.
    EXPECT_EQ(state.queue.size() + 1, state.total) << c.name;
    ASSERT_TRUE(state.current) << c.name;
    EXPECT_FALSE(state.current->preempted) << c.name;
    EXPECT_FALSE(state.current->discard) << c.name;
    // Only taking the front item clears the requeued mark.
    EXPECT_EQ(state.front_was_requeued, c.front_was_requeued && *c.taken != 0) << c.name;
    if (taken.item.request.companion) {
      EXPECT_EQ(state.current->companion_meeting_id, taken.item.request.companion->meeting_id)
          << c.name;
      EXPECT_EQ(state_of(state, taken.item.request.companion->meeting_id),
                CompanionImportState::Running)
          << c.name;
      // Phone recordings do not use up the one plain file that may start during a call or
      // finishing.
      EXPECT_EQ(state.plain_files_started, c.plain_files_started) << c.name;
    } else {
      EXPECT_EQ(state.current->companion_meeting_id, std::nullopt) << c.name;
      EXPECT_EQ(state.plain_files_started, c.plain_files_started + 1) << c.name;
    }
  }
}

// Done also performs the end of the batch: the counters, wait reason and runner flag are reset in
// the same call, so the next enqueue can ask for a new runner.
TEST(ImportBatchQueue, AnEmptyQueueEndsTheBatchAndKeepsWhatOutlivesIt) {
  ImportBatchState state;
  state.total = 3;
  state.taken = 3;
  state.plain_files_started = 2;
  state.current_item_id = 9;
  state.next_id = 10;
  state.cancel_generation = 2;
  state.runner_running = true;
  state.wait_reason = BatchWait::Call;
  state.companion_states["phone-1"] = CompanionImportState::Imported;
  state.retried_ids.insert("phone-1");

  EXPECT_EQ(state.take_next_import(BatchWait::Call, false).kind, TakenImport::Kind::Done);
  EXPECT_EQ(state.status(), std::nullopt);
  EXPECT_EQ(state.taken, 0u);
  EXPECT_EQ(state.plain_files_started, 0u);
  EXPECT_EQ(state.current_item_id, std::nullopt);
  EXPECT_EQ(state.wait_reason, std::nullopt);
  EXPECT_FALSE(state.runner_running);
  // These outlive the batch: ids must not repeat, the cancel generation must not fall back to a
  // value an older item carries, and the outcomes of phone recordings stay readable.
  EXPECT_EQ(state.next_id, 10u);
  EXPECT_EQ(state.cancel_generation, 2u);
  EXPECT_EQ(state_of(state, "phone-1"), CompanionImportState::Imported);
  EXPECT_TRUE(state.retried_ids.contains("phone-1"));
}

// A batch of five with the third file running: the two after it are queued.
ImportBatchState batch_at_its_third_file() {
  ImportBatchState state;
  // The ASSERT_ macros need a function returning void, so this helper uses EXPECT_ and carries on
  // after a failure.
  EXPECT_TRUE(state.enqueue_imports(
      {plain("/1.wav"), plain("/2.wav"), plain("/3.wav"), phone("phone-4"), plain("/5.wav")},
      false));
  // Takes ids 0, 1 and 2, which leaves ids 3 and 4 queued with a total of 5.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(state.take_next_import(std::nullopt, false).kind, TakenImport::Kind::Item);
  return state;
}

TEST(ImportBatchQueue, CancellingDropsTheQueueAndMarksTheCurrentItemCancelled) {
  ImportBatchState state = batch_at_its_third_file();
  state.front_was_requeued = true;
  state.wait_reason = BatchWait::Finishing;
  state.cancel_batch();
  EXPECT_TRUE(state.queue.empty());
  EXPECT_EQ(state.status(), std::nullopt);
  // Recordings swept away with the batch become Dropped; one removed by its own id becomes
  // Cancelled.
  EXPECT_EQ(state_of(state, "phone-4"), CompanionImportState::Dropped);
  // The item was taken under generation 0 and the batch is now at 1, which is all that marks it as
  // cancelled.
  EXPECT_TRUE(state.current_cancelled());
  EXPECT_EQ(state.cancel_generation, 1u);
  EXPECT_FALSE(state.front_was_requeued);
  EXPECT_EQ(state.wait_reason, std::nullopt);
  EXPECT_TRUE(state.current); // the running import stops through its probe
  // The runner keeps its flag until it asks for the next item and finds the queue empty; lowering
  // it here would let an enqueue start a second runner beside it.
  EXPECT_TRUE(state.runner_running);
}

TEST(ImportBatchQueue, RemovingAQueuedItem) {
  ImportBatchState state = batch_at_its_third_file(); // queue: phone-4 (id 3), /5.wav (id 4)
  state.front_was_requeued = true;
  // A taken id and an unknown id are both refused, and neither touches the total or the requeued
  // mark.
  EXPECT_FALSE(state.remove_queued_import(0)); // already taken
  EXPECT_FALSE(state.remove_queued_import(42));
  EXPECT_EQ(state.total, 5u);
  EXPECT_TRUE(state.front_was_requeued);

  EXPECT_TRUE(state.remove_queued_import(3)); // the front
  // The mark belongs to the front item, so it must go with it and not pass to id 4.
  EXPECT_FALSE(state.front_was_requeued);
  EXPECT_EQ(state_of(state, "phone-4"), CompanionImportState::Cancelled);
  EXPECT_EQ(state.total, 4u);
  EXPECT_EQ(queued_ids(state), (std::vector<std::uint64_t>{4}));

  // The last queued item goes while a file still runs: the batch stays.
  EXPECT_TRUE(state.remove_queued_import(4));
  // Three taken files and none queued give a total of 3, and the running third file keeps the
  // position at 3.
  EXPECT_EQ(state.total, 3u);
  EXPECT_EQ(state.status()->position, 3u);

  // With nothing current, removing the last queued item ends the batch.
  ImportBatchState waiting;
  // Here one file is queued and none taken, so removing it brings the total to 0, and the wait
  // reason goes with the batch.
  ASSERT_TRUE(waiting.enqueue_imports({plain("/a.wav")}, false));
  waiting.wait_reason = BatchWait::Recording;
  EXPECT_TRUE(waiting.remove_queued_import(0));
  EXPECT_EQ(waiting.total, 0u);
  EXPECT_EQ(waiting.status(), std::nullopt);
  EXPECT_EQ(waiting.wait_reason, std::nullopt);
}

// Abandoning differs from cancelling: the current item is cleared and the runner flag lowered at
// once, and the running phone recording is marked Failed while the queued one is Dropped.
TEST(ImportBatchQueue, AbandoningFailsTheRunningPhoneImportAndStopsTheRunner) {
  ImportBatchState state;
  ASSERT_TRUE(state.enqueue_imports({phone("phone-1"), phone("phone-2"), plain("/3.wav")}, false));
  ASSERT_EQ(state.take_next_import(std::nullopt, false).kind, TakenImport::Kind::Item);
  // This recording is neither current nor queued, so its outcome must survive.
  state.companion_states["phone-0"] = CompanionImportState::Imported; // an earlier batch's
  state.abandon_batch();
  EXPECT_EQ(state_of(state, "phone-1"), CompanionImportState::Failed);
  EXPECT_EQ(state_of(state, "phone-2"), CompanionImportState::Dropped);
  EXPECT_EQ(state_of(state, "phone-0"), CompanionImportState::Imported);
  EXPECT_EQ(state.current, std::nullopt);
  EXPECT_EQ(state.status(), std::nullopt);
  EXPECT_FALSE(state.runner_running);
  EXPECT_EQ(state.cancel_generation, 1u);
  EXPECT_EQ(state.next_id, 3u);
}

// Without an id the question is whether any phone import is running; with an id it must be that
// recording. Plain and cancelled imports answer false to both.
TEST(ImportBatchQueue, CurrentIsOnlyAnUncancelledPhoneImport) {
  ImportBatchState state;
  EXPECT_FALSE(state.batch_current_is(std::nullopt));
  state.current = CurrentImport{};
  EXPECT_FALSE(state.batch_current_is(std::nullopt)); // a plain file
  state.current = CurrentImport{.companion_meeting_id = "phone-1"};
  EXPECT_TRUE(state.batch_current_is(std::nullopt));
  EXPECT_TRUE(state.batch_current_is("phone-1"));
  EXPECT_FALSE(state.batch_current_is("phone-2"));
  state.cancel_generation = 1;
  EXPECT_FALSE(state.batch_current_is("phone-1"));
}

// The text after the last dot decides: "/x/y.tar.wav" is accepted and "a.wav.txt" is not. A bare
// "wav" has no extension and "a." has an empty one, so both are refused.
TEST(ImportBatch, SupportedFilesByExtensionInAnyCase) {
  for (const char* name : {"a.wav", "b.MP3", "c.M4a", "d.mp4", "e.mov", "f.MKV", "g.flac", "h.ogg",
                           "i.aac", "/x/y.tar.wav"})
    EXPECT_TRUE(is_supported_import_file(name)) << name;
  for (const char* name : {"notes.txt", "a.aiff", "wav", "a.wav.txt", "a.", "a.webm", "a.opus"})
    EXPECT_FALSE(is_supported_import_file(name)) << name;
}

} // namespace
} // namespace vorma::app::engine
