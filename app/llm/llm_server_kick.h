// Starting the built-in local model server on demand: the one entry point for
// every caller (start-up, downloads, settings, summaries, dictation). It
// returns at once and starts the server on the blocking pool, never while a
// recording captures unless the user asked for the start. Every start is an
// activity row, and a started server tells the front end "Model ready".
//
//   kick_llama_server(state->local_model, app, KickReason::Summary);
//   sweep_orphan_llama_servers(app.runtime(), state->local_model);   // once, at start-up
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "app/activity/activity_entry.h"
#include "app/llm/llm_server.h"

namespace vorma::app {
class AppHandle;
class Runtime;
} // namespace vorma::app

namespace vorma::app::llm {

// Why a start is asked for. A dictation's refinement was asked for by the
// user, so its start never yields to a recording.
enum class KickReason : std::uint8_t {
  PreWarm,
  Settings,
  Download,
  Summary,
  Dictation,
  User,
  DictationRefine,
};

// "PreWarm", "Settings", "Download", "Summary", "Dictation", "User",
// "DictationRefine".
std::string_view kick_reason_name(KickReason reason);

// The reason of the start's activity row; a start the user asked for counts
// as a summary's.
activity::ActivityReason kick_activity_reason(KickReason reason);

// The server's last error while a start waits for a live recording to end.
inline constexpr std::string_view kStartYieldsToRecording =
    "llama-server start yields to a live recording";

// A start must wait: it was not the user's (a refinement's counts as the user's), no start is under
// way, no server runs, and a recording captures.
bool must_yield_to_recording(KickReason reason, LlamaServer& server, AppHandle& app);

// Logs the refusal and leaves the yield text as the server's last error.
void note_start_yield(LlamaServer& server, KickReason reason);

// Clears the last error and starts the server in the background, unless the
// start must yield to a recording (the yield text is then the last error).
// Returns at once; the start's outcome reaches the caller through the
// server's ready flag and last error.
void kick_llama_server(std::shared_ptr<LlamaServer> server, AppHandle& app, KickReason reason);

// The rows of a start (kind llm, label and provider "Built-in", data flow
// local): a started server with its durations, context size and model name;
// a failed one with its error class and the time the start took.
activity::ActivityEntry started_server_row(KickReason reason, double started_at,
                                           const LlamaStartInfo& info);
activity::ActivityEntry failed_server_row(KickReason reason, double started_at,
                                          std::string_view message, std::int64_t elapsed_ms);

// Writes the row to the activity log; dropped while the application state
// does not exist.
void record_builtin_activity(AppHandle& app, const activity::ActivityEntry& entry);

// When the two passes of the orphan sweep run: the first after `first`, the
// second `gap` after the first ended.
struct OrphanSweepTiming {
  std::chrono::milliseconds first{0};
  std::chrono::milliseconds gap{std::chrono::seconds(30)};
};

// Looks twice for servers an earlier run left behind and logs what each pass
// reclaimed. A server child dies with its process group and its parent, so
// none is ever left: each pass reclaims nothing.
void sweep_orphan_llama_servers(Runtime& runtime, std::shared_ptr<LlamaServer> server,
                                OrphanSweepTiming timing = {});

} // namespace vorma::app::llm
