// The download manager: decides which model packs this computer fetches and
// when. One run loop handles requests one at a time from an unbounded
// channel: a first batch of speech packs once the transcription language is
// chosen, a second batch of optional packs once onboarding is complete, and
// single kinds on request. Fetching and unpacking a batch is the batch
// runner's; the manager plans, tracks the shared state and announces the
// kinds that became installed.
//
//   auto downloads = build_download_manager(models_root(data_dir));
//   downloads->start(hooks);                       // once, at start-up
//   request_download_start(downloads->requests());
//   request_download_kinds(downloads->requests(), {ModelKind::PocketTts});
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "vorma-core/broadcast.h"
#include "vorma-core/channel.h"
#include "app/download/download_state.h"
#include "app/download/model_catalogue.h"
#include "vorma-core/error.h"
#include "vorma-core/thread.h"

namespace vorma::app {

class CancellationToken;

// A message to the manager's run loop.
struct DownloadRequest {
  enum class Type : std::uint8_t { Start, DownloadSpecific, Retry };
  Type type = Type::Start;
  // The kinds asked for by DownloadSpecific.
  std::vector<ModelKind> kinds;
};

// The kinds of packs that have just become installed.
using ModelsReady = std::vector<ModelKind>;
inline constexpr std::size_t kModelsReadyCapacity = 16;

// What planning reads of the settings, taken when a request is handled.
struct DownloadSettingsView {
  bool onboarding_completed = false;
  AsrModelVersion tier = AsrModelVersion::V3;
  // The local language model can run here and some consumer uses it.
  bool local_llm_wanted = false;
  // `agentVoicePackWanted` and the experimental assistant are both on.
  bool voice_pack_wanted = false;
};

// Fetches, verifies and installs one batch of packs, updating the shared
// state as it goes; the error is the batch's one failure text ("cancelled"
// when the token fired). The manager waits for it.
class BatchRunner {
public:
  virtual ~BatchRunner() = default;
  virtual Status run(const std::vector<ModelPack>& packs, const CancellationToken& token) = 0;
};

// What the manager reads of the rest of the program.
struct DownloadManagerHooks {
  // Nothing while the application state cannot be read.
  std::function<std::optional<DownloadSettingsView>()> settings;
  // Whether the speech engine holds a loaded model set.
  std::function<bool()> engine_models_loaded;
  // `download:progress`.
  ProgressEmitter emit;
  std::shared_ptr<BatchRunner> batches;
};

class DownloadManager {
public:
  DownloadManager(std::vector<ModelPack> catalogue, std::filesystem::path models_root);
  DownloadManager(const DownloadManager&) = delete;
  DownloadManager& operator=(const DownloadManager&) = delete;
  // Ends the run loop (cancelling a running batch) and joins it, then closes
  // the models-ready broadcast and joins the subscribers it keeps.
  ~DownloadManager();

  const std::vector<ModelPack>& catalogue() const { return catalogue_; }
  const std::filesystem::path& models_root() const { return models_root_; }
  const std::shared_ptr<SharedDownloadState>& state() const { return state_; }
  // Requests to the run loop; copy it to send from anywhere.
  const channel::Sender<DownloadRequest>& requests() const { return requests_; }
  // Subscribe to learn of newly installed packs; what was sent before is not replayed.
  const channel::BroadcastSender<ModelsReady>& models_ready() const { return *models_ready_; }
  // Keeps the thread of a models-ready subscriber that runs until the
  // broadcast closes (the models-ready listener); the manager's end joins it.
  void keep_subscriber(NamedThread subscriber);

  // Onboarding has committed the transcription language: the first batch may start.
  void set_language_committed() { language_committed_.store(true); }
  bool language_committed() const { return language_committed_.load(); }
  // A speech-engine reload is owed; the engine reload logic sets and clears it.
  std::atomic<bool>& reload_deferred() { return reload_deferred_; }

  // The receiving side of the requests: the first call takes it, every later
  // call gets nothing.
  std::optional<channel::Receiver<DownloadRequest>> take_request_receiver();

  // Marks the installed packs complete and publishes before it returns, then
  // starts the run loop on its own thread, which handles requests until the
  // manager ends. A second call finds no receiver and fails with
  // "DownloadManager::start() called twice".
  Status start(DownloadManagerHooks hooks);

  // The run loop's steps, for the loop and for tests that drive it by hand.
  void scan_installed(const DownloadManagerHooks& hooks);
  void handle_request(const DownloadRequest& request, const DownloadManagerHooks& hooks);

  // Cancels the running batch's token, if any and not yet cancelled.
  void cancel_current();
  // The token of a new batch, registered as the active one (replacing, not
  // cancelling, any earlier one); and its removal.
  CancellationToken install_active_token();
  void clear_active_token();

private:
  DownloadManager(
      std::vector<ModelPack> catalogue, std::filesystem::path models_root,
      channel::Pair<DownloadRequest> requests);
  void handle_start(const DownloadPhase& phase, const DownloadManagerHooks& hooks);
  void handle_specific(const std::vector<ModelKind>& kinds, const DownloadManagerHooks& hooks);
  void handle_retry(const DownloadPhase& phase, const DownloadManagerHooks& hooks);
  void run_phase_batch(bool second, const std::vector<ModelPack>& chosen,
                       const DownloadManagerHooks& hooks);
  void finish_phase_batch(bool second, const std::vector<ModelKind>& kinds, bool announce,
                          const DownloadManagerHooks& hooks);
  std::vector<ModelPack> not_installed(const std::vector<ModelPack>& packs) const;
  Status run_batch(const std::vector<ModelPack>& packs, const CancellationToken& token,
                   const DownloadManagerHooks& hooks);

  std::vector<ModelPack> catalogue_;
  std::filesystem::path models_root_;
  std::shared_ptr<SharedDownloadState> state_;
  channel::Sender<DownloadRequest> requests_;
  std::mutex receiver_mutex_;
  std::optional<channel::Receiver<DownloadRequest>> receiver_;
  // Reset only by the destructor: that closes the broadcast.
  std::optional<channel::BroadcastSender<ModelsReady>> models_ready_;
  std::atomic<bool> language_committed_{false};
  std::atomic<bool> reload_deferred_{false};
  std::mutex token_mutex_;
  std::unique_ptr<CancellationToken> active_token_;
  std::atomic<bool> stopping_{false};
  NamedThread loop_;
  std::mutex subscribers_mutex_;
  std::vector<NamedThread> subscribers_;
};

// The state's copy under its mutex, emitted after the mutex is released.
void publish_download_progress(const SharedDownloadState& state, const ProgressEmitter& emit);
// Replaces the phase and publishes.
void set_download_phase(SharedDownloadState& state, DownloadPhase phase,
                        const ProgressEmitter& emit);
// Listed kinds still downloading or extracting go back to pending at zero; publishes.
void reset_partials(SharedDownloadState& state, const std::vector<ModelKind>& kinds,
                    const ProgressEmitter& emit);
// Listed packs not yet complete become skipped; emits nothing.
void mark_packs_skipped(SharedDownloadState& state, const std::vector<ModelPack>& packs);
// The catalogue's packs of the listed kinds, in catalogue order, each once.
std::vector<ModelPack> select_requested_packs(const std::vector<ModelPack>& catalogue,
                                              const std::vector<ModelKind>& kinds);

// A batch runner that fetches nothing and fails every batch; for builds and
// tests without a model server.
class NullBatchRunner final : public BatchRunner {
public:
  Status run(const std::vector<ModelPack>& packs, const CancellationToken& token) override;
};

// The initial state over `catalogue`.
std::shared_ptr<DownloadManager> build_download_manager(std::filesystem::path models_root,
                                                        std::vector<ModelPack> catalogue);
// The same over `model_catalogue()`.
std::shared_ptr<DownloadManager> build_download_manager(std::filesystem::path models_root);

// Each sends one request and never waits; a run loop that has ended drops it.
void request_download_start(const channel::Sender<DownloadRequest>& requests);
void request_download_retry(const channel::Sender<DownloadRequest>& requests);
void request_download_kinds(const channel::Sender<DownloadRequest>& requests,
                            std::vector<ModelKind> kinds);
// [LlmServer, LlmModel].
void request_local_llm_download(const channel::Sender<DownloadRequest>& requests);
// The tier's recogniser and preview kinds.
void request_tier_models(const channel::Sender<DownloadRequest>& requests, AsrModelVersion tier);

} // namespace vorma::app
