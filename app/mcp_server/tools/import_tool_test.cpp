#include "app/mcp_server/tools/import_tool.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "app/engine/import/decoder.h"
#include "app/engine/import/mcp_import.h"
#include "app/engine/import/runner.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/mcp_server/tools/tool_entries.h"
#include "app/session/session.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::mcp_server {
namespace {

namespace fs = std::filesystem;
using engine::AdmitError;
using engine::McpClientAccess;
using mcp_bridge::ImportRejection;
using Reason = ImportRejection::Reason;

const std::string kUnsupported =
    "Unsupported file. " + std::string(engine::kSupportedFormatsSentence);

// The reply as one line: "text!: ..." for an error text, "json: ..." for a structured one.
std::string reply_text(const mcp_bridge::McpReply& reply) {
  if (const auto* text = std::get_if<mcp_bridge::reply::Text>(&reply))
    return (text->is_error ? "text!: " : "text: ") + text->message;
  if (const auto* structured = std::get_if<mcp_bridge::reply::Structured>(&reply))
    return "json: " + structured->value.dump();
  return "other";
}

TEST(ImportResult, EveryAnswerOfTheImportBecomesAToolResult) {
  using Start = std::expected<std::string, AdmitError>;
  struct Case {
    Start start;
    mcp_bridge::ImportReply reply;
    const char* result;
  };
  const Case cases[] = {
      {Start("m-1"), {"m-1", std::nullopt}, R"(json: {"meetingId":"m-1","started":true})"},
      {std::unexpected(AdmitError::busy()),
       {std::nullopt, ImportRejection{Reason::Busy, {}}},
       "text!: Can't import: a recording or import is already in progress. Stop it, then retry."},
      {std::unexpected(AdmitError::models_not_ready()),
       {std::nullopt, ImportRejection{Reason::ModelsNotReady, {}}},
       "text!: Can't import: transcription models are still downloading. Wait, then retry."},
      {std::unexpected(AdmitError::rejected("No audio track.")),
       {std::nullopt, ImportRejection{Reason::BadFile, "No audio track."}},
       "text!: No audio track."},
      {std::unexpected(AdmitError::failed("Import task ended.")),
       {std::nullopt, ImportRejection{Reason::Unavailable, "Import task ended."}},
       "text!: Import task ended."},
      {std::unexpected(AdmitError::start_failed()),
       {std::nullopt, ImportRejection{Reason::Unavailable, "Couldn't start the import."}},
       "text!: Couldn't start the import."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    EXPECT_EQ(import_reply(c.start), c.reply);
    EXPECT_EQ(reply_text(tool_result_to_reply(import_tool_result(c.reply))), c.result);
  }
  EXPECT_EQ(reply_text(tool_result_to_reply(
                import_tool_result({std::nullopt, ImportRejection{Reason::Unknown, {}}}))),
            "text!: Can't import: vorma refused, for a reason this version can't explain.");
  EXPECT_EQ(reply_text(tool_result_to_reply(import_tool_result({}))),
            "text!: Import was neither started nor rejected.");
  // A meeting id wins over a rejection.
  EXPECT_EQ(reply_text(tool_result_to_reply(
                import_tool_result({"m-2", ImportRejection{Reason::Busy, {}}}))),
            R"(json: {"meetingId":"m-2","started":true})");
}

// A running application whose decoding the test answers, and a counter of decodes.
class ImportTool : public ::testing::Test {
protected:
  ImportTool() {
    std::ofstream(file_) << "RIFF";
    state_->session = std::make_shared<session::SessionRegistry>();
    engine::ImportRunnerHooks hooks;
    hooks.decode =
        [this](AppHandle&,
               const engine::ImportRequest&) -> std::expected<engine::AdmittedImport, AdmitError> {
      ++decodes_;
      return std::unexpected(AdmitError::busy());
    };
    app_.manage(std::make_shared<engine::ImportRunnerHooks>(std::move(hooks)));
  }
  ~ImportTool() override { runtime_.shutdown(); }

  std::string import_file(const Json& args, McpClientAccess access = McpClientAccess::ReadWrite) {
    return reply_text(import_file_entry(app_, args, access));
  }

  vorma::testing::TempFolder dir_;
  fs::path file_ = dir_.path() / "call.wav";
  shell::testing::FakeShell shell_;
  Runtime runtime_{1, 1};
  AppHandle app_{shell_, runtime_};
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  std::atomic<int> decodes_{0};
};

TEST_F(ImportTool, ArgumentsAndRelativePathsAreRefusedBeforeTheImport) {
  app_.register_state(state_);
  struct Case {
    Json args;
    const char* answer;
  };
  const Case cases[] = {
      {Json::object(), "text!: missing field `file_path`"},
      {Json::array(), "text!: invalid length 0, expected struct ImportFileArgs with 2 elements"},
      {Json::array({file_.string(), "T", "extra"}),
       "text!: invalid length 3, expected fewer elements in array"},
      {{{"file_path", 5}}, "text!: `file_path`: invalid type: integer `5`, expected a string"},
      {"call.wav", "text!: invalid type: string \"call.wav\", expected struct ImportFileArgs"},
      {{{"file_path", "call.wav"}}, "text!: file_path must be absolute: call.wav"},
      {Json::array({"./recordings/call.wav"}),
       "text!: file_path must be absolute: ./recordings/call.wav"},
      // The title the meeting would be stored with is checked as every title is.
      {{{"file_path", file_.string()}, {"title", std::string("a\0b", 3)}},
       "text!: Meeting title holds a NUL character."},
      {{{"file_path", file_.string()}, {"title", std::string(501, 't')}},
       "text!: Meeting title can have at most 500 characters."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(import_file(c.args), c.answer);
  }
  EXPECT_EQ(decodes_.load(), 0);
}

TEST_F(ImportTool, OnlyARegularFileReachesTheImport) {
  app_.register_state(state_);
  const fs::path pipe = dir_.path() / "pipe.wav";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path missing = dir_.path() / "missing.wav";
  const fs::path dangling = dir_.path() / "gone.wav";
  fs::create_symlink(missing, dangling);
  // The refusal says what the path names instead of a file.
  struct Case {
    fs::path path;
    std::string answer;
  };
  const Case cases[] = {
      {missing, "text!: Can't import: " + missing.string() + " does not exist."},
      {dangling, "text!: Can't import: " + dangling.string() + " does not exist."},
      {dir_.path(), "text!: Can't import: " + dir_.path().string() + " is a folder, not a file."},
      {pipe, "text!: " + kUnsupported},
      {"/dev/null", "text!: " + kUnsupported},
  };
  for (const Case& c : cases)
    EXPECT_EQ(import_file({{"file_path", c.path.string()}}), c.answer);
  EXPECT_EQ(decodes_.load(), 0);
  // A file, its title ignored when null and extra members ignored, reaches the decoder.
  EXPECT_EQ(import_file({{"file_path", file_.string()}, {"title", nullptr}, {"x", 1}}),
            "text!: Can't import: a recording or import is already in progress. Stop it, then "
            "retry.");
  EXPECT_EQ(import_file(Json::array({file_.string()})),
            "text!: Can't import: a recording or import is already in progress. Stop it, then "
            "retry.");
  EXPECT_EQ(decodes_.load(), 2);
}

TEST_F(ImportTool, TheCallersAccessAndTheAppsStateDecide) {
  EXPECT_EQ(import_file({{"file_path", file_.string()}}), "text!: App state unavailable.");
  app_.register_state(state_);
  EXPECT_EQ(import_file({{"file_path", file_.string()}}, McpClientAccess::Remote),
            "text!: Imports are not allowed for this client.");
  EXPECT_EQ(start_import_entry(app_, {file_.string(), "Call"}, McpClientAccess::ReadOnly),
            (mcp_bridge::ImportReply{
                std::nullopt,
                ImportRejection{Reason::Unavailable, "Imports are not allowed for this client."}}));
  EXPECT_EQ(decodes_.load(), 0);
}

TEST_F(ImportTool, StartImportHandsThePathOnUnchecked) {
  app_.register_state(state_);
  // No absolute-path rule here: the import itself refuses what is no regular file.
  EXPECT_EQ(
      start_import_entry(app_, {"no-such-relative.wav", std::nullopt}, McpClientAccess::ReadWrite),
      (mcp_bridge::ImportReply{
          std::nullopt,
          ImportRejection{Reason::BadFile, "Can't import: no-such-relative.wav does not exist."}}));
  EXPECT_EQ(start_import_entry(app_, {file_.string(), std::nullopt}, McpClientAccess::ReadWrite),
            (mcp_bridge::ImportReply{std::nullopt, ImportRejection{Reason::Busy, {}}}));
  EXPECT_EQ(
      start_import_entry(app_, {file_.string(), std::string("a\0b", 3)},
                         McpClientAccess::ReadWrite),
      (mcp_bridge::ImportReply{
          std::nullopt, ImportRejection{Reason::BadFile, "Meeting title holds a NUL character."}}));
}

} // namespace
} // namespace vorma::app::mcp_server
