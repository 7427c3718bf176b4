// Valid example lines that the random inputs grow from, one set per reader:
// MCP client messages, bridge request and reply lines, tool arguments, what
// the calendar sign-in and the calendar services send, language-model
// streams, and text for the Markdown escaper and the character index.
//
//   InputMutator inputs(json_rpc_lines(), kMutatorSeed);
#pragma once

#include <span>
#include <string_view>

namespace vorma::app::mcp_server::fuzz {

std::span<const std::string_view> json_rpc_lines();
std::span<const std::string_view> bridge_request_lines();
std::span<const std::string_view> mcp_reply_lines();
std::span<const std::string_view> surface_reply_lines();
std::span<const std::string_view> import_reply_lines();
// The `args` of tool calls, as objects and in the array form.
std::span<const std::string_view> tool_argument_lines();

// The calendar sign-in's outside input: the redirect's query strings, token
// endpoint answers, stored token bundles, and Graph and Google event pages.
std::span<const std::string_view> callback_query_lines();
std::span<const std::string_view> token_response_lines();
std::span<const std::string_view> stored_bundle_lines();
std::span<const std::string_view> graph_page_lines();
std::span<const std::string_view> google_page_lines();

// Every set above but the calendar's, for the readers of any JSON.
std::span<const std::string_view> all_json_lines();

// Streamed answers of language-model servers: event-stream bodies with every
// form of line end, a byte-order mark, events over several data lines,
// comments and characters cut by a read, and Ollama's JSON lines.
std::span<const std::string_view> stream_body_lines();

// Values placed into exported Markdown: titles, names and transcript text
// with markup characters, addresses and line breaks.
std::span<const std::string_view> markdown_value_lines();

// Transcript lines and search words for the character index: CJK, Thai and
// the other scripts written without spaces, mixed with Latin, emoji and
// combining marks.
std::span<const std::string_view> line_character_lines();

} // namespace vorma::app::mcp_server::fuzz
