/*
 * Downloads and deletes models on the Ollama server and lets a running download be cancelled. The
 * controller admits one pull at a time: claim hands out a Slot with a stop token, cancel signals
 * that token, and the Slot's destructor frees the place. During a pull, response chunks go to
 * PullStream, which cuts them into lines, has read_pull_line sort them into progress, failure or
 * nothing, and reports the progress that ProgressThinning lets through. The pull command sends
 * those reports to the windows as events.
 */
#include "app/settings/ollama_pull.h"

#include <chrono>
#include <memory>
#include <string>

#include <fmt/core.h>

#include "app/database/invalidation.h"
#include "app/frame/blocking.h"
#include "app/http/http_client.h"
#include "app/settings/ollama.h"
#include "vorma-core/strict_json.h"
#include "vorma-core/utf8.h"

namespace vorma::app::settings {

namespace {

// 4 MiB, or 4194304 bytes, between two reports with the same status.
constexpr std::uint64_t kProgressStep = 4 * 1024 * 1024;
constexpr std::chrono::seconds kDeleteTimeout{10};
constexpr std::string_view kUnreachable = "Couldn't reach Ollama. Make sure it's running.";
constexpr std::string_view kAlreadyPulling = "A model pull is already in progress.";

bool is_success(long status) { return status >= 200 && status <= 299; }

std::string status_failure(long status) {
  std::string_view phrase = http::reason_phrase(status);
  // Without this, a status code that has no known phrase would leave the message ending in a bare
  // number.
  if (phrase.empty()) phrase = "<unknown status code>";
  return fmt::format("Ollama returned {} {}", status, phrase);
}

// A JSON body that stays writable whatever bytes the name holds.
std::string json_body(const Json& body) {
  // By default dump throws on invalid UTF-8; the replace handler writes a substitute character
  // instead.
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A key's value when it is absent, null or of the wanted kind; a value of
// another kind makes the line unreadable.
struct Field {
  bool readable = true;
  // Points into the parsed object and is valid only as long as that object lives.
  const Json* value = nullptr;
};
Field field(const Json& object, std::string_view key, bool (Json::*is_kind)() const noexcept) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (!((*it).*is_kind)()) return {.readable = false};
  return {.value = &*it};
}

std::optional<std::uint64_t> count_of(const Field& f) {
  return f.value ? std::optional(f.value->get<std::uint64_t>()) : std::nullopt;
}

// May be null before the controller is registered, so callers check it.
std::shared_ptr<OllamaPullController> pull_controller(const CommandContext& call) {
  return call.app().managed<OllamaPullController>();
}

} // namespace

OllamaPullController::Slot::~Slot() {
  // A Slot without an owner holds no claim and releases nothing.
  if (owner_ != nullptr) owner_->release();
}

std::optional<OllamaPullController::Slot> OllamaPullController::claim() {
  std::lock_guard lock(mutex_);
  if (running_) return std::nullopt;
  // Each pull gets a new stop source, so a cancel aimed at an earlier pull cannot stop this one.
  // Testing and setting under one lock keeps two commands from both claiming.
  running_.emplace();
  // The temporary Slot is destroyed while the lock is still held, so moving from a Slot must leave
  // its owner_ null; otherwise the destructor would call release and take mutex_ a second time.
  return Slot(this, running_->get_token());
}

void OllamaPullController::cancel() {
  std::lock_guard lock(mutex_);
  // Only asks the pull to stop: running() stays true until the Slot is gone. With no pull running
  // the request is dropped, not kept for the next one.
  if (running_) running_->request_stop();
}

bool OllamaPullController::running() const {
  std::lock_guard lock(mutex_);
  return running_.has_value();
}

void OllamaPullController::release() {
  std::lock_guard lock(mutex_);
  running_.reset();
}

PullLine read_pull_line(std::string_view line) {
  auto value = parse_strict_json(line);
  if (!value || !value->is_object()) return std::monostate{};
  const Field error = field(*value, "error", &Json::is_string);
  // An error outranks everything else on the line, so it is reported even when other fields are
  // unreadable.
  if (error.value) return PullFailure{error.value->get<std::string>()};
  const Field status = field(*value, "status", &Json::is_string);
  const Field completed = field(*value, "completed", &Json::is_number_unsigned);
  const Field total = field(*value, "total", &Json::is_number_unsigned);
  // A wrong type is different from a missing key: {"status":"x","total":"9"} is skipped, while
  // {"status":"x"} is progress without counts.
  if (!error.readable || !status.readable || !completed.readable || !total.readable ||
      !status.value)
    return std::monostate{};
  return PullProgress{status.value->get<std::string>(), count_of(completed), count_of(total)};
}

bool ProgressThinning::passes(const PullProgress& progress) {
  const bool new_status = progress.status != last_status_;
  // The first comparison guards the subtraction, which is unsigned: a count that dropped from 9 to
  // 2 would otherwise wrap to a huge step and pass.
  const bool advanced = progress.completed && *progress.completed >= last_completed_ &&
                        *progress.completed - last_completed_ >= kProgressStep;
  // Leaves the stored values alone, so small steps add up: after a report at 0, updates at 2 and 3
  // MiB are held back and 4 MiB passes.
  if (!new_status && !advanced) return false;
  last_status_ = progress.status;
  // A new status may start counting afresh, so the base follows the reported count even downwards;
  // a line without a count resets it to 0.
  last_completed_ = progress.completed.value_or(0);
  return true;
}

std::optional<std::string> PullStream::feed(std::string_view chunk) {
  pending_ += to_valid_utf8(chunk);
  std::size_t start = 0;
  // Handles every complete line in the buffer; a chunk may hold several lines, or only part of
  // one.
  for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
    const PullLine line = read_pull_line(std::string_view(pending_).substr(start, end + 1 - start));
    // Leaves before the erase below, so the failed line stays buffered and feed must not be called
    // again; on_chunk ends the stream at this point.
    if (const auto* failure = std::get_if<PullFailure>(&line)) return failure->message;
    if (const auto* progress = std::get_if<PullProgress>(&line))
      if (thinning_.passes(*progress)) on_progress_(*progress);
  }
  // Keeps only the unfinished line. The size limit is checked after this, so many short lines in
  // one large chunk do not count against it.
  pending_.erase(0, start);
  // Any local process may answer on the port; a line without end must not
  // grow without bound.
  if (pending_.size() > kMaxPendingBytes)
    return std::string("stream error: a progress line is longer than 1 MiB");
  return std::nullopt;
}

std::optional<std::string> PullStream::finish() {
  // The last line may come without a newline, so feed never looked at it. Only a failure matters
  // here; progress is dropped, as the pull is over.
  const PullLine rest = read_pull_line(pending_);
  pending_.clear();
  if (const auto* failure = std::get_if<PullFailure>(&rest)) return failure->message;
  return std::nullopt;
}

std::string_view pull_end_text(PullEnd end) {
  return end == PullEnd::Completed ? "completed" : "cancelled";
}

Result<PullEnd> pull_ollama_model(std::string_view base, std::string_view model,
                                  std::stop_token cancel,
                                  const std::function<void(const PullProgress&)>& on_progress) {
  // A pull may run for a long time: no limit on the exchange.
  auto client = http::HttpClient::create({.timeout = std::nullopt});
  if (!client) return fail("HTTP client: {}", client.error().message);

  PullStream body(on_progress);
  // Tells a server that never answered from a stream that broke later; the two get different
  // messages.
  bool answered = false;
  std::optional<long> refused;
  std::optional<std::string> failure;
  http::StreamHandler handler;
  handler.on_head = [&](const http::ResponseHead& head) {
    answered = true;
    if (is_success(head.status)) return true;
    // Remembered because returning false only ends the exchange and does not say why; the reason
    // is picked up after the stream.
    refused = head.status;
    return false;
  };
  handler.on_chunk = [&](std::string_view chunk) {
    // A failure line or an overlong line stops the download at once.
    failure = body.feed(chunk);
    return !failure;
  };
  handler.cancelled = [&] { return cancel.stop_requested(); };

  const auto outcome =
      client->stream_classified({.method = "POST",
                                 .url = std::string(base) + "/api/pull",
                                 .headers = {{"Content-Type", "application/json"}},
                                 .body = json_body(Json{{"model", model}, {"stream", true}})},
                                handler);
  if (!outcome) {
    if (!answered) return fail(std::string(kUnreachable));
    return fail("stream error: {}", outcome.error().message);
  }
  // Cancelling comes before the other checks: it is a normal end, answered as "cancelled" and not
  // as an error.
  if (*outcome == http::StreamEnd::Cancelled) return PullEnd::Cancelled;
  // A stream that a handler ended is no transport error, so both reasons must be checked before
  // the pull counts as completed.
  if (refused) return fail(status_failure(*refused));
  if (failure) return fail(std::move(*failure));
  if (auto last = body.finish()) return fail(std::move(*last));
  return PullEnd::Completed;
}

Status delete_ollama_model(std::string_view base, std::string_view model) {
  auto client = http::HttpClient::create({.timeout = kDeleteTimeout});
  if (!client) return fail("HTTP client: {}", client.error().message);
  auto answer = client->send({.method = "DELETE",
                              .url = std::string(base) + "/api/delete",
                              .headers = {{"Content-Type", "application/json"}},
                              .body = json_body(Json{{"name", model}})});
  if (!answer) return fail(std::string(kUnreachable));
  if (is_success(answer->status)) return {};
  // 404 gets its own sentence, as it means the server does not have the model.
  if (answer->status == 404) return fail("{} isn't installed.", model);
  return fail(status_failure(answer->status));
}

OrderedJson pull_progress_json(std::string_view model, const PullProgress& progress) {
  OrderedJson inner;
  inner["status"] = progress.status;
  inner["completed"] = optional_json(progress.completed);
  inner["total"] = optional_json(progress.total);
  OrderedJson payload;
  payload["model"] = model;
  payload["progress"] = std::move(inner);
  return payload;
}

CommandResult settings_pull_ollama_model_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(std::string model, call.arg<std::string>("model"));
  auto controller = pull_controller(call);
  if (!controller) return fail("Model pulls are not available until the app has started.");
  // The slot lives until the command returns, so the place is freed on success, failure and
  // cancellation alike.
  auto slot = controller->claim();
  if (!slot) return fail(std::string(kAlreadyPulling));
  AppHandle* app = &call.app();
  VORMA_ASSIGN_OR_RETURN(
      const PullEnd end, run_blocking<PullEnd>(*app, [app, model, token = slot->token()] {
        // The result of sending an event is ignored, so a lost progress report does not end the
        // pull.
        return pull_ollama_model(ollama_base_url(), model, token, [&](const PullProgress& p) {
          (void)database::emit_to_windows(*app, "ollama:pull-progress",
                                          pull_progress_json(model, p));
        });
      }));
  return OrderedJson(pull_end_text(end));
}

CommandResult settings_cancel_ollama_pull_command(CommandContext& call) {
  // Does not wait for the pull to end; the answer is null whether or not one was running.
  if (auto controller = pull_controller(call)) controller->cancel();
  return OrderedJson(nullptr);
}

CommandResult settings_delete_ollama_model_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(std::string model, call.arg<std::string>("model"));
  VORMA_TRY(
      run_blocking(call.app(), [model] { return delete_ollama_model(ollama_base_url(), model); }));
  return OrderedJson(nullptr);
}

} // namespace vorma::app::settings
