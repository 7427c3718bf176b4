/*
 * Sends a chat request to the back end its profile names and turns the outcome into a whole reply
 * or a sentence for the user. `stream_chat` picks the route: command-line agents leave first, then
 * come the checks, the endpoint and the HTTP client, then Ollama or the OpenAI-compatible leg. In
 * that leg `read_body` drives a line callback that feeds the reply and the sink, and the way the
 * body ended decides between success and failure. For both HTTP routes the activity is opened just
 * before the request and completed with its result, so refusals before that point record nothing.
 */
#include "app/llm/streaming.h"

#include <algorithm>
#include <variant>

#include <fmt/core.h>

#include "app/http/http_client.h"
#include "app/llm/claude_cli/agent.h"
#include "app/llm/cli_agent/stream.h"
#include "app/llm/codex_cli/agent.h"
#include "app/llm/local_model_label.h"
#include "app/llm/ollama_native.h"
#include "app/llm/stream_lines.h"
#include "app/llm/streaming_body.h"
#include "vorma-core/log.h"

namespace vorma::app::llm {

namespace {

constexpr std::string_view kStillLoading =
    "Local LLM is still loading the model. Please wait a moment.";

// The address as the user may read it: credentials written into it stay out.
std::string shown_address(std::string_view url) {
  const std::size_t authority = url.find("://");
  if (authority == std::string_view::npos) return std::string(url);
  const std::size_t host = authority + 3;
  const std::size_t end = std::min(url.find_first_of("/?#", host), url.size());
  const std::size_t at = url.substr(host, end - host).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, host)) + std::string(url.substr(host + at + 1));
}

// Only the built-in server is "the local LLM server": another profile on
// this machine is named with its address, so the user knows which server is
// down.
std::string connect_failure_text(const LlmProfile& profile, const std::string& base_url) {
  if (profile.provider == LlmProviderKind::Local)
    return "Could not connect to the local LLM server. It may still be starting; try again in "
           "a moment.";
  if (is_loopback_url(base_url))
    return fmt::format("Could not connect to {} at {}. Make sure its server is running and try "
                       "again.",
                       quoted_name(profile.name), shown_address(base_url));
  return "Could not connect to the provider. Check your internet connection.";
}

std::string send_failure_text(const BodyEnd& end, const LlmProfile& profile,
                              const std::string& base_url) {
  switch (end.failure) {
  case http::TransferFailure::Connect: return connect_failure_text(profile, base_url);
  case http::TransferFailure::TimedOut:
    return "Request timed out. The provider may be experiencing issues.";
  case http::TransferFailure::Other: break;
  }
  // Reached for `Other` alone; the two cases above return sentences that need no transport detail.
  return "Request failed: " + end.message;
}

// The OpenAI-compatible leg: server-sent events, a drain after the first
// finish reason, timings into `timings` when the call has a slot.
Result<ChatReply> openai_stream(const http::HttpClient& client, const Endpoint& endpoint,
                                const ChatRequest& request, TokenSink& sink,
                                activity::TimingsSlot* timings,
                                std::chrono::milliseconds drain_grace) {
  const std::string& base = *endpoint.base_url;
  http::Request post;
  post.method = "POST";
  post.url = base + "/chat/completions";
  post.headers.push_back({"Content-Type", "application/json"});
  if (endpoint.api_key) post.headers.push_back({"Authorization", "Bearer " + *endpoint.api_key});
  post.body = openai_request_body(request.messages, endpoint.model, endpoint.template_args,
                                  request.response_format);

  // The callback below changes these locals and `reader` by reference while `read_body` runs, and
  // the switch after it reads what they hold.
  ReplyState reply;
  std::optional<std::string> finish_reason;
  std::optional<std::string> stream_error;
  SseEventReader events;
  BodyReader reader;
  // Lets a successful answer labelled JSON be collected whole instead of being split into lines;
  // it comes back as `WholeJson`.
  reader.whole_json = true;
  reader.on_line = [&](std::string_view line) {
    // Runs before the drain check, so the event reader sees every line and "[DONE]" is recognised
    // after the finish reason too.
    SseEvent event = events.line(line);
    if (std::holds_alternative<sse::Done>(event)) return false;
    if (finish_reason) return true; // draining: only "[DONE]" counts
    if (auto* error = std::get_if<sse::Error>(&event)) {
      // Returning false ends the body as `Stopped`, just as "[DONE]" does; `stream_error` is what
      // tells the two apart afterwards.
      stream_error = std::move(error->message);
      return false;
    }
    if (auto* content = std::get_if<sse::Content>(&event)) {
      append_content(reply, content->text, sink);
    } else if (auto* reasoning = std::get_if<sse::Reasoning>(&event)) {
      append_reasoning(reply, reasoning->text, sink);
    } else if (auto* finish = std::get_if<sse::Finish>(&event)) {
      // `read_body` looks at this field while the transfer runs, so setting it here starts the
      // time limit. Before the finish reason there is none, and a slow model may take as long as
      // it needs.
      reader.deadline = std::chrono::steady_clock::now() + drain_grace;
      if (finish->content) append_content(reply, *finish->content, sink);
      if (finish->timings && timings != nullptr) timings->put(*finish->timings);
      // Set last, as it also switches the callback to draining: content in later records is
      // ignored.
      finish_reason = std::move(finish->reason);
    }
    return true;
  };

  const CancelWatch* cancel = request.cancel ? &*request.cancel : nullptr;
  BodyEnd end = read_body(client, post, cancel, reader);
  switch (end.kind) {
  case BodyEnd::Kind::SendFailed: return fail(send_failure_text(end, request.profile, base));
  case BodyEnd::Kind::FailedStatus: return fail(http_error_text(end.status, end.body));
  case BodyEnd::Kind::Cancelled:
    log::info(kLlmLogTarget, "Streaming cancelled by user");
    return fail(std::string(kCancelled));
  // With a finish reason the answer is already complete, so a connection lost during the drain
  // costs nothing and the reply is returned. Without one, the text so far is only a part and the
  // call fails.
  case BodyEnd::Kind::ReadError:
    if (!finish_reason) return fail("Stream read error: " + end.message);
    log::debug(kLlmLogTarget, "sse: read error while draining after finish_reason: {}",
               end.message);
    break;
  case BodyEnd::Kind::DeadlinePassed:
    log::debug(kLlmLogTarget, "sse: no [DONE] within the drain grace, closing");
    break;
  // "[DONE]" without a finish reason is a good end too: the reply is returned and not marked as
  // truncated.
  case BodyEnd::Kind::Stopped:
    if (stream_error) return fail(std::move(*stream_error));
    break;
  case BodyEnd::Kind::Complete:
    // Neither "[DONE]" nor a finish reason: the server was cut off.
    if (!finish_reason) return fail(std::string(kInterruptedReply));
    break;
  case BodyEnd::Kind::WholeJson: {
    // A server that does not stream answers with the whole completion.
    VORMA_ASSIGN_OR_RETURN(WholeCompletion whole, read_whole_completion(end.body));
    // Reasoning goes before the content, the order in which a stream would deliver them, and both
    // pass through the same helpers so the sink receives them as well.
    if (whole.reasoning) append_reasoning(reply, *whole.reasoning, sink);
    if (whole.content) append_content(reply, *whole.content, sink);
    finish_reason = std::move(whole.finish_reason);
    break;
  }
  }
  close_reasoning(reply, sink);
  log_stream_end("sse", reply.text, finish_reason);
  // An unset finish reason compares unequal to "length", so `truncated` is true only when the
  // server named that limit.
  return ChatReply{std::move(reply.text), finish_reason == "length"};
}

} // namespace

Result<ChatReply> stream_chat(const ChatRequest& request, TokenSink& sink,
                              const StreamOptions& options) {
  const LlmProfile& profile = request.profile;
  const LlmProviderKind kind = profile.provider;
  // The agents need no profile check and no endpoint; their path records every call.
  if (kind == LlmProviderKind::ClaudeCli)
    return cli_agent::stream_agent_chat(claude_cli::claude_code_agent(), request, sink);
  if (kind == LlmProviderKind::Codex)
    return cli_agent::stream_agent_chat(codex_cli::codex_agent(), request, sink);
  // Stands after the agent routes, which therefore work without a store; from here on `secrets` is
  // dereferenced.
  if (request.secrets == nullptr) return fail("No credential store to read the API key from.");
  if (kind != LlmProviderKind::Local)
    if (auto refusal = check_profile(profile, *request.secrets)) return fail(std::move(*refusal));

  const Endpoint endpoint = resolve_endpoint(profile, *request.secrets, options.addresses);
  // A missing address is reported as a model that is still loading, and the call ends before any
  // activity is opened.
  if (!endpoint.base_url) return fail(std::string(kStillLoading));
  // No limit on the whole transfer, since a long answer may stream for minutes; only connecting is
  // bounded.
  auto client = http::HttpClient::create(
      {.timeout = std::nullopt, .connect_timeout = options.connect_timeout});
  if (!client) return fail("Request failed: {}", client.error().message);

  if (kind == LlmProviderKind::Ollama) {
    if (!endpoint.model) return fail("No Ollama model selected. Pick one in Settings \u2192 LLMs.");
    const FlatPrompt prompt = flatten_messages(request.messages);
    LlmCallActivity call =
        open_llm_activity(request.activity, profile, prompt.system, prompt.user, endpoint.model);
    auto reply = ollama_stream(*client, endpoint, prompt, request, sink);
    // The record gets its own copy of the text or the error, so `reply` stays intact for the
    // caller.
    activity::record_completion_activity(
        std::move(call.guard), reply ? Result<std::string>(reply->text)
                                     : Result<std::string>(std::unexpected(reply.error())));
    return reply;
  }

  // A stored key never travels unencrypted beyond the user's own network.
  if (endpoint.api_key && !key_may_travel_to(*endpoint.base_url))
    return fail(unencrypted_key_message(profile.name));

  // For the record only: the request is still built from `endpoint.model`, so a local label filled
  // in here is never sent to the server.
  std::optional<std::string> recorded_model = endpoint.model;
  if (!recorded_model && kind == LlmProviderKind::Local)
    recorded_model = local_model_label(kLocalModelFile);
  const FlatPrompt prompt = flatten_messages(request.messages);
  LlmCallActivity call =
      open_llm_activity(request.activity, profile, prompt.system, prompt.user, recorded_model);
  // Null for other providers, which makes the stream skip the server's timings.
  activity::TimingsSlot* timings = kind == LlmProviderKind::Local ? call.timings.get() : nullptr;
  auto reply = openai_stream(*client, endpoint, request, sink, timings, options.drain_grace);
  activity::record_completion_activity(std::move(call.guard),
                                       reply ? Result<std::string>(reply->text)
                                             : Result<std::string>(std::unexpected(reply.error())));
  return reply;
}

} // namespace vorma::app::llm
