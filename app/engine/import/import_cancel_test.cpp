#include "app/engine/import/import_cancel.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/engine/engine_neighbours.h"
#include "app/engine/import/import_types.h"
#include "app/engine/import/import_wiring.h"
#include "app/engine/import_batch.h"
#include "app/engine/persistence/manual_start.h"
#include "app/engine/persistence/recording_neighbours.h"
#include "app/engine/persistence/testing/start_rig.h"
#include "vorma-core/ids.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::engine {
namespace {

using testing::StartRig;

const std::string kPhone = "0f6e3c2a-8d4b-4c1e-9a7f-2b3c4d5e6f70";
const std::string kOther = "7a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

ImportRequest plain(std::string path) {
  ImportRequest request;
  request.path = std::move(path);
  return request;
}

ImportRequest phone(const std::string& meeting_id) {
  ImportRequest request;
  request.path = "/sync/" + meeting_id + ".m4a";
  request.companion = CompanionImport{meeting_id, "Recording.m4a", 1700000000, false};
  return request;
}

// Who holds the session, set directly on the record.
enum class Holder { Nobody, Recording, RecordingStarting, ImportClaim, ImportLive };

class ImportCancel : public StartRig {
protected:
  void SetUp() override {
    StartRig::SetUp();
    register_import_services(app);
  }

  ImportBatch::Guard batch() { return app.managed_or_make<ImportBatch>()->lock_import_batch(); }

  void hold_session(Holder holder, const std::string& meeting = kPhone) {
    auto session = state->session->lock_session();
    session::reset_session_state(*session);
    switch (holder) {
    case Holder::Nobody: break;
    case Holder::Recording:
      session->meeting_id = "recording";
      session->live_mark = 1700000000;
      break;
    case Holder::RecordingStarting:
      session->starting_slot = session::StartRequest{0, std::nullopt, "recording", "manual"};
      break;
    case Holder::ImportClaim:
      session->starting_slot = session::StartRequest::for_import(meeting);
      break;
    case Holder::ImportLive: session->meeting_id = meeting; break; // no live mark
    }
  }

  // The slot as the import session fills it; its cancel flag.
  std::shared_ptr<std::atomic<bool>> import_in_slot(const std::string& meeting) {
    auto slot = app.managed_or_make<ActiveImportSlot>()->lock();
    slot->emplace();
    (*slot)->meeting_id = meeting;
    return (*slot)->cancel;
  }

  // The runner has taken `request` (the front of a fresh batch) and more wait behind it.
  void running(ImportRequest request, std::vector<ImportRequest> behind = {}) {
    auto held = batch();
    std::vector<ImportRequest> all{std::move(request)};
    for (auto& r : behind)
      all.push_back(std::move(r));
    ASSERT_TRUE(held->enqueue_imports(std::move(all), false));
    ASSERT_EQ(held->take_next_import(std::nullopt, false).kind, TakenImport::Kind::Item);
  }

  // The import:batch events since the last call.
  std::vector<std::string> batch_events() {
    std::vector<std::string> out;
    for (const auto& line : events())
      if (line.starts_with("import:batch ")) out.push_back(line);
    forget_events();
    return out;
  }

  MeetingIdentity fresh_identity() {
    return {.kind = MeetingIdentity::Kind::Fresh,
            .meeting_id = new_uuid_v4(),
            .source = "manual",
            .detected_app = std::nullopt};
  }
};

TEST_F(ImportCancel, SessionSlotBusyMeansARecordingNotAnImport) {
  const std::vector<std::pair<Holder, bool>> cases = {
      {Holder::Nobody, false},      {Holder::Recording, true},   {Holder::RecordingStarting, true},
      {Holder::ImportClaim, false}, {Holder::ImportLive, false},
  };
  for (const auto& [holder, busy] : cases) {
    hold_session(holder);
    EXPECT_EQ(session_slot_busy(*state->session), busy) << static_cast<int>(holder);
  }
  hold_session(Holder::Nobody);
  state->session->lock_session()->busy = 1;
  EXPECT_TRUE(session_slot_busy(*state->session));
}

TEST_F(ImportCancel, TheRecordingControlLearnsWhetherAnImportHoldsTheSession) {
  struct Case {
    const char* name;
    Holder holder;
    std::optional<ImportRequest> current; // the batch's running item
    bool current_cancelled;
    std::optional<std::string> slot; // the meeting in the active-import slot
    bool on_meeting, blocks;
  };
  const std::vector<Case> cases = {
      {"idle, a phone recording taken", Holder::Nobody, phone(kPhone), false, std::nullopt, false,
       false},
      {"phone import admitted", Holder::ImportClaim, phone(kPhone), false, std::nullopt, true,
       true},
      {"phone import running", Holder::ImportLive, phone(kPhone), false, kPhone, true, true},
      {"another import in the slot", Holder::ImportLive, phone(kPhone), false, kOther, false, true},
      {"phone import cancelled", Holder::ImportLive, phone(kPhone), true, kPhone, false, true},
      {"plain file running", Holder::ImportLive, plain("/a.wav"), false, kPhone, false, true},
      {"import outside the batch", Holder::ImportLive, std::nullopt, false, kPhone, false, true},
      {"recording", Holder::Recording, phone(kPhone), false, std::nullopt, false, false},
  };
  const auto hooks = recording_neighbours_of(app).imports;
  for (const Case& c : cases) {
    hold_session(c.holder);
    {
      auto held = batch();
      held->current.reset();
      held->clear_batch();
    }
    if (c.current) running(*c.current);
    if (c.current_cancelled) batch()->cancel_batch();
    app.managed_or_make<ActiveImportSlot>()->lock()->reset();
    if (c.slot) import_in_slot(*c.slot);

    EXPECT_EQ(hooks->import_batch_on_meeting(app), c.on_meeting) << c.name;
    EXPECT_EQ(hooks->import_blocks_recording(app), c.blocks) << c.name;
    // The engine side's question goes to the same slot.
    EXPECT_EQ(engine::import_in_progress(static_cast<const AppHandle&>(app)), c.slot.has_value())
        << c.name;
    EXPECT_EQ(current_import_meeting(app), c.slot) << c.name;
  }
}

TEST_F(ImportCancel, CancellingTheBatchMidBatch) {
  {
    auto held = batch();
    ASSERT_TRUE(held->enqueue_imports(
        {plain("/1.wav"), plain("/2.wav"), plain("/3.wav"), phone(kPhone), plain("/5.wav")},
        false));
    for (int i = 0; i < 3; ++i)
      (void)held->take_next_import(std::nullopt, false);
  }
  const auto cancel_flag = import_in_slot(kOther);
  emit_import_batch(app);
  forget_events();
  vorma::testing::LogCapture logs;

  CommandContext call("engine_cancel_import_batch", Json::object(), "main", app);
  auto answer = engine_cancel_import_batch_command(call);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->is_null());
  EXPECT_EQ(batch_events(), (std::vector<std::string>{"import:batch null"}));
  EXPECT_TRUE(logs.contains("import batch: cancelled pending=true in_flight=true"));
  EXPECT_EQ(batch()->companion_states.at(kPhone), CompanionImportState::Dropped);
  EXPECT_EQ(batch()->cancel_generation, 1u);
  EXPECT_TRUE(batch()->current_cancelled());
  // The running import learns of it through its probe, not its flag.
  EXPECT_FALSE(cancel_flag->load());

  // Again with nothing left: nothing pending, the cancelled item still current.
  logs.clear();
  ASSERT_TRUE(engine_cancel_import_batch_command(call));
  EXPECT_TRUE(logs.contains("import batch: cancelled pending=false in_flight=true"));
  EXPECT_TRUE(batch_events().empty());
}

TEST_F(ImportCancel, TheStopControlStopsAnImportButNotARecording) {
  struct Case {
    const char* name;
    Holder holder;
    bool batch_running_an_item;
    bool import_in_slot;
    bool consumed;
  };
  const std::vector<Case> cases = {
      {"import running", Holder::ImportLive, true, true, true},
      {"import admitted, not yet begun", Holder::ImportClaim, true, false, true},
      {"import outside the batch", Holder::ImportLive, false, true, true},
      {"recording with files waiting", Holder::Recording, false, false, false},
      {"recording starting with files waiting", Holder::RecordingStarting, false, false, false},
      {"nothing", Holder::Nobody, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hold_session(c.holder);
    {
      auto held = batch();
      held->current.reset();
      held->clear_batch();
      held->cancel_generation = 0;
      held->current_generation = 0;
      held->runner_running = false;
    }
    if (c.batch_running_an_item)
      running(plain("/running.wav"), {plain("/next.wav")});
    else
      ASSERT_TRUE(batch()->enqueue_imports({plain("/waiting.wav")}, false));
    app.managed_or_make<ActiveImportSlot>()->lock()->reset();
    std::shared_ptr<std::atomic<bool>> flag;
    if (c.import_in_slot) flag = import_in_slot(kPhone);
    emit_import_batch(app);
    forget_events();
    vorma::testing::LogCapture logs;

    EXPECT_EQ(recording_neighbours_of(app).imports->request_import_cancel(app), c.consumed);
    EXPECT_EQ(logs.contains("import: cancellation requested"), c.consumed);
    if (flag) {
      EXPECT_TRUE(flag->load());
    }
    if (c.consumed) {
      EXPECT_EQ(batch()->cancel_generation, 1u);
      EXPECT_TRUE(batch()->queue.empty());
      EXPECT_EQ(batch_events(), (std::vector<std::string>{"import:batch null"}));
    } else {
      EXPECT_EQ(batch()->cancel_generation, 0u);
      EXPECT_EQ(batch()->queue.size(), 1u); // the files keep waiting
      EXPECT_TRUE(batch_events().empty());
    }
  }
}

TEST_F(ImportCancel, RemovingAQueuedFileByCommand) {
  {
    auto held = batch();
    ASSERT_TRUE(held->enqueue_imports({plain("/a.wav"), phone(kPhone)}, false));
    held->front_was_requeued = true;
  }
  const auto remove = [&](Json args) {
    CommandContext call("engine_remove_queued_import", std::move(args), "main", app);
    return engine_remove_queued_import_command(call);
  };
  for (const Json& bad : {Json::object(), Json{{"id", -1}}, Json{{"id", "0"}}, Json{{"id", 0.5}}})
    EXPECT_FALSE(remove(bad)) << bad.dump();
  EXPECT_EQ(remove(Json::object()).error().message,
            "command engine_remove_queued_import missing required key id");
  EXPECT_EQ(batch()->queue.size(), 2u);

  vorma::testing::LogCapture logs;
  ASSERT_TRUE(remove(Json{{"id", 9}}));
  EXPECT_TRUE(logs.contains("import batch: remove id=9 removed=false"));
  EXPECT_TRUE(batch()->front_was_requeued);

  forget_events();
  ASSERT_TRUE(remove(Json{{"id", 0}}));
  EXPECT_TRUE(logs.contains("import batch: remove id=0 removed=true"));
  EXPECT_FALSE(batch()->front_was_requeued);
  EXPECT_EQ(batch_events().size(), 1u);

  // The last queued item with nothing current: the batch ends.
  ASSERT_TRUE(remove(Json{{"id", 1}}));
  EXPECT_EQ(batch()->companion_states.at(kPhone), CompanionImportState::Cancelled);
  EXPECT_EQ(batch_events(), (std::vector<std::string>{"import:batch null"}));
}

TEST_F(ImportCancel, ARecordingStartPreemptsTheRunningPhoneImport) {
  struct Case {
    const char* name;
    Holder holder;
    std::optional<ImportRequest> current;
    bool already_preempted;
    std::optional<std::string> slot;
    bool preempted_after; // the current item's flag
    bool cancel_flag;     // the slot's
    bool parked;          // the start waits behind the import; else it was handed on
  };
  const std::vector<Case> cases = {
      {"phone import running", Holder::ImportLive, phone(kPhone), false, kPhone, true, true, true},
      {"phone import not yet begun", Holder::ImportClaim, phone(kPhone), false, std::nullopt, true,
       false, true},
      {"already preempted", Holder::Nobody, phone(kPhone), true, kPhone, true, false, false},
      {"another meeting in the slot", Holder::Nobody, phone(kPhone), false, kOther, false, false,
       false},
      {"a plain file runs", Holder::Nobody, plain("/a.wav"), false, std::nullopt, false, false,
       false},
      {"a recording holds the session", Holder::Recording, phone(kPhone), false, std::nullopt,
       false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)state->session->pending().take_pending_for_start();
    hold_session(c.holder);
    {
      auto held = batch();
      held->current.reset();
      held->clear_batch();
      held->runner_running = false;
    }
    running(*c.current);
    if (c.already_preempted) batch()->current->preempted = true;
    app.managed_or_make<ActiveImportSlot>()->lock()->reset();
    std::shared_ptr<std::atomic<bool>> flag;
    if (c.slot) flag = import_in_slot(*c.slot);
    const std::size_t starts_before = engine->started().size();
    vorma::testing::LogCapture logs;

    const MeetingIdentity identity = fresh_identity();
    EXPECT_TRUE(recording_neighbours_of(app).imports->preempt_phone_import(
        app, identity, CallLink::none(StartOrigin::User)));
    EXPECT_EQ(batch()->current->preempted, c.preempted_after);
    if (flag) {
      EXPECT_EQ(flag->load(), c.cancel_flag);
    }
    EXPECT_EQ(logs.contains("import: phone import preempted by a recording start"), c.parked);
    if (c.parked) {
      EXPECT_EQ(state->session->pending().pending_meeting_id(), identity.meeting_id);
      EXPECT_EQ(engine->started().size(), starts_before);
    } else {
      EXPECT_FALSE(state->session->pending().has_pending_start()); // resumed
    }
    EXPECT_FALSE(batch()->current_cancelled()); // the batch goes on
  }
}

TEST_F(ImportCancel, APreemptionWhoseStartCannotBeParkedLeavesTheImportAlone) {
  hold_session(Holder::ImportLive);
  running(phone(kPhone));
  const auto flag = import_in_slot(kPhone);
  ASSERT_TRUE(create_starting_meeting(app, fresh_identity(), CallLink::none(StartOrigin::User),
                                      false)); // another start is parked already
  EXPECT_FALSE(preempt_phone_import(app, fresh_identity(), CallLink::none(StartOrigin::User)));
  EXPECT_FALSE(batch()->current->preempted);
  EXPECT_FALSE(flag->load());
}

} // namespace
} // namespace vorma::app::engine
