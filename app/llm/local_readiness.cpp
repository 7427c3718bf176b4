/*
 * Takes a request on the local model through ordered gates: another provider or a ready server
 * passes at once, an unfit device is refused, missing files are downloaded, then the server is
 * kicked and polled until it answers, fails or runs out of time. Both polling loops look at state
 * that changes elsewhere while this thread sleeps, and take their time and cancellation from one
 * Wait built over the caller's options. The download and the loading each have their own deadline.
 * A cancelled wait ends without an error event.
 */
#include "app/llm/local_readiness.h"

#include <cmath>
#include <limits>

#include "app/device_capabilities/device_capabilities.h"
#include "app/download/download_manager.h"
#include "app/download/download_state.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"

namespace vorma::app::llm {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kFailedToLoad = "The local model failed to load";
constexpr std::string_view kDownloading = "Downloading the local model";
constexpr std::string_view kPreparing = "Preparing the local model";
constexpr std::string_view kUnsupported =
    "This device can't run the local model. Choose a different summary provider in settings.";
constexpr std::string_view kDownloadFailed =
    "Couldn't download the local model. Check your connection and try again.";
constexpr std::string_view kDownloadTimedOut =
    "The local model download timed out. Try again when your connection is stable.";
constexpr std::string_view kStillLoading =
    "Local LLM is still loading the model. Please wait a moment.";

// The returned pointer shares ownership, so a caller can use the server through its whole check.
// Null stands for both no application state and no server.
std::shared_ptr<LlamaServer> server_of(AppHandle& app) {
  const auto state = app.state();
  return state ? state->local_model : nullptr;
}

// The pauses and the clock of one wait, and its cancel watch.
class Wait {
public:
  explicit Wait(const ReadinessOptions& options) : options_(options) {}

  Clock::time_point now() const { return options_.now ? options_.now() : Clock::now(); }
  bool cancelled() const { return options_.cancel && options_.cancel->cancelled(); }
  // False when the wait was cancelled before or during the pause.
  bool pause(std::chrono::milliseconds duration) const {
    // Looked at before the sleep so a watch already set costs no pause, and again after it so the
    // loops don't run another pass for a cancelled request.
    if (cancelled()) return false;
    (options_.sleeper ? *options_.sleeper : real_sleeper()).sleep_for(duration);
    return !cancelled();
  }

private:
  // A reference, so the options must outlive the Wait.
  const ReadinessOptions& options_;
};

LocalFailed cancelled_wait() { return LocalFailed{std::string(kCancelled)}; }

// The event carries one fixed text; the specific sentence goes only into the returned failure.
LocalFailed failed_with_event(AppHandle& app, std::string_view message) {
  emit_llm_model_progress(app, "error", 0, kFailedToLoad);
  return LocalFailed{std::string(message)};
}

// Compares with the room left above `a`, because a + b itself would wrap: max - 1 and 5 give max.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// The server's and the model's entries of the download state; an absent one
// counts for nothing.
struct LocalPacks {
  std::vector<PackProgress> entries;

  bool any(PackStatus status) const {
    for (const auto& entry : entries)
      if (entry.status == status) return true;
    return false;
  }
  // Weighs the packs by bytes instead of averaging them: 50 of 50 and 50 of 150 make 100 / 200 =
  // 0.5. A total of 0 gives 0 without dividing.
  double fraction() const {
    std::uint64_t done = 0, total = 0;
    for (const auto& entry : entries) {
      done = saturating_add(done, entry.downloaded_bytes);
      total = saturating_add(total, entry.total_bytes);
    }
    if (total == 0) return 0;
    return std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
  }
};

LocalPacks local_packs(const DownloadManager& downloads) {
  // One snapshot serves both lookups, so the two entries belong to the same moment.
  const DownloadState state = downloads.state()->snapshot();
  LocalPacks packs;
  for (const auto kind : {ModelKind::LlmServer, ModelKind::LlmModel})
    if (const auto found = state.models.find(kind); found != state.models.end())
      packs.entries.push_back(found->second);
  return packs;
}

// Asks for the missing files and follows their download; nothing once both
// are in place.
std::optional<LocalReadiness> download_phase(AppHandle& app, DownloadManager& downloads,
                                             const ReadinessOptions& options, const Wait& wait) {
  // A pack stays failed from its last attempt until a retry resets it or a
  // new fetch starts it: asking again now would only repeat that failure,
  // after the fetcher's retries, with the request waiting all that time.
  if (local_packs(downloads).any(PackStatus::Failed))
    return failed_with_event(app, kDownloadFailed);
  request_local_llm_download(downloads.requests());
  emit_llm_model_progress(app, "downloading", 0, kDownloading);
  const auto deadline = wait.now() + options.download_limit;
  // Empty differs from any number, so the first pass that reaches the comparison sends its event
  // even at 0 percent.
  std::optional<long> last_percent;
  auto last_sent = wait.now();
  while (wait.now() < deadline) {
    // Asked before the pack states: files in place end the phase even if an entry says failed.
    if (local_server_installed(app)) return std::nullopt;
    const LocalPacks packs = local_packs(downloads);
    if (packs.any(PackStatus::Failed)) return failed_with_event(app, kDownloadFailed);
    const double fraction = packs.fraction();
    // Whole percents limit the events: a move from 0.251 to 0.254 stays at 25 and sends nothing
    // until the repeat interval is over.
    const long percent = std::lround(fraction * 100);
    if (percent != last_percent || wait.now() - last_sent >= options.download_progress_repeat) {
      last_percent = percent;
      last_sent = wait.now();
      emit_llm_model_progress(app, "downloading", fraction,
                              packs.any(PackStatus::Extracting) ? kPreparing : kDownloading);
    }
    if (!wait.pause(options.download_poll)) return cancelled_wait();
  }
  // The files may have arrived during the last pause, after which the loop does not look again.
  if (local_server_installed(app)) return std::nullopt;
  return failed_with_event(app, kDownloadTimedOut);
}

} // namespace

bool local_server_ready(AppHandle& app) {
  const auto server = server_of(app);
  return server && server->ready() && llama_server_is_running(*server);
}

bool local_server_installed(AppHandle& app) {
  const auto server = server_of(app);
  return server && llama_server_installed(*server);
}

std::optional<std::string> local_server_last_error(AppHandle& app) {
  const auto server = server_of(app);
  return server ? llama_server_last_error(*server) : std::nullopt;
}

bool local_start_yielded(AppHandle& app) {
  // An empty error compares unequal, so no server and no error both read as not yielded.
  return local_server_last_error(app) == kStartYieldsToRecording;
}

LocalReadiness local_readiness(AppHandle& app, const settings::LlmProfile& profile,
                               KickReason reason, const ReadinessOptions& options) {
  if (profile.provider != settings::LlmProviderKind::Local) return LocalReady{};
  if (local_server_ready(app)) return LocalReady{};
  const auto state = app.state();
  // Comes before the download, so a device that can't run the model is never made to fetch it.
  if (!state || !state->local_model || !device::local_llm_supported(state->capabilities))
    return failed_with_event(app, kUnsupported);

  const Wait wait(options);
  if (!local_server_installed(app)) {
    if (!state->downloads) return LocalFailed{"AppState unavailable"};
    if (auto ended = download_phase(app, *state->downloads, options, wait)) return *ended;
  }

  kick_llama_server(state->local_model, app, reason);
  // A start that has yielded by now is deferred before "loading" is sent, so the front end has no
  // phase to close.
  if (local_start_yielded(app)) return LocalDeferred{reason};

  emit_llm_model_progress(app, "loading", 0, kPreparing);
  // Counted from here, so time spent downloading doesn't shorten the loading limit.
  const auto deadline = wait.now() + options.loading_limit;
  std::optional<std::string> last_error;
  while (wait.now() < deadline) {
    // Pausing first means a look at the server follows each pause, the last one included, so none
    // is needed after the loop.
    if (!wait.pause(options.loading_poll)) return cancelled_wait();
    if (local_server_ready(app)) return LocalReady{};
    last_error = local_server_last_error(app);
    if (!last_error) continue;
    // Here "loading" has already been sent, so an error event has to end that phase although the
    // result is only a deferral.
    if (*last_error == kStartYieldsToRecording) {
      emit_llm_model_progress(app, "error", 0, kFailedToLoad);
      return LocalDeferred{reason};
    }
    break;
  }
  // A taken port is the one failure the user can fix; every other one reads as still loading.
  const std::string port_taken = port_in_use_message(state->local_model->options().port);
  // After a timeout last_error is empty, matches no text and falls through to the still-loading
  // sentence.
  if (last_error == port_taken) return failed_with_event(app, port_taken);
  return failed_with_event(app, kStillLoading);
}

} // namespace vorma::app::llm
