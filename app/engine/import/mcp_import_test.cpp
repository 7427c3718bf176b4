/*
 * Drives import_from_mcp through its refusals and through a task that ends without answering, and
 * checks the error the caller gets. The first fixture puts the test's own decode behind the runner
 * hooks and counts its calls, which tells a refusal made before decoding from one made by it. Each
 * test registers the app state itself, because one case needs the app without it. The last test
 * uses the import session rig instead, where a held claim refuses the file.
 */
#include "app/engine/import/mcp_import.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/engine/import/decoder.h"
#include "app/engine/import/runner.h"
#include "app/engine/import/testing/session_rig.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/ids.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::engine {
namespace {

namespace fs = std::filesystem;

const AdmitError kUnsupported =
    AdmitError::rejected("Unsupported file. " + std::string(kSupportedFormatsSentence));

class McpImport : public ::testing::Test {
protected:
  McpImport() {
    std::ofstream(file_) << "RIFF";
    state_->session = std::make_shared<session::SessionRegistry>();
  }
  // The body runs before any member is destroyed, so the runtime is shut down while the app, the
  // shell and the fixture captured by the hook still exist.
  ~McpImport() override { runtime_.shutdown(); }

  // Decoding is the test's: `decode` answers for it.
  void fake_decoding(std::function<std::expected<AdmittedImport, AdmitError>()> decode) {
    std::lock_guard lock(mutex_);
    decode_ = std::move(decode);
    // The hooks are managed once per fixture; a later call only replaces decode_, which the
    // registered hook reads anew each time.
    if (registered_) return;
    registered_ = true;
    // Only decode is filled in: the decodes given in these tests refuse or throw, so the import
    // task returns before it would call run_session.
    ImportRunnerHooks hooks;
    hooks.decode = [this](AppHandle&, const ImportRequest&) {
      ++decodes_;
      std::function<std::expected<AdmittedImport, AdmitError>()> decode;
      {
        // Copied under the lock but called after its release, so a slow or throwing decode never
        // holds the mutex.
        std::lock_guard held(mutex_);
        decode = decode_;
      }
      return decode();
    };
    app_.manage(std::make_shared<ImportRunnerHooks>(std::move(hooks)));
  }

  vorma::testing::TempFolder dir_;
  fs::path file_ = dir_.path() / "call.wav";
  shell::testing::FakeShell shell_;
  Runtime runtime_{1, 1};
  AppHandle app_{shell_, runtime_};
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  std::atomic<int> decodes_{0};
  std::mutex mutex_;
  std::function<std::expected<AdmittedImport, AdmitError>()> decode_;
  bool registered_ = false;
};

TEST_F(McpImport, ReadOnlyAndRemoteClientsMayNotImport) {
  app_.register_state(state_);
  // Busy differs from the refusal expected below, so it would show if a client got past the access
  // check.
  fake_decoding([] { return std::unexpected(AdmitError::busy()); });
  for (McpClientAccess access : {McpClientAccess::ReadOnly, McpClientAccess::Remote}) {
    auto started = import_from_mcp(app_, file_, std::nullopt, access);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), AdmitError::failed("Imports are not allowed for this client."));
  }
  EXPECT_EQ(decodes_.load(), 0);
}

TEST_F(McpImport, OnlyARegularFileIsEverDecoded) {
  app_.register_state(state_);
  fake_decoding([] { return std::unexpected(AdmitError::busy()); });
  const fs::path pipe = dir_.path() / "pipe.wav";
  // Opening a pipe that has no writer can block, and /dev/zero never ends, so both must be refused
  // by file type before any read.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path link_to_pipe = dir_.path() / "link.wav";
  fs::create_symlink(pipe, link_to_pipe);
  const fs::path link_to_file = dir_.path() / "file-link.wav";
  fs::create_symlink(file_, link_to_file);
  const fs::path missing = dir_.path() / "missing.wav";
  vorma::testing::LogCapture logs;
  const std::pair<fs::path, AdmitError> cases[] = {
      {pipe, kUnsupported},
      {link_to_pipe, kUnsupported},
      {fs::path("/dev/zero"), kUnsupported},
      {dir_.path(),
       AdmitError::rejected("Can't import: " + dir_.path().string() + " is a folder, not a file.")},
      {missing, AdmitError::rejected("Can't import: " + missing.string() + " does not exist.")},
  };
  for (const auto& [path, refusal] : cases) {
    SCOPED_TRACE(path.string());
    auto started = import_from_mcp(app_, path, std::nullopt, McpClientAccess::ReadWrite);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), refusal);
    EXPECT_TRUE(logs.contains(path.string()));
  }
  EXPECT_EQ(decodes_.load(), 0);
  // A link to a regular file is that file.
  auto started = import_from_mcp(app_, link_to_file, std::nullopt, McpClientAccess::ReadWrite);
  // Busy is the faked decode's answer, so getting it shows that the link passed the file check.
  EXPECT_EQ(started, std::unexpected(AdmitError::busy()));
  EXPECT_EQ(decodes_.load(), 1);
}

TEST_F(McpImport, RefusalsAndEarlyEndsAreAnswered) {
  // Called before register_state: the task looks for the state first and answers without asking
  // for the hooks, which are not managed yet.
  auto early = import_from_mcp(app_, file_, std::nullopt, McpClientAccess::ReadWrite);
  EXPECT_EQ(early, std::unexpected(AdmitError::failed("App state unavailable.")));

  app_.register_state(state_);
  fake_decoding([] { return std::unexpected(AdmitError::models_not_ready()); });
  EXPECT_EQ(import_from_mcp(app_, file_, std::nullopt, McpClientAccess::ReadWrite),
            std::unexpected(AdmitError::models_not_ready()));

  fake_decoding([]() -> std::expected<AdmittedImport, AdmitError> {
    // The exception leaves the task with its reply unset. The task alone owns the promise, so
    // unwinding breaks it and the caller's wait ends in the error below.
    throw std::runtime_error("decoder crashed");
  });
  EXPECT_EQ(import_from_mcp(app_, file_, std::nullopt, McpClientAccess::ReadWrite),
            std::unexpected(AdmitError::failed("Import task ended.")));
  EXPECT_TRUE(shell_.emitted().empty());
}

// On a library with the speech packs installed, so that only the session's
// claim refuses the file.
class McpImportOnALibrary : public testing::ImportSessionRig {};

TEST_F(McpImportOnALibrary, IsBusyWhileABatchFileHoldsTheSession) {
  const auto file = wav("call.wav", std::vector<float>(16000, 0.0f));
  // The batch's running file holds the session with an import's claim.
  claim(new_uuid_v4());
  auto started = import_from_mcp(app_, file, std::nullopt, McpClientAccess::ReadWrite);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), AdmitError::busy());
}

} // namespace
} // namespace vorma::app::engine
