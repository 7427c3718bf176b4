/*
 * Starts, watches and stops one llama-server child process and asks it over HTTP for its health
 * and properties. spawn_llama_server() lets one caller at a time into start_steps(), which checks
 * files and port, launches the child, polls until it is healthy and reads its properties.
 * stop_llama_server() may come in during any of this: it raises a generation counter, and a start
 * that finds the counter differs from the generation it was asked for gives up. child_mutex_
 * guards the child and error_mutex_ the last error.
 */
#include "app/llm/llm_server.h"

#include <unistd.h>

#include <cmath>

#include <fmt/core.h>

#include "app/download/local_model_folder.h"
#include "app/http/http_client.h"
#include "app/llm/llm_server_props.h"
#include "app/llm/llm_server_spawn.h"
#include "vorma-core/log.h"

namespace vorma::app::llm {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

constexpr std::string_view kTarget = "vorma_app::llm::llm_server";
constexpr milliseconds kHealthPause{1000};
// One answer of a server on this machine; the overall limit is the health wait's.
constexpr milliseconds kHealthRequestLimit{5000};
constexpr milliseconds kPropsRequestLimit{10000};

std::int64_t whole_ms(std::chrono::steady_clock::duration elapsed) {
  return std::chrono::duration_cast<milliseconds>(elapsed).count();
}

// Links are not followed, so a link counts as present even when its target is gone. The error_code
// form keeps a failed lookup from throwing.
bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

Result<http::Response> get(const std::string& url, milliseconds limit) {
  VORMA_ASSIGN_OR_RETURN(auto client,
                         http::HttpClient::create({.timeout = limit, .connect_timeout = limit}));
  http::Request request;
  request.url = url;
  return client.send(request);
}

} // namespace

LlamaServer::LlamaServer(LlamaServerOptions options) : options_(std::move(options)) {}

// Goes through the ordinary stop, so the child process does not outlive this object.
LlamaServer::~LlamaServer() { stop_llama_server(*this); }

fs::path LlamaServer::exe_path() const {
  return options_.models_root / kServerPack / kServerProgram;
}

fs::path LlamaServer::model_path() const {
  return options_.models_root / kLocalModelFolder / kLocalModelFile;
}

std::string LlamaServer::base_url() const {
  return "http://" + options_.host + ":" + std::to_string(options_.port);
}

void LlamaServer::set_last_error(std::optional<std::string> error) {
  std::lock_guard lock(error_mutex_);
  last_error_ = std::move(error);
}

// Elapsed times and the health limit are measured by this clock, and pause() does the waiting, so
// options can replace both and run a start without real delays.
std::chrono::steady_clock::time_point LlamaServer::now() const {
  return options_.now ? options_.now() : std::chrono::steady_clock::now();
}

void LlamaServer::pause(milliseconds duration) const {
  (options_.sleeper ? *options_.sleeper : real_sleeper()).sleep_for(duration);
}

// Rounds down to whole MiB: 7.7 GiB is 7884.8 MiB and gives 7884.
std::uint64_t total_memory_mib(double total_memory_gib) {
  const double mib = std::floor(total_memory_gib * 1024.0);
  // Written as a negation so that NaN gives 0 too, along with zero and negative sizes.
  if (!(mib > 0)) return 0;
  // The constant is 2^64, the first value past the range. Converting it or anything larger,
  // infinity included, would be undefined, so the result is capped.
  if (mib >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(mib);
}

bool llama_server_installed(const LlamaServer& server) {
  return entry_exists(server.exe_path()) && entry_exists(server.model_path());
}

// The start's steps before its finish: the outcome as the steps left it.
LlamaStartOutcome LlamaServer::start_steps(std::uint64_t requested) {
  if (llama_server_is_running(*this)) {
    // A child lives but never passed its health wait: wait for it again.
    const auto waited = now();
    if (auto healthy = wait_llama_health(*this); !healthy)
      return LlamaFailed{healthy.error().message};
    return LlamaStarted{read_llama_props(*this, 0, whole_ms(now() - waited))};
  }
  if (!llama_server_installed(*this)) return LlamaFailed{"LLM model not yet downloaded"};

  const auto t0 = now();
  if (generation() != requested) return LlamaSkipped{};
  if (!llama_server_is_running(*this)) {
    const auto exe = exe_path();
    const auto model = model_path();
    // Both files were present a moment ago; if one has gone since, the message names it.
    if (!entry_exists(exe))
      return LlamaFailed{
          fmt::format("llama-server not found at {}. Download it first.", exe.string())};
    if (!entry_exists(model))
      return LlamaFailed{fmt::format("Model not found at {}. Download it first.", model.string())};
    if (auto trusted = check_server_binary(exe, ::geteuid()); !trusted)
      return LlamaFailed{trusted.error().message};
    // Reached only when no child of ours was found running, so a failed probe is reported as
    // another program holding the port.
    if (!probe_port(options_.host, options_.port))
      return LlamaFailed{port_in_use_message(options_.port)};
    log::info(kTarget, "Starting llama-server on port {} with model {}", options_.port,
              model.string());
    const auto args =
        llama_server_args(model, options_.host, options_.port, options_.total_memory_mib);

    // The lock ends with this block, before the health wait, which takes child_mutex_ itself and
    // must leave room for a stop to get in.
    std::unique_lock lock(child_mutex_);
    // Asked again under the lock, because a stop raises the generation before it takes
    // child_mutex_. Either the stop is seen here and nothing is launched, or it waits for the lock
    // and then finds the child stored below.
    if (generation() != requested) return LlamaSkipped{};
    bool alive = false;
    if (child_) {
      // Only a poll that succeeds without an exit status means the child still runs; a failed poll
      // counts as ended here.
      const auto status = child_->child.try_wait();
      alive = status && !status->has_value();
      if (!alive) child_.reset(); // ended: its slot is free
    }
    if (!alive) {
      auto running = spawn_server_child(exe, args);
      if (!running)
        return LlamaFailed{
            fmt::format("Failed to start llama-server: {}", running.error().message)};
      log::info(kTarget, "llama-server spawned (pid: {})", (*running)->child.pid());
      // The child's own job ends with the application's jobs at exit.
      child_ = std::move(*running);
    }
  }

  // The preflight time covers the checks and the launch, the load time the health wait alone.
  const auto preflight_ms = whole_ms(now() - t0);
  const auto t1 = now();
  if (auto healthy = wait_llama_health(*this); !healthy)
    return LlamaFailed{healthy.error().message};
  return LlamaStarted{read_llama_props(*this, preflight_ms, whole_ms(now() - t1))};
}

LlamaStartOutcome spawn_llama_server(LlamaServer& server, std::uint64_t requested) {
  if (server.ready_.load() && llama_server_is_running(server)) return LlamaSkipped{};

  std::uint64_t pending = server.pending_generation_.load();
  // Raises the pending generation to the highest asked for: 3 pending and 5 requested gives 5, and
  // so does the reverse. A failed exchange reloads `pending`, so the maximum is worked out afresh.
  // This comes before the try for starting_, so a caller turned away there has already left its
  // request behind.
  for (;;) {
    const std::uint64_t wanted =
        pending == LlamaServer::kNoPending ? requested : std::max(pending, requested);
    if (server.pending_generation_.compare_exchange_weak(pending, wanted)) break;
  }
  if (server.starting_.exchange(true)) {
    log::info(kTarget, "LLM: startup already in progress, skipping duplicate call");
    return LlamaSkipped{};
  }
  // Cleared once this caller holds the start, so the look after the steps finds only requests left
  // since.
  server.pending_generation_.store(LlamaServer::kNoPending);

  LlamaStartOutcome outcome = server.start_steps(requested);

  server.starting_.store(false);
  const std::uint64_t now_generation = server.generation_.load();
  // A stop came in during the steps, so even a successful outcome no longer counts. Say the start
  // was for 4, the stop made it 5, and a caller asking for 5 was turned away: 5 is found pending
  // and the start runs again for it. With no such request the stop stands.
  if (now_generation != requested) {
    const std::uint64_t asked = server.pending_generation_.exchange(LlamaServer::kNoPending);
    // The health wait may have set ready_ just after the stop cleared it.
    server.ready_.store(false);
    if (asked == now_generation) return spawn_llama_server(server, now_generation);
    server.set_last_error("llama-server start stopped");
    return LlamaSkipped{};
  }
  if (const auto* failed = std::get_if<LlamaFailed>(&outcome))
    server.set_last_error(failed->message);
  return outcome;
}

// Polls until our own child answers 200, the child is gone, or the limit passes. A failed request
// or another status only means another round, since a server still loading may not answer yet.
Status wait_llama_health(LlamaServer& server) {
  const auto started = server.now();
  const std::string url = server.base_url() + "/health";
  for (;;) {
    // Tested only between rounds, so the wait can overrun by about one request limit and one
    // pause, 6 seconds.
    if (server.now() - started > kHealthLimit) {
      log::error(kTarget, "llama-server health check timed out after {}s", kHealthLimit.count());
      return fail("llama-server failed to start within {}s", kHealthLimit.count());
    }
    const auto answer = get(url, kHealthRequestLimit);
    // Asked after every request, failed ones too, so a child that died or was stopped ends the
    // wait at once instead of using up the whole limit.
    if (!llama_server_is_running(server)) return fail("llama-server process exited unexpectedly");
    if (answer && answer->status == 200) {
      // Copied out so the lock is not held during the listener check; it stays empty if a stop has
      // released the child meanwhile.
      std::optional<pid_t> pid;
      {
        std::lock_guard lock(server.child_mutex_);
        if (server.child_) pid = server.child_->child.pid();
      }
      // A 200 only counts from our own child: another program may answer on the port.
      if (pid && process_owns_listener(*pid, server.options_.host, server.options_.port)) {
        server.ready_.store(true);
        const double seconds = std::chrono::duration<double>(server.now() - started).count();
        log::info(kTarget, "llama-server healthy after {:.1f}s", seconds);
        return {};
      }
    }
    server.pause(kHealthPause);
  }
}

// A failure here does not fail the start: the info then carries the two timings alone.
LlamaStartInfo read_llama_props(const LlamaServer& server, std::int64_t preflight_ms,
                                std::int64_t load_ms) {
  LlamaStartInfo info{.preflight_ms = preflight_ms, .load_ms = load_ms};
  auto answer = get(server.base_url() + "/props", kPropsRequestLimit);
  // Turns an HTTP error status into a failed result, so it shares the path of a request that got
  // no answer.
  if (answer && answer->status >= 400)
    answer = fail("HTTP {} {}", answer->status, http::reason_phrase(answer->status));
  if (!answer) {
    log::warn(kTarget, "llama-server /props unavailable, context size unrecorded: {}",
              answer.error().message);
    return info;
  }
  const auto props = parse_llama_props(answer->body);
  info.n_ctx = props.n_ctx;
  info.model = props.model;
  const auto memory = server.options().total_memory_mib;
  if (info.n_ctx && context_exceeds_memory_budget(*info.n_ctx, memory))
    log::warn(kTarget,
              "llama-server settled on {} tokens of context on a {}MiB machine; the local-LLM "
              "offer floor budgeted for less resident KV than that",
              *info.n_ctx, memory);
  return info;
}

// More than a question: on finding that the child has exited, it also frees the slot and clears
// ready_. It takes child_mutex_, so call it without holding that lock.
bool llama_server_is_running(LlamaServer& server) {
  std::lock_guard lock(server.child_mutex_);
  if (!server.child_) return false;
  const auto status = server.child_->child.try_wait();
  // A failed poll does not show that the child ended, so it is reported as not running but kept.
  if (!status) return false;
  if (status->has_value()) {
    server.child_.reset();
    server.ready_.store(false);
    return false;
  }
  return true;
}

void stop_llama_server(LlamaServer& server) {
  // Raised even when there is no child yet, so a start still at its checks gives up before
  // launching one.
  server.generation_.fetch_add(1);
  server.ready_.store(false);
  // Held until the child has ended, so no start can launch another beside it.
  std::lock_guard lock(server.child_mutex_);
  if (!server.child_) return;
  log::info(kTarget, "Stopping llama-server (pid: {})", server.child_->child.pid());
  // Releasing the child ends its process group and waits for it.
  server.child_.reset();
}

// Returns a copy made under the lock, as a start on another thread may replace the text.
std::optional<std::string> llama_server_last_error(const LlamaServer& server) {
  std::lock_guard lock(server.error_mutex_);
  return server.last_error_;
}

std::string port_in_use_message(std::uint16_t port) {
  return fmt::format(
      "Another program is using the local LLM server's port ({}). Close it and try again.", port);
}

} // namespace vorma::app::llm
