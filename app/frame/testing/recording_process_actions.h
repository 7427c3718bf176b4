// Test doubles for ending and restarting the process: actions and an update
// installer that record every call, in order, into one shared journal, and
// keep the detached thread bodies for the test to run where it likes.
//
//   auto journal = std::make_shared<Journal>();
//   app.manage(std::make_shared<ProcessLifecycle>(
//       std::make_unique<RecordingProcessActions>(journal),
//       std::make_shared<RecordingInstaller>(journal)));
//   request_exit(app, 0);
//   journal->run_spawned();   // the shutdown thread's body, here
//   EXPECT_EQ(journal->calls, (std::vector<std::string>{"save_window_state(EXIT)", ...}));
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/database/testing/library_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/exit.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::testing {

struct Journal {
  std::mutex mutex;
  std::vector<std::string> calls;
  std::vector<std::function<void()>> spawned;
  // When set, the next spawn fails with this text.
  std::optional<std::string> fail_spawn;
  // Runs just before a call is recorded (to look at the world at that moment).
  std::function<void(const std::string& call)> on_call;

  void record(std::string call) {
    if (on_call) on_call(call);
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return calls;
  }
  // Runs the thread bodies spawned so far, and those they spawn, in order.
  void run_spawned() {
    for (;;) {
      std::function<void()> body;
      {
        std::lock_guard lock(mutex);
        if (spawned.empty()) return;
        body = std::move(spawned.front());
        spawned.erase(spawned.begin());
      }
      body();
    }
  }
};

class RecordingProcessActions final : public ProcessActions {
public:
  explicit RecordingProcessActions(std::shared_ptr<Journal> journal)
      : journal_(std::move(journal)) {}

  void save_window_state(std::string_view tag) override {
    journal_->record("save_window_state(" + std::string(tag) + ")");
  }
  void shutdown_processes(AppState&) override { journal_->record("shutdown_processes"); }
  Status spawn_detached(std::string_view name, std::function<void()> body) override {
    journal_->record("spawn_detached(" + std::string(name) + ")");
    std::lock_guard lock(journal_->mutex);
    if (journal_->fail_spawn) return fail("{}", *journal_->fail_spawn);
    journal_->spawned.push_back(std::move(body));
    return {};
  }
  void end_process(int code) override {
    journal_->record("end_process(" + std::to_string(code) + ")");
  }
  void relaunch() override { journal_->record("relaunch"); }

private:
  std::shared_ptr<Journal> journal_;
};

class RecordingInstaller final : public StagedUpdateInstaller {
public:
  RecordingInstaller(std::shared_ptr<Journal> journal,
                     InstallOutcome outcome = InstallOutcome::no_update())
      : journal_(std::move(journal)), outcome_(std::move(outcome)) {}

  InstallOutcome install_staged_update(bool allow_elevation) override {
    journal_->record(allow_elevation ? "install_staged_update(elevation)"
                                     : "install_staged_update(no elevation)");
    return outcome_;
  }

private:
  std::shared_ptr<Journal> journal_;
  InstallOutcome outcome_;
};

// An application over a library holding one meeting being recorded ('live'),
// with recording process actions once `register_lifecycle` runs.
class LiveMeetingAppTest : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    LibraryTest::SetUp();
    exec("INSERT INTO meeting (id, startedAt, state, source) VALUES ('live', 100, 'recording', "
         "'manual')");
  }
  void register_lifecycle(InstallOutcome outcome = InstallOutcome::no_update()) {
    lifecycle = std::make_shared<ProcessLifecycle>(
        std::make_unique<RecordingProcessActions>(journal),
        std::make_shared<RecordingInstaller>(journal, std::move(outcome)));
    app.manage(lifecycle);
  }
  void register_state() {
    state = std::make_shared<AppState>();
    state->db = pool_;
    app.register_state(state);
  }
  std::string live_state() { return rows("SELECT state FROM meeting WHERE id = 'live'"); }

  shell::testing::FakeShell fake;
  Runtime runtime{1, 1};
  AppHandle app{fake, runtime};
  std::shared_ptr<Journal> journal = std::make_shared<Journal>();
  std::shared_ptr<ProcessLifecycle> lifecycle;
  std::shared_ptr<AppState> state;
};

} // namespace vorma::app::testing
