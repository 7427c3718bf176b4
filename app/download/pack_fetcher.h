// Fetching one model pack's archive: a GET from the model server into a
// ".zip.part" file beside the pack's folder, hashed with SHA-256 as the bytes
// arrive and checked against the catalogue's digest, retried by the kind of
// failure with growing pauses, and stopped at once by the batch's token.
//
//   auto client = build_fetch_client();
//   FetchOutcome got = fetch_pack(*client, root, pack, report, token);
//   if (auto* fetched = std::get_if<Fetched>(&got)) extract(fetched->archive);
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

#include "app/download/model_catalogue.h"
#include "app/http/http_client.h"
#include "vorma-core/clock.h"
#include "vorma-core/error.h"

namespace vorma::app {

// A one-way "stop now" flag shared by copies: a batch, its fetches and its
// extraction worker each hold one; cancelling any copy cancels them all.
class CancellationToken {
public:
  CancellationToken() : shared_(std::make_shared<Shared>()) {}

  // Idempotent.
  void cancel() const {
    {
      std::lock_guard lock(shared_->mutex);
      shared_->cancelled = true;
    }
    shared_->changed.notify_all();
  }
  bool is_cancelled() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->cancelled;
  }
  // Waits up to `duration`; true when the token was (or got) cancelled.
  bool wait_for(std::chrono::milliseconds duration) const {
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, duration, [&] { return shared_->cancelled; });
  }
  // Whether both are copies of one token.
  bool same_as(const CancellationToken& other) const { return shared_ == other.shared_; }

private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool cancelled = false;
  };
  std::shared_ptr<Shared> shared_;
};

// The three siblings in the models folder that belong to one pack.
struct PackPaths {
  std::filesystem::path folder;  // the installed pack
  std::filesystem::path staging; // folder + ".part": the extraction's work folder
  std::filesystem::path archive; // folder + ".zip.part": the archive being fetched
};
PackPaths pack_paths(const std::filesystem::path& models_root, std::string_view id);

// How often a failure of each kind is tried in all.
enum class FetchErrorClass : std::uint8_t { Transient, Integrity, Permanent };
std::string_view fetch_error_class_name(FetchErrorClass error_class);
int attempt_limit(FetchErrorClass error_class);
// The pause before attempt `attempt` (2 or more): 1, 2, 4, 8, 16, then 30 seconds.
std::chrono::seconds retry_pause(int attempt);

struct Fetched {
  std::filesystem::path archive;
  std::uint64_t received = 0;
};
struct FetchFailed {
  std::string message;
};
struct FetchCancelled {};
using FetchOutcome = std::variant<Fetched, FetchFailed, FetchCancelled>;

// Called with (bytes received, announced total or 0).
using ProgressReport = std::function<void(std::uint64_t received, std::uint64_t total)>;

// Told true when an attempt got no answer from the server (it could not be
// reached: no connection, TLS or time-out) and another attempt follows, and
// false once the server answers again; only changes are told.
using ReachReport = std::function<void(bool unreachable)>;

// The model server's origin without a trailing slash: VORMA_MODEL_BASE when it
// is set and safe (https, or plain http on the loopback), else this build's
// own https server.
std::string model_server_base();

struct FetchOptions {
  std::string base_url = model_server_base();
  // Waits between attempts; none waits on the token, so a cancel cuts the
  // pause short. A given sleeper is asked for the pause, then the token is read.
  Sleeper* sleeper = nullptr;
  // Whether the fetch is retrying a server it could not reach; none: untold.
  ReachReport reach = nullptr;
};

// The batch's client: 30 seconds to connect, at most 120 seconds without a
// byte, no limit on the whole download.
Result<http::HttpClient> build_fetch_client();

// Downloads and verifies `pack`'s archive. Never throws; every failure ends
// in `FetchFailed` with the last attempt's message.
FetchOutcome fetch_pack(const http::HttpClient& client, const std::filesystem::path& models_root,
                        const ModelPack& pack, const ProgressReport& report,
                        const CancellationToken& token, const FetchOptions& options = {});

} // namespace vorma::app
