#include "app/mcp_server/fuzz/seed_lines.h"

#include <string>
#include <vector>

#include "app/mcp_server/catalogue/surface_listing.h"

namespace vorma::app::mcp_server::fuzz {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kJsonRpcLines[] = {
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"Claude","version":"1.0"}}})",
    R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
    R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{}})",
    R"({"jsonrpc":"2.0","id":"c-3","method":"tools/call","params":{"name":"get-transcript","arguments":{"meeting_id":"5d1c9a4e-2b7f-4c1e-9a3d-8f6b2e1c0a97","since":"2026-04-23T12:34:56.789Z","wait_ms":5000}}})",
    R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"get-meeting","arguments":{"meeting_id":"m1"},"task":{"ttl":60000}}})",
    R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"list-meetings"}})",
    R"({"jsonrpc":"2.0","id":6,"method":"prompts/get","params":{"name":"summarize-meeting","arguments":{"meeting_id":"m1"}}})",
    R"({"jsonrpc":"2.0","id":7,"method":"resources/read","params":{"uri":"meeting://m1/transcript"}})",
    R"({"jsonrpc":"2.0","id":8,"method":"resources/templates/list"})",
    R"({"jsonrpc":"2.0","id":9,"method":"ping"})",
    R"({"jsonrpc":"2.0","id":10,"method":"completion/complete","params":{"ref":{"type":"ref/prompt","name":"summarize-meeting"},"argument":{"name":"meeting_id","value":"m"}}})",
    R"({"jsonrpc":"2.0","id":11,"method":"logging/setLevel","params":{"level":"info"}})",
    R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"c-3","reason":"user"}})",
    R"({"jsonrpc":"2.0","id":12,"result":{}})",
};

constexpr std::string_view kBridgeRequestLines[] = {
    R"({"client":{"name":"Claude","version":"1.0"},"kind":"readTool","name":"find-meetings","args":{}})",
    R"({"kind":"listSurface","mode":{"kind":"remote","writes":true}})",
    R"({"kind":"listSurface","mode":{"kind":"owner"}})",
    R"({"kind":"listSurface","mode":{"kind":"library"}})",
    R"({"client":{"name":"Claude"},"kind":"mcpTool","name":"get-meeting","args":{"meeting_id":"m1"}})",
    R"({"client":{"name":"An app"},"kind":"remoteTool","name":"update-meeting","args":{"meeting_id":"m1","title":"Plan"},"writes":true})",
    R"({"kind":"remoteTool","name":"get-transcript","args":{"meeting_id":"m1","wait_ms":20000},"writes":false})",
    R"({"kind":"mcpPrompt","name":"summarize-meeting","args":{"meeting_id":"m1"}})",
    R"({"kind":"mcpResourceRead","uri":"meeting://m1/summary"})",
    R"({"kind":"mcpResourceList"})",
    R"({"client":{"name":"Claude","version":"1.0"},"kind":"mcpResourceList"})",
    R"({"kind":"startImport","filePath":"/home/ada/calls/standup.m4a","title":"Stand-up"})",
    R"({"kind":"startImport","filePath":"/home/ada/calls/standup.m4a"})",
};

constexpr std::string_view kMcpReplyLines[] = {
    R"({"kind":"text","message":"Turned off in vorma's settings.","isError":true,"bootId":"6f1d2c3b-4a5e-4f60-8172-93a4b5c6d7e8"})",
    R"({"kind":"text","message":"<library-data>\n{\"meetings\":[]}\n</library-data>","isError":false,"bootId":"6f1d2c3b-4a5e-4f60-8172-93a4b5c6d7e8"})",
    R"({"bootId":"6f1d2c3b-4a5e-4f60-8172-93a4b5c6d7e8","kind":"structured","value":{"meetings":[{"id":"m1","title":"Plan"}],"upcoming":[]}})",
    R"({"kind":"failed","message":"No meeting with id m1","bootId":"6f1d2c3b-4a5e-4f60-8172-93a4b5c6d7e8"})",
    R"({"kind":"prompt","text":"Summarize the meeting.","description":"Summary of Plan","bootId":"6f1d2c3b-4a5e-4f60-8172-93a4b5c6d7e8"})",
    R"({"kind":"prompt","text":"Summarize the meeting.","description":null})",
    R"({"kind":"resource","uri":"meeting://m1","text":"{\"title\":\"Plan\"}","bootId":"6f1d2c3b-4a5e-4f60-8172-93a4b5c6d7e8"})",
    R"({"kind":"resourceList","entries":[{"uri":"meeting://m1","name":"Plan","description":"Recording metadata"}],"bootId":"6f1d2c3b-4a5e-4f60-8172-93a4b5c6d7e8"})",
    R"({"kind":"resourceList","entries":[["meeting://m1/transcript","Plan","Recording transcript"]]})",
    R"({"kind":"notFound","message":"No meeting m1","bootId":null})",
    R"({"kind":1,"message":"vorma isn't running. Open the app, then retry.","isError":true})",
};

constexpr std::string_view kImportReplyLines[] = {
    R"({"meetingId":"5d1c9a4e-2b7f-4c1e-9a3d-8f6b2e1c0a97","rejection":null,"bootId":"6f1d2c3b-4a5e-4f60-8172-93a4b5c6d7e8"})",
    R"({"meetingId":null,"rejection":{"reason":"busy"},"bootId":"6f1d2c3b-4a5e-4f60-8172-93a4b5c6d7e8"})",
    R"({"meetingId":null,"rejection":{"reason":"modelsNotReady"},"bootId":"6f1d2c3b-4a5e-4f60-8172-93a4b5c6d7e8"})",
    R"({"meetingId":null,"rejection":{"reason":"badFile","message":"That file has no audio."},"bootId":"6f1d2c3b-4a5e-4f60-8172-93a4b5c6d7e8"})",
    R"({"meetingId":null,"rejection":{"reason":"unavailable","message":"Importing is not available."}})",
    R"({"meetingId":null,"rejection":{"reason":"unknown"},"bootId":"6f1d2c3b-4a5e-4f60-8172-93a4b5c6d7e8"})",
};

constexpr std::string_view kToolArgumentLines[] = {
    R"({"query":"budget review","since":"2026-01-01","before":"2026-02-01","limit":20,"offset":0,"unique_by_meeting":true})",
    R"({"meeting_id":"5d1c9a4e-2b7f-4c1e-9a3d-8f6b2e1c0a97","since":"2026-04-23T12:34:56.789Z","format":"plain","include_timestamps":false,"wait_ms":5000})",
    R"({"meeting_id":"m1","add_tags":["reviewed","Q3"],"remove_tags":[],"chapters":[{"timestamp":"01:02","title":"Intro"}]})",
    R"({"title":"Sync","start":"2026-11-20T14:00:00+01:00","end":"2026-11-20T15:00:00+01:00","meeting_url":null,"attendees":[{"email":"ada@example.com","organiser":true}]})",
    R"({"action":"change","id":"ap1","status":"done","clear_assignee":true})",
    R"({"speaker_count":2,"kind":"any","limit":100})",
    R"(["budget",null,"2026-01-01T09:30:00Z",null,"system",null,5])",
    R"({})",
};

// One small tool of the owner's real listing, and its prompts: a reader takes
// a tool as an opaque object, so larger ones would make each input slower to
// read for no more cover.
std::vector<std::string> make_surface_reply_lines() {
  const mcp_bridge::Surface owner = list_surface(mcp_bridge::Mode::owner());
  std::vector<std::string> lines;
  for (const Json& tool : owner.tools) {
    const std::string name = tool.at("name").get<std::string>();
    if (name != "get-open-meeting") continue;
    lines.push_back(R"({"tools":[)" + tool.dump() + R"(],"prompts":)" + owner.prompts.dump() +
                    R"(,"bootId":"6f1d2c3b-4a5e-4f60-8172-93a4b5c6d7e8"})");
  }
  lines.emplace_back(R"({"bootId":null,"tools":[],"prompts":[]})");
  lines.emplace_back(
      R"({"tools":[{"name":"get-meeting","inputSchema":{"type":"object","properties":{"meeting_id":{"type":"string"}}},"annotations":{"readOnlyHint":true}}],"prompts":[{"name":"find-action-items"}]})");
  return lines;
}

std::vector<std::string_view> views_of(const std::vector<std::string>& lines) {
  return {lines.begin(), lines.end()};
}

template <class... Sets> std::vector<std::string_view> joined(const Sets&... sets) {
  std::vector<std::string_view> all;
  (all.insert(all.end(), std::begin(sets), std::end(sets)), ...);
  return all;
}

} // namespace

std::span<const std::string_view> json_rpc_lines() { return kJsonRpcLines; }
std::span<const std::string_view> bridge_request_lines() { return kBridgeRequestLines; }
std::span<const std::string_view> mcp_reply_lines() { return kMcpReplyLines; }
std::span<const std::string_view> import_reply_lines() { return kImportReplyLines; }
std::span<const std::string_view> tool_argument_lines() { return kToolArgumentLines; }

std::span<const std::string_view> surface_reply_lines() {
  static const std::vector<std::string> lines = make_surface_reply_lines();
  static const std::vector<std::string_view> views = views_of(lines);
  return views;
}

std::span<const std::string_view> all_json_lines() {
  static const std::vector<std::string_view> all =
      joined(kJsonRpcLines, kBridgeRequestLines, kMcpReplyLines, surface_reply_lines(),
             kImportReplyLines, kToolArgumentLines);
  return all;
}

} // namespace vorma::app::mcp_server::fuzz
