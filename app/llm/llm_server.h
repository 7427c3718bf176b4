// The one handle to the built-in local model server: a llama-server child on
// the loopback interface, started from the downloaded pack, ready only once it
// answers its health check and owns its port, and stopped with its process group.
// Starts, health waits and property reads block: run them on the blocking pool.
//
//   auto server = std::make_shared<LlamaServer>(LlamaServerOptions{.models_root = root,
//                                                                  .total_memory_mib = mib});
//   auto outcome = spawn_llama_server(*server, server->generation());
//   if (auto* started = std::get_if<LlamaStarted>(&outcome)) use(started->info.n_ctx);
//   stop_llama_server(*server);
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "vorma-core/clock.h"
#include "vorma-core/error.h"

namespace vorma::app::llm {

struct RunningServer;

// Where the server listens by default.
inline constexpr std::string_view kLlamaServerHost = "127.0.0.1";
inline constexpr std::uint16_t kLlamaServerPort = 8847;
// The longest wait for a started server to become healthy.
inline constexpr std::chrono::seconds kHealthLimit{120};

struct LlamaServerOptions {
  // The downloaded models' root; both installed files are found below it.
  std::filesystem::path models_root{};
  // The machine's total memory in MiB (see `total_memory_mib`).
  std::uint64_t total_memory_mib = 0;
  // An IPv4 address of this machine and a port; tests pass a free port.
  std::string host{kLlamaServerHost};
  std::uint16_t port = kLlamaServerPort;
  // The health wait's pauses and clock; null and empty mean the real ones.
  Sleeper* sleeper = nullptr;
  std::function<std::chrono::steady_clock::time_point()> now{};
};

// What a successful start reports; durations in whole milliseconds.
struct LlamaStartInfo {
  std::optional<std::int64_t> n_ctx{};
  std::optional<std::string> model{};
  std::int64_t preflight_ms = 0;
  std::int64_t load_ms = 0;
};

struct LlamaStarted {
  LlamaStartInfo info;
};
// Nothing was done, or a stop overtook the start.
struct LlamaSkipped {};
struct LlamaFailed {
  std::string message;
};
using LlamaStartOutcome = std::variant<LlamaStarted, LlamaSkipped, LlamaFailed>;

class LlamaServer {
public:
  explicit LlamaServer(LlamaServerOptions options);
  // Stops the server.
  ~LlamaServer();
  LlamaServer(const LlamaServer&) = delete;
  LlamaServer& operator=(const LlamaServer&) = delete;

  const LlamaServerOptions& options() const { return options_; }
  std::filesystem::path exe_path() const;
  std::filesystem::path model_path() const;
  // "http://host:port", the server's address without a path.
  std::string base_url() const;

  // Moved on by every stop; a start belongs to the generation it was asked in.
  std::uint64_t generation() const { return generation_.load(); }
  bool starting() const { return starting_.load(); }
  bool ready() const { return ready_.load(); }
  void set_last_error(std::optional<std::string> error);

private:
  friend LlamaStartOutcome spawn_llama_server(LlamaServer&, std::uint64_t);
  friend Status wait_llama_health(LlamaServer&);
  friend bool llama_server_is_running(LlamaServer&);
  friend void stop_llama_server(LlamaServer&);
  friend std::optional<std::string> llama_server_last_error(const LlamaServer&);

  static constexpr std::uint64_t kNoPending = std::numeric_limits<std::uint64_t>::max();

  std::chrono::steady_clock::time_point now() const;
  void pause(std::chrono::milliseconds duration) const;
  LlamaStartOutcome start_steps(std::uint64_t requested);

  LlamaServerOptions options_;
  mutable std::mutex child_mutex_;
  std::unique_ptr<RunningServer> child_;
  mutable std::mutex error_mutex_;
  std::optional<std::string> last_error_;
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<std::uint64_t> pending_generation_{kNoPending};
  std::atomic<bool> starting_{false};
  std::atomic<bool> ready_{false};
};

// The device figure in GiB as whole MiB: truncated, saturating.
std::uint64_t total_memory_mib(double total_memory_gib);

// Whether both the program and the model file are in place.
bool llama_server_installed(const LlamaServer& server);

// Starts the server for `generation` unless it is ready, a start is already
// running, or a stop has moved the generation on; blocks until it is healthy
// (at most two minutes) and its properties are read. A failure's message is
// kept as the last error.
LlamaStartOutcome spawn_llama_server(LlamaServer& server, std::uint64_t generation);

// Waits until the server answers its health check and its own child owns the
// port; the error says why it never did.
Status wait_llama_health(LlamaServer& server);

// The settled context size and model name; what cannot be read stays absent.
LlamaStartInfo read_llama_props(const LlamaServer& server, std::int64_t preflight_ms,
                                std::int64_t load_ms);

// Whether the child still runs; one that has exited is released and the server
// is no longer ready.
bool llama_server_is_running(LlamaServer& server);

// Moves the generation on (abandoning any start in flight) and ends the child
// with its process group, blocking until it has gone.
void stop_llama_server(LlamaServer& server);

std::optional<std::string> llama_server_last_error(const LlamaServer& server);

// The failure of a start that found another program on the server's port.
std::string port_in_use_message(std::uint16_t port);

} // namespace vorma::app::llm
