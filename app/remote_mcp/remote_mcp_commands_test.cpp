/*
 * Checks the console program lookup against a temporary folder, and runs the commands through the
 * shared command fixture. The lookup test takes one path through its states: missing, a directory,
 * an empty file, then a file with content. The command tests compare answers with the service's
 * own status and pin the argument error messages.
 */
#include "app/remote_mcp/remote_mcp_commands.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "app/commands/testing/command_fixture.h"
#include "app/remote_mcp/remote_mcp.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::remote_mcp {
namespace {

namespace fs = std::filesystem;

TEST(ConsoleProgramPath, FindsOnlyANonEmptyFileBesideTheApp) {
  vorma::testing::TempFolder dir("vorma-console-path");
  vorma::testing::LogCapture logs;
  const fs::path app = dir.path() / "vorma";
  const fs::path console = dir.path() / "vorma_mcp";

  EXPECT_EQ(console_program_beside(app), std::nullopt);
  EXPECT_TRUE(logs.lines().empty()) << "a missing file is not logged";

  fs::create_directory(console);
  EXPECT_EQ(console_program_beside(app), std::nullopt);
  EXPECT_TRUE(
      logs.contains("mcp: ignoring an empty or non-file " + console.string() + " beside the app"));
  fs::remove(console);

  vorma::testing::write_file(console, "");
  // Cleared so that the directory's warning cannot satisfy the next check.
  logs.clear();
  EXPECT_EQ(console_program_beside(app), std::nullopt);
  EXPECT_TRUE(logs.contains("mcp: ignoring an empty or non-file"));

  vorma::testing::write_file(console, "#!/bin/sh\n");
  EXPECT_EQ(console_program_beside(app), console);
  // There is no folder in this path, so nothing is looked up, although a good file now exists in
  // the temporary folder.
  EXPECT_EQ(console_program_beside("vorma"), std::nullopt);
}

class RemoteMcpCommands : public commands::testing::LibraryCommandTest {};

TEST_F(RemoteMcpCommands, StatusIsTheRecordAndTheRequestsAnswerNull) {
  auto status = call("remote_mcp_status", Json::object(), remote_mcp_status_command);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(*status, remote_status_json(state_->remote->status()));
  EXPECT_EQ((*status)["available"], true);
  EXPECT_EQ((*status)["linkCode"], nullptr);

  // The null only says that the request was taken; whether a client was unlinked shows in the
  // status.
  auto revoked = call("remote_mcp_revoke", Json{{"id", "app-1"}}, remote_mcp_revoke_command);
  ASSERT_TRUE(revoked);
  EXPECT_EQ(*revoked, nullptr);
}

TEST_F(RemoteMcpCommands, RevokeNeedsAStringId) {
  auto missing = call("remote_mcp_revoke", Json::object(), remote_mcp_revoke_command);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "command remote_mcp_revoke missing required key id");
  // A key that is present with the wrong type gives a different error from a missing one.
  auto number = call("remote_mcp_revoke", Json{{"id", 7}}, remote_mcp_revoke_command);
  ASSERT_FALSE(number);
  EXPECT_TRUE(
      number.error().message.starts_with("invalid args `id` for command `remote_mcp_revoke`"))
      << number.error().message;
}

TEST_F(RemoteMcpCommands, ServerPathIsAFullPathOrTheBareName) {
  auto path = call("mcp_server_path", Json::object(), mcp_server_path_command);
  ASSERT_TRUE(path);
  ASSERT_TRUE(path->is_string());
  const std::string text = path->get<std::string>();
  // The answer depends on whether the console program lies beside the test binary, so both forms
  // pass.
  EXPECT_TRUE(text == "vorma_mcp" || (text.starts_with("/") && text.ends_with("/vorma_mcp")))
      << text;
}

} // namespace
} // namespace vorma::app::remote_mcp
