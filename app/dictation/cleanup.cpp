/*
 * Has a language model tidy dictated text within one time budget, which covers both the wait for
 * the built-in server and the reply. Only a complete, non-empty reply in time is returned;
 * otherwise the result is empty and the source text is kept. With the local provider the run first
 * counts itself in the dictation manager and waits for the server, while other providers go
 * straight to the request. A watchdog sets the cancel source at the deadline, and the request
 * watches that source.
 */
#include "app/dictation/cleanup.h"

#include <fmt/core.h>

#include <memory>
#include <utility>

#include "app/device_capabilities/device_capabilities.h"
#include "app/dictation/dictation_manager.h"
#include "app/dictation/target_app.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/llm/llm_server.h"
#include "app/llm/llm_server_kick.h"
#include "app/llm/streaming.h"
#include "app/llm/think_tags.h"
#include "app/settings/settings.h"
#include "app/text/unicode.h"
#include "vorma-core/deadline_watchdog.h"
#include "vorma-core/log.h"

namespace vorma::app::dictation {

namespace {

constexpr std::string_view kTarget = "vorma_app::dictation";
using SteadyClock = std::chrono::steady_clock;

// Counts a clean-up of the built-in model for as long as it lives, so that
// a starting recording does not stop the server under it.
class LocalCleanupHold {
public:
  // The manager must not be null. Sharing its ownership keeps the counter alive until the
  // destructor has lowered it.
  explicit LocalCleanupHold(std::shared_ptr<DictationManager> manager)
      : manager_(std::move(manager)) {
    manager_->local_cleanups.fetch_add(1);
  }
  ~LocalCleanupHold() { manager_->local_cleanups.fetch_sub(1); }
  // A copy would lower the counter twice for one increase.
  LocalCleanupHold(const LocalCleanupHold&) = delete;
  LocalCleanupHold& operator=(const LocalCleanupHold&) = delete;

private:
  std::shared_ptr<DictationManager> manager_;
};

// Fixes the deadline once, so time spent on one step is missing from the next: of a 10 s budget, a
// 4 s wait for the server leaves 6 s for the reply. It keeps a reference to the options, which
// must outlive it.
class Budget {
public:
  explicit Budget(const CleanupOptions& options)
      : options_(options), deadline_(now() + options.budget) {}
  SteadyClock::time_point now() const { return options_.now ? options_.now() : SteadyClock::now(); }
  bool before_deadline() const { return now() < deadline_; }
  // Past the deadline this gives zero, never a negative duration.
  SteadyClock::duration remaining() const {
    return std::max(deadline_ - now(), SteadyClock::duration::zero());
  }
  void pause() const {
    (options_.sleeper ? *options_.sleeper : real_sleeper()).sleep_for(options_.poll);
  }

private:
  // Must stay declared before deadline_: members are initialised in this order, and the deadline's
  // initialiser calls now(), which reads options_.
  const CleanupOptions& options_;
  SteadyClock::time_point deadline_;
};

// Asks for both, so a server marked ready that is no longer running does not count as up.
bool server_up(llm::LlamaServer& server) {
  return server.ready() && llm::llama_server_is_running(server);
}

// Whether the built-in server can answer before the deadline. A busy port
// or a start that yields to a recording ends the wait at once.
bool wait_for_local_server(AppHandle& app, CleanupReason reason, const Budget& budget) {
  const auto state = app.state();
  if (!state || !state->local_model || !device::local_llm_supported(state->capabilities))
    return false;
  llm::LlamaServer& server = *state->local_model;
  if (server_up(server)) return true;
  if (!llm::llama_server_installed(server)) return false;

  // Only asks for the start; whether it worked is found out by polling below.
  llm::kick_llama_server(state->local_model, app,
                         reason == CleanupReason::Delivery ? llm::KickReason::Dictation
                                                           : llm::KickReason::DictationRefine);
  // Compared word for word with the server's last error, so it must stay identical to the message
  // recorded there, port included. If the two differ, a busy port is waited on until the deadline.
  const std::string port_taken = fmt::format(
      "Another program is using the local LLM server's port ({}). Close it and try again.",
      server.options().port);
  // Other errors do not end the wait, since the server may still come up. With no time left the
  // body never runs and the answer is false, though the start has been asked for.
  while (budget.before_deadline()) {
    const auto error = llm::llama_server_last_error(server);
    if (error && (*error == port_taken || *error == llm::kStartYieldsToRecording)) return false;
    budget.pause();
    if (server_up(server)) return true;
  }
  return false;
}

llm::ChatRequest chat_request(AppHandle& app, const CleanupRequest& request,
                              const llm::CancelSource& cancel) {
  llm::ChatRequest chat;
  chat.activity = {&app,
                   request.reason == CleanupReason::Delivery
                       ? activity::ActivityReason::DictationCleanup
                       : activity::ActivityReason::DictationRefine,
                   std::nullopt};
  chat.messages = {{"system", request.system_prompt}, {"user", request.text}};
  chat.profile = request.profile;
  chat.cancel = cancel.watch();
  if (const auto state = app.state()) {
    // These are plain pointers without ownership, so the application state must stay alive until
    // the request is over.
    chat.secrets = state->secrets.get();
    chat.cli_tools = state->cli_tools.get();
  }
  return chat;
}

} // namespace

std::string cleanup_prompt_from_body(const std::optional<std::string>& body) {
  // A missing body and one of nothing but white space both lead to the default prompt. The suffix
  // is added in either case.
  const std::string_view trimmed = body ? text::unicode_trim(*body) : std::string_view();
  std::string prompt(trimmed.empty() ? kDefaultCleanupPrompt : trimmed);
  prompt += "\n\n";
  prompt += kCleanupPromptSuffix;
  return prompt;
}

std::string cleanup_system_prompt(const settings::Settings& settings) {
  return cleanup_prompt_from_body(
      find_cleanup_prompt(settings, settings.dictation_cleanup_prompt_id));
}

std::optional<std::string> cleanup_dictation_text(AppHandle& app, const CleanupRequest& request,
                                                  const CleanupOptions& options) {
  // Created first, so that the wait for the server counts against the budget.
  const Budget budget(options);
  // Declared outside the branch so that the count lasts through the request and is lowered on each
  // way out.
  std::optional<LocalCleanupHold> hold;
  if (request.profile.provider == settings::LlmProviderKind::Local) {
    hold.emplace(dictation_manager(app));
    if (!wait_for_local_server(app, request.reason, budget)) {
      log::warn(kTarget,
                "[dictation] local model not ready within cleanup budget, keeping source text");
      return std::nullopt;
    }
  }

  llm::CancelSource cancel;
  const llm::ChatRequest chat = chat_request(app, request, cancel);
  llm::DiscardingSink sink;
  // Gets only the time the server wait has left. The callback holds its own copy of the cancel
  // source, through which it reaches the watch given to the request.
  DeadlineWatchdog watchdog(budget.remaining(), [cancel]() mutable { cancel.set(true); });
  const auto reply =
      options.stream ? llm::stream_chat(chat, sink, *options.stream) : llm::stream_chat(chat, sink);
  // Asked before the reply is looked at: once the watchdog has fired, the run counts as timed out,
  // whatever the reply holds. The logged figure is the whole budget cut to full seconds, so 2500
  // ms shows as 2s.
  if (watchdog.stop_and_check_fired()) {
    log::warn(kTarget, "[dictation] cleanup timed out after {}s, keeping source text",
              std::chrono::duration_cast<std::chrono::seconds>(options.budget).count());
    return std::nullopt;
  }
  if (!reply) {
    log::warn(kTarget, "[dictation] cleanup failed, keeping source text: {}",
              reply.error().message);
    return std::nullopt;
  }
  // A reply that was cut off could lose the end of what the user said, so it is dropped even
  // though it has text.
  if (reply->truncated) {
    log::warn(kTarget, "[dictation] cleanup was cut off, keeping source text");
    return std::nullopt;
  }
  // Needs a name of its own, because the trimmed view below points into it. That is also why the
  // result is returned as a new string.
  const std::string stripped = llm::strip_think_tags(reply->text);
  const std::string_view cleaned = text::unicode_trim(stripped);
  // A reply of only white space, or one with nothing left after the think tags are removed, must
  // not replace the dictated text.
  if (cleaned.empty()) return std::nullopt;
  return std::string(cleaned);
}

std::optional<std::string> run_cleanup_blocking(AppHandle& app, const CleanupRequest& request) {
  return cleanup_dictation_text(app, request);
}

} // namespace vorma::app::dictation
