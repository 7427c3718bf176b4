/*
 * Checks the command table from several sides: its totals, its row order, a hand-written sample of
 * rows, lookup by name, and the list of commands that have no body. The tests share no state; each
 * one reads the table afresh through command_table(), find_command() or pending_commands(), so
 * they can run in any order. The totals are exact, so adding, removing or moving a command means
 * updating the overall size along with the mode and owner counts it touches. Those figures agree
 * with each other: 218 + 3 + 145 gives 366, and so do the owner counts.
 */
#include "app/commands/command_table.h"

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace vorma::app {
namespace {

// Accepts 9 to 42 bytes of lower-case ASCII letters and underscores. Digits fail, so a name such
// as "sync_v2_start" would be rejected. Both limits are inclusive.
bool well_formed(std::string_view name) {
  if (name.size() < 9 || name.size() > 42) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
  return true;
}

TEST(CommandTable, HoldsEveryCommandOnceInItsMode) {
  const auto table = command_table();
  // ASSERT stops the test here on a wrong size, since the per-row and per-mode results below would
  // only repeat that failure.
  ASSERT_EQ(table.size(), 366u);
  // The set compares the characters the views refer to, not their addresses, so two rows that
  // spell the same name in separate literals still count as duplicates.
  std::set<std::string_view> names;
  std::map<CommandMode, int> modes;
  for (const CommandRow& row : table) {
    EXPECT_TRUE(well_formed(row.name)) << row.name;
    EXPECT_TRUE(names.insert(row.name).second) << "duplicate " << row.name;
    ++modes[row.mode];
  }
  // operator[] creates a zero entry for a mode that no row uses, so an absent mode shows up as 0
  // against the expected count. As the three numbers add up to the table size, a row with some
  // other mode would leave one of them short.
  EXPECT_EQ(modes[CommandMode::Async], 218);
  EXPECT_EQ(modes[CommandMode::Blocking], 3);
  EXPECT_EQ(modes[CommandMode::Sync], 145);
}

TEST(CommandTable, GroupsRowsByOwnerWithTheirCounts) {
  // Owner number to row count. The numbering has gaps, and the whole maps are compared, so a
  // single row under an unlisted owner such as 5 fails just as a wrong count does.
  const std::map<int, int> expected = {
      {1, 7},   {2, 4},   {3, 16},  {4, 14},  {8, 3},   {9, 6},   {10, 18}, {11, 4},  {12, 21},
      {13, 3},  {14, 20}, {15, 36}, {16, 20}, {17, 18}, {19, 4},  {20, 9},  {21, 2},  {22, 20},
      {23, 37}, {24, 9},  {26, 31}, {27, 2},  {28, 4},  {31, 17}, {34, 14}, {35, 23}, {36, 4}};
  std::map<int, int> counts;
  int previous_owner = 0;
  for (const CommandRow& row : command_table()) {
    // Owners may repeat or rise but never fall: 1, 1, 2 passes, while 1, 2, 1 fails at the third
    // row. The counts alone would miss this, because they come out the same in any order.
    EXPECT_GE(row.owner, previous_owner) << row.name << " is outside its owner's group";
    previous_owner = row.owner;
    ++counts[row.owner];
  }
  EXPECT_EQ(counts, expected);
}

struct Expected {
  std::string_view name;
  int owner;
  CommandMode mode;
  // Compared with whether the row's body pointer is non-null.
  bool built;
};

TEST(CommandTable, RowsMatchTheirOwnersAndModes) {
  constexpr auto Sync = CommandMode::Sync;
  constexpr auto Async = CommandMode::Async;
  constexpr auto Blocking = CommandMode::Blocking;
  const Expected cases[] = {
      {"boot_get_mode", 1, Async, true},
      {"perf_mark", 1, Sync, true},
      {"app_log_renderer_error", 1, Sync, true},
      {"updater_install", 1, Sync, true},
      {"window_minimize", 2, Sync, true},
      {"window_toggle_maximize", 2, Sync, true},
      {"db_fetch_meetings", 3, Async, true},
      {"settings_set", 4, Sync, true},
      {"settings_check_ollama", 4, Async, true},
      {"engine_get_import_batch", 9, Sync, true},
      {"engine_get_running_import", 9, Sync, true},
      {"engine_retry_import", 9, Async, true},
      {"engine_start_session", 10, Async, true},
      {"call_apps_apply", 10, Sync, true},
      {"recording_set_link", 10, Sync, true},
      {"db_palette_search", 12, Async, true},
      {"db_dismiss_unclaimed_lines", 13, Sync, true},
      {"db_upsert_user_speaker", 13, Async, true},
      {"drain_enrol_receipts", 15, Async, true},
      {"audio_playback_token_floor", 16, Sync, true},
      {"screenshot_cancel_region", 16, Sync, true},
      {"download_local_llm", 19, Sync, true},
      {"calendar_list_conferencing_providers", 22, Sync, true},
      {"calendar_connect_apple", 22, Async, true},
      {"calendar_copy_join_link", 22, Async, true},
      {"calendar_delete_excluded", 22, Async, true},
      {"calendar_join_and_record", 22, Async, true},
      {"calendar_disconnect", 22, Blocking, true},
      // The sign-ins wait minutes for the browser.
      {"calendar_connect_oauth", 21, Blocking, true},
      {"calendar_reconnect_oauth", 21, Blocking, true},
      {"calendar_list_connections", 22, Async, true},
      {"calendar_scan_excluded", 22, Async, true},
      {"db_fetch_link_candidates", 22, Async, true},
      {"calendar_link_meeting", 22, Async, true},
      {"calendar_move_link", 22, Async, true},
      {"calendar_undo_link_change", 22, Async, true},
      {"calendar_unlink_meeting", 22, Async, true},
      {"calendar_has_pending_undo", 22, Sync, true},
      {"calendar_refresh_connection_calendars", 22, Async, true},
      {"calendar_list_connection_calendars", 22, Async, true},
      {"calendar_set_calendar_selected", 22, Async, true},
      {"calendar_get_permission", 22, Async, true},
      {"calendar_recheck_permission", 22, Async, true},
      {"calendar_request_access", 22, Async, true},
      {"settings_delete_agent_identity", 23, Sync, true},
      {"settings_patch_agent_identity", 23, Sync, true},
      {"settings_set_agent_mode", 23, Sync, true},
      {"settings_set_agent_speaks", 23, Sync, true},
      {"settings_add_agent_workspace", 23, Sync, true},
      {"settings_decide_workspace_mcp_server", 23, Sync, true},
      {"settings_delete_agent_workspace", 23, Sync, true},
      {"settings_forget_workspace_allowed_program", 23, Sync, true},
      {"settings_forget_workspace_allowed_tool", 23, Sync, true},
      {"settings_select_agent_workspace", 23, Sync, true},
      {"settings_set_workspace_commands", 23, Sync, true},
      {"settings_set_workspace_name", 23, Sync, true},
      {"settings_set_workspace_web_search", 23, Sync, true},
      {"settings_add_document_template", 23, Sync, true},
      {"settings_update_document_template", 23, Sync, true},
      {"settings_delete_document_template", 23, Sync, true},
      {"settings_add_post_meeting_action", 23, Sync, true},
      {"settings_update_post_meeting_action", 23, Sync, true},
      {"settings_delete_post_meeting_action", 23, Sync, true},
      {"settings_reorder_post_meeting_actions", 23, Sync, true},
      {"settings_add_dictation_override", 23, Sync, true},
      {"settings_update_dictation_override", 23, Sync, true},
      {"settings_remove_dictation_override", 23, Sync, true},
      {"settings_add_llm_profile", 23, Sync, true},
      {"settings_add_prompt", 23, Sync, true},
      {"settings_delete_llm_profile", 23, Sync, true},
      {"settings_delete_prompt", 23, Sync, true},
      {"settings_get_default_cleanup_prompt", 23, Sync, true},
      {"settings_get_default_prompt", 23, Sync, true},
      {"settings_set_api_key", 23, Sync, true},
      {"settings_update_llm_profile", 23, Sync, true},
      {"settings_update_prompt", 23, Sync, true},
      {"settings_onboarding_summary_options", 23, Async, true},
      {"settings_set_onboarding_summarization", 23, Sync, true},
      {"refine_dictation", 24, Async, true},
      {"dictation_toggle", 24, Sync, true},
      {"dictation_blocked", 24, Sync, true},
      {"agent_ask", 26, Async, true},
      {"agent_listen_stop", 26, Async, true},
      {"agent_workspace_menu", 26, Sync, true},
      {"agent_ear_fit", 27, Sync, true},
      {"remote_mcp_status", 28, Sync, true},
      {"remote_mcp_request_code", 28, Sync, true},
      {"remote_mcp_revoke", 28, Sync, true},
      {"mcp_server_path", 28, Sync, true},
      {"webhook_test", 31, Async, true},
      {"sync_cancel_pairing", 34, Sync, true},
      {"app_get_environment", 35, Sync, true},
      {"permissions_request_accessibility", 35, Sync, true},
      {"permissions_open_keyboard_settings", 35, Sync, true},
      {"updater_check_for_updates", 35, Sync, true},
      {"updater_download_and_install", 35, Async, true},
      {"db_reset_insights_data", 36, Async, true},
  };
  for (const Expected& want : cases) {
    // Adds the command name to any failure in this pass of the loop, as the checks below print
    // only the differing values.
    SCOPED_TRACE(std::string(want.name));
    const CommandRow* row = find_command(want.name);
    // Must be fatal, because the next lines dereference row. It also ends the whole test, so cases
    // after an unknown name are not checked in that run.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->owner, want.owner);
    EXPECT_EQ(row->mode, want.mode);
    EXPECT_EQ(row->body != nullptr, want.built);
  }
}

TEST(CommandTable, EveryNameFindsItsOwnRowAndNearNamesFindNone) {
  for (const CommandRow& row : command_table()) {
    const std::string name(row.name);
    // Compares addresses, not contents: the lookup has to return the very row in the table's own
    // storage. This relies on command_table() exposing the same rows on every call instead of a
    // fresh copy.
    EXPECT_EQ(find_command(name), &row) << name;
    std::string upper = name;
    // Shifts the first letter to upper case by its ASCII offset: 'p' is 112, and 112 - 97 + 65
    // gives 80, 'P'. Lookup must therefore be case-sensitive.
    upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
    // For "perf_mark" these are "Perf_mark", "perf_mark ", " perf_mark", "perf_mark_", "erf_mark"
    // and "perf_mar". The name must not be empty, since substr(1) would throw.
    const std::string near[] = {upper,      name + " ",     " " + name,
                                name + "_", name.substr(1), name.substr(0, name.size() - 1)};
    for (const std::string& other : near) {
      const CommandRow* found = find_command(other);
      // A near name may itself be a real command, so a hit is allowed as long as the row found
      // carries exactly the name asked for.
      if (found != nullptr) {
        EXPECT_EQ(found->name, other) << "near name " << other;
      }
    }
  }
}

TEST(CommandTable, NamesOfImpossibleLengthsFindNothing) {
  EXPECT_EQ(find_command(""), nullptr);
  EXPECT_EQ(find_command("app_geten"), nullptr); // 9 bytes, no such command
  EXPECT_EQ(find_command("perf_mar"), nullptr);  // 8 bytes
  // One byte more than the longest length well_formed accepts.
  EXPECT_EQ(find_command(std::string(43, 'a')), nullptr);
  EXPECT_EQ(find_command(std::string(4096, 'a')), nullptr);
  // The explicit length of 10 keeps the null byte inside the view; built from the pointer alone,
  // it would end after "perf_mark" and match a real row.
  EXPECT_EQ(find_command(std::string_view("perf_mark\0", 10)), nullptr);
  EXPECT_NE(find_command("perf_mark"), nullptr); // the shortest name
  EXPECT_NE(find_command("settings_decide_workspace_mcp_server"), nullptr);
}

TEST(CommandTable, PendingCommandsAreTheRowsWithoutBody) {
  const auto pending = pending_commands();
  std::size_t null_bodies = 0;
  for (const CommandRow& row : command_table())
    null_bodies += row.body == nullptr;
  std::printf("pending commands: %zu of %zu\n", pending.size(), command_table().size());
  EXPECT_EQ(pending.size(), null_bodies);
  const std::set<std::string_view> names(pending.begin(), pending.end());
  // The set drops repeats, so equal sizes mean no command is listed as pending twice.
  EXPECT_EQ(names.size(), pending.size());
  for (std::string_view name :
       {"window_minimize", "perf_mark", "app_get_environment", "dictation_toggle",
        "dictation_cancel", "dictation_blocked", "db_fetch_insights", "db_reset_insights_data"})
    EXPECT_FALSE(names.contains(name)) << name;
}

// Stricter than the test above, which still passes when a row lacks a body as long as the pending
// list reports it. Here one such row is enough to fail.
TEST(CommandTable, EveryCommandHasABody) { EXPECT_TRUE(pending_commands().empty()); }

} // namespace
} // namespace vorma::app
