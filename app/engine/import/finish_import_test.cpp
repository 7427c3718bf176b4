#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/commands/testing/command_fixture.h"
#include "app/engine/import/decoder.h"
#include "app/engine/import/runner.h"
#include "app/engine/import_batch.h"
#include "app/session/session.h"
#include "vorma-core/ids.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::engine {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPhoneId = "3f2b8c1e-9a4d-4e6f-b1c2-7d8e9f0a1b2c";

// `finish_import` over a real library; decoding is the test's and answers
// Busy, which tells that the file went on to be imported.
class FinishImport : public commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    LibraryCommandTest::SetUp();
    state_->audio_dir = dir_.path() / "audio";
    ImportRunnerHooks hooks;
    hooks.decode =
        [this](AppHandle&,
               const ImportRequest& request) -> std::expected<AdmittedImport, AdmitError> {
      std::lock_guard lock(mutex_);
      decoded_.push_back(request);
      if (admit_) return admit_(request);
      return std::unexpected(AdmitError::busy());
    };
    hooks.run_session = [this](AppHandle&, AdmittedImport, std::optional<std::string>,
                               const ImportCancelProbe&) {
      ++sessions_;
      return ImportOutcome::Finished;
    };
    app_.manage(std::make_shared<ImportRunnerHooks>(std::move(hooks)));
  }
  void TearDown() override { runtime_.shutdown(); }

  ImportRequest phone() const {
    return ImportRequest{.path = dir_.path() / "phone.m4a",
                         .companion = CompanionImport{.meeting_id = kPhoneId, .file_name = {}},
                         .replaces = {}};
  }
  std::size_t decoded() {
    std::lock_guard lock(mutex_);
    return decoded_.size();
  }
  // An unfinished import of the phone meeting, with its audio folder.
  void leave_unfinished_import(const char* state, const char* stop_cause, const char* marker) {
    exec(fmt::format("INSERT INTO meeting (id, startedAt, state, source, contentKind, stopCause) "
                     "VALUES ('{}', 1, '{}', 'imported', 'import', {})",
                     kPhoneId, state, stop_cause));
    exec(fmt::format("INSERT INTO sync_state (k, v) VALUES ('phone_meeting:{}', '{}')", kPhoneId,
                     marker));
    fs::create_directories(state_->audio_dir / kPhoneId);
    std::ofstream(state_->audio_dir / kPhoneId / "audio.mp3") << "x";
  }

  std::mutex mutex_;
  std::vector<ImportRequest> decoded_;
  std::function<std::expected<AdmittedImport, AdmitError>(const ImportRequest&)> admit_;
  std::atomic<int> sessions_{0};
};

// One second of 16 kHz mono 16-bit silence.
void write_silent_wav(const fs::path& path) {
  const std::uint32_t samples = 16000, data_bytes = samples * 2;
  std::ofstream out(path, std::ios::binary);
  const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + data_bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(16000);
  u32(32000);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(data_bytes);
  const std::vector<char> silence(data_bytes, 0);
  out.write(silence.data(), static_cast<std::streamsize>(silence.size()));
}

TEST_F(FinishImport, APhoneRecordingAlreadyImportedFinishesAtOnce) {
  vorma::testing::LogCapture logs;
  // An ended import, and one whose sync marker says it is done: both count.
  struct Case {
    const char* state;
    const char* marker;
  } cases[] = {{"ended", "pending"}, {"recording", "done:1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    exec("DELETE FROM meeting; DELETE FROM sync_state");
    leave_unfinished_import(c.state, "NULL", c.marker);
    EXPECT_EQ(finish_import(app_, phone(), 0), ImportTaskOutcome(ImportOutcome::Finished));
    EXPECT_EQ(rows("SELECT count(*) FROM meeting"), "1");
    EXPECT_TRUE(fs::exists(state_->audio_dir / kPhoneId / "audio.mp3"));
  }
  EXPECT_EQ(decoded(), 0u);
  EXPECT_TRUE(logs.contains("import: supplied_id_exists id=3f2b8c1e"));
  EXPECT_TRUE(shell_.emitted().empty());
}

TEST_F(FinishImport, ALeftoverImportIsDiscardedAndImportedAnew) {
  struct Case {
    const char* state;
    const char* stop_cause;
  } cases[] = {{"recording", "NULL"}, {"ended", "'recovered'"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    const std::size_t before = shell_.emitted_text().size();
    leave_unfinished_import(c.state, c.stop_cause, "pending");
    EXPECT_EQ(finish_import(app_, phone(), 0), ImportTaskOutcome(AdmitError::busy()));
    EXPECT_EQ(rows("SELECT count(*) FROM meeting"), "0");
    EXPECT_FALSE(fs::exists(state_->audio_dir / kPhoneId));
    const auto sent = shell_.emitted_text();
    EXPECT_EQ(std::vector<std::string>(sent.begin() + static_cast<long>(before), sent.end()),
              (std::vector<std::string>{R"(db:invalidated {"domains":["imports"]})",
                                        std::string("meeting:gone \"") + kPhoneId + "\""}));
    exec("DELETE FROM sync_state");
  }
  EXPECT_EQ(decoded(), 2u);
}

TEST_F(FinishImport, PlainFilesAndUnknownPhoneMeetingsGoStraightToDecoding) {
  EXPECT_EQ(
      finish_import(app_, ImportRequest{.path = "/tmp/a.wav", .companion = {}, .replaces = {}}, 0),
      ImportTaskOutcome(AdmitError::busy()));
  EXPECT_EQ(finish_import(app_, phone(), 0), ImportTaskOutcome(AdmitError::busy()));
  EXPECT_EQ(decoded(), 2u);
  EXPECT_TRUE(shell_.emitted().empty());
}

TEST_F(FinishImport, ACancelBeforeTheAnnouncementGivesTheSessionBack) {
  const fs::path file = dir_.path() / "a.wav";
  write_silent_wav(file);
  state_->session = std::make_shared<session::SessionRegistry>();
  admit_ = [&](const ImportRequest& request) -> std::expected<AdmittedImport, AdmitError> {
    // The admission claims the session, as the real one does.
    const std::string id = new_uuid_v4();
    EXPECT_TRUE(session::begin_session_if_idle(*state_->session,
                                               session::StartRequest::for_import(id),
                                               session::StartProvenance::for_import()));
    auto decoder = ImportDecoder::open(request.path);
    if (!decoder) return std::unexpected(AdmitError::rejected(decoder.error()));
    return AdmittedImport{.meeting_id = id,
                          .decoder = std::move(*decoder),
                          .request = request,
                          .model_paths = {},
                          .tier = "v2"};
  };
  auto batch = app_.managed_or_make<ImportBatch>();
  struct Case {
    bool batch_cancelled, preempted;
  } cases[] = {{true, false}, {false, true}};
  for (const Case& c : cases) {
    {
      auto held = batch->lock_import_batch();
      held->cancel_generation = c.batch_cancelled ? 1 : 0;
      held->current = CurrentImport{.companion_meeting_id = std::nullopt, .preempted = c.preempted};
    }
    vorma::testing::LogCapture logs;
    EXPECT_EQ(finish_import(app_, ImportRequest{.path = file, .companion = {}, .replaces = {}}, 0),
              ImportTaskOutcome(ImportOutcome::Cancelled));
    EXPECT_TRUE(logs.contains("import: cancelled before it was announced"));
    EXPECT_FALSE(session::session_active_or_starting(*state_->session));
  }
  EXPECT_EQ(sessions_.load(), 0);
  EXPECT_TRUE(shell_.emitted().empty());
}

TEST(FinishImportWithoutState, Fails) {
  shell::testing::FakeShell shell;
  Runtime runtime(1, 1);
  AppHandle app(shell, runtime);
  EXPECT_EQ(
      finish_import(app, ImportRequest{.path = "/tmp/a.wav", .companion = {}, .replaces = {}}, 0),
      ImportTaskOutcome(ImportOutcome::Failed));
  runtime.shutdown();
}

} // namespace
} // namespace vorma::app::engine
