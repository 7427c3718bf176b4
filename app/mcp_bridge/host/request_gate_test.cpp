#include "app/mcp_bridge/host/request_gate.h"

#include <gtest/gtest.h>

#include "app/mcp_server/catalogue/surface_listing.h"
#include "app/mcp_server/catalogue/tool_catalogue.h"

namespace vorma::app::mcp_bridge {
namespace {

using settings::McpPermissions;

// The catalogue's classification is the gate's; without it every name is unknown.
#define NEEDS_CATALOGUE()                                                                          \
  if (!mcp_server::classify_tool("get-meeting")) GTEST_SKIP() << "needs the tool catalogue"

McpPermissions all_off() { return {false, false, false, false, false}; }
McpPermissions only(bool McpPermissions::*flag) {
  McpPermissions p = all_off();
  p.*flag = true;
  return p;
}
McpPermissions all_but(bool McpPermissions::*flag) {
  McpPermissions p;
  p.*flag = false;
  return p;
}

const std::string kOff(kTurnedOff);
const std::string kReads(kOnlyReads);
const std::string kLocal(kOnlyLocal);

struct GateCase {
  const char* what;
  BridgeMessage message;
  McpPermissions permissions;
  BridgeCaller caller;
  std::optional<std::string> refusal;
};

TEST(RequestGate, SwitchesKindsAndSurfaces) {
  NEEDS_CATALOGUE();
  const Json none = Json::object();
  const auto ordinary = BridgeCaller::Ordinary;
  const auto agent = BridgeCaller::AgentJob;
  const McpPermissions on;
  const std::vector<GateCase> cases = {
      // The owner: each tool follows its group's switch.
      {"owner read, all on", msg::McpTool{"get-meeting", none}, on, ordinary, std::nullopt},
      {"owner meeting read, readMeetings off", msg::McpTool{"search-transcripts", none},
       all_but(&McpPermissions::read_meetings), ordinary, kOff},
      {"owner dictation read follows readDictations", msg::McpTool{"find-dictations", none},
       all_but(&McpPermissions::read_dictations), ordinary, kOff},
      {"owner dictation read with only readDictations", msg::McpTool{"get-dictation", none},
       only(&McpPermissions::read_dictations), ordinary, std::nullopt},
      {"owner edit follows editMeetings", msg::McpTool{"add-note", none},
       all_but(&McpPermissions::edit_meetings), ordinary, kOff},
      {"owner scheduling follows scheduleMeetings, not editMeetings",
       msg::McpTool{"cancel-scheduled-meeting", none}, only(&McpPermissions::schedule_meetings),
       ordinary, std::nullopt},
      {"owner schedule-meeting off", msg::McpTool{"schedule-meeting", none},
       all_but(&McpPermissions::schedule_meetings), ordinary, kOff},
      {"owner import follows importFiles", msg::McpTool{"import-file", none},
       all_but(&McpPermissions::import_files), ordinary, kOff},
      {"owner get-transcript that waits is refused at once",
       msg::McpTool{"get-transcript", {{"wait_ms", 5000}}}, all_but(&McpPermissions::read_meetings),
       ordinary, kOff},
      {"unknown name, any letter case", msg::McpTool{"Get-Meeting", none}, on, ordinary,
       std::string("Unknown tool: Get-Meeting")},
      // A remote session.
      {"remote read", msg::RemoteTool{"get-meeting", none, false}, on, ordinary, std::nullopt},
      {"remote write without writes", msg::RemoteTool{"add-note", none, false}, on, ordinary,
       kReads},
      {"remote write with writes", msg::RemoteTool{"add-note", none, true}, on, ordinary,
       std::nullopt},
      {"remote write with writes, editMeetings off", msg::RemoteTool{"update-meeting", none, true},
       all_but(&McpPermissions::edit_meetings), ordinary, kOff},
      {"remote import whatever the switches", msg::RemoteTool{"import-file", none, true}, on,
       ordinary, kLocal},
      {"remote read, readMeetings off", msg::RemoteTool{"get-meeting", none, true},
       all_but(&McpPermissions::read_meetings), ordinary, kOff},
      // The library surface: an ordinary peer obeys the read switches, an
      // agent job skips them; names that are no read tool pass to the router.
      {"library read, all on", msg::ReadTool{"get-meeting", none}, on, ordinary, std::nullopt},
      {"library read of an ordinary peer, all off", msg::ReadTool{"get-meeting", none}, all_off(),
       ordinary, kOff},
      {"library dictation read, readDictations off", msg::ReadTool{"find-dictations", none},
       all_but(&McpPermissions::read_dictations), ordinary, kOff},
      {"library read of an agent job, all off", msg::ReadTool{"get-meeting", none}, all_off(),
       agent, std::nullopt},
      {"library write passes the gate", msg::ReadTool{"update-meeting", none}, all_off(), ordinary,
       std::nullopt},
      // Prompts, resources, imports and listings.
      {"prompt, readMeetings on", msg::McpPrompt{"summarize-meeting", none},
       only(&McpPermissions::read_meetings), ordinary, std::nullopt},
      {"prompt, readMeetings off", msg::McpPrompt{"find-action-items", none},
       all_but(&McpPermissions::read_meetings), ordinary, kOff},
      {"unknown prompt", msg::McpPrompt{"summarise-meeting", none}, on, ordinary,
       std::string("Unknown prompt: summarise-meeting")},
      {"resource read, readMeetings off", msg::McpResourceRead{"meeting://recent"},
       all_but(&McpPermissions::read_meetings), ordinary, kOff},
      {"resource list, readMeetings off", msg::McpResourceList{},
       all_but(&McpPermissions::read_meetings), ordinary, kOff},
      {"resource list, only readMeetings", msg::McpResourceList{},
       only(&McpPermissions::read_meetings), ordinary, std::nullopt},
      {"start import, importFiles off", msg::StartImport{"/tmp/a.wav", std::nullopt},
       all_but(&McpPermissions::import_files), ordinary, kOff},
      {"listing, all off", msg::ListSurface{Mode::library()}, all_off(), ordinary, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(gate_request(c.message, c.permissions, c.caller), c.refusal) << c.what;
}

TEST(RequestGate, RemovedToolNamesPointToTheirReplacement) {
  NEEDS_CATALOGUE();
  const auto refusal =
      gate_request(msg::McpTool{"list-meetings", Json::object()}, {}, BridgeCaller::Ordinary);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(*refusal, mcp_server::legacy_tool_redirect("list-meetings").value());
  EXPECT_NE(refusal->find("find-meetings"), std::string::npos);
}

TEST(RequestGate, AnAgentJobsToolCallsBecomeLibraryReads) {
  for (BridgeMessage message :
       {BridgeMessage(msg::McpTool{"update-meeting", {{"a", 1}}}),
        BridgeMessage(msg::RemoteTool{"update-meeting", {{"a", 1}}, true})}) {
    BridgeRequest request{McpClient{"Claude", "1"}, std::move(message)};
    hold_to_library(request);
    const auto* read = std::get_if<msg::ReadTool>(&request.message);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->name, "update-meeting");
    EXPECT_EQ(read->args, (Json{{"a", 1}}));
  }
  BridgeRequest import{std::nullopt, msg::StartImport{"/tmp/a.wav", std::nullopt}};
  hold_to_library(import);
  EXPECT_TRUE(std::holds_alternative<msg::StartImport>(import.message));
}

TEST(RequestGate, RefusalsTakeTheShapeOfTheirKind) {
  const auto tool = refusal_reply(msg::RemoteTool{"x", nullptr, false}, "no");
  const auto* text = std::get_if<reply::Text>(&std::get<McpReply>(tool));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->message, "no");
  EXPECT_TRUE(text->is_error);

  for (BridgeMessage message :
       {BridgeMessage(msg::McpPrompt{"p", nullptr}), BridgeMessage(msg::McpResourceList{}),
        BridgeMessage(msg::McpResourceRead{"meeting://recent"}),
        BridgeMessage(msg::ListSurface{Mode::owner()})}) {
    const auto reply = refusal_reply(message, "no");
    const auto* failed = std::get_if<reply::Failed>(&std::get<McpReply>(reply));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->message, "no");
  }

  const auto import = std::get<ImportReply>(refusal_reply(msg::StartImport{"/a", "t"}, kOff));
  EXPECT_FALSE(import.meeting_id);
  EXPECT_EQ(import.rejection, (ImportRejection{ImportRejection::Reason::Unavailable, kOff}));
  EXPECT_TRUE(reply_is_error(import));
}

} // namespace
} // namespace vorma::app::mcp_bridge
