// Downloading ("pulling") a model into the local Ollama server while telling
// the windows its progress, stopping that download, and deleting a model.
// One pull runs at a time in the whole application: `OllamaPullController`
// hands out the one slot and the cancellation of the pull that holds it.
//
//   auto slot = controller.claim();                 // nothing while a pull runs
//   auto end = pull_ollama_model(base, "llama3:8b", slot->token(), emit_progress);
//   controller.cancel();                            // from any thread: that pull answers
//   "cancelled"
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "app/commands/command_context.h"
#include "vorma-core/error.h"

namespace vorma::app::settings {

// The one pull of the application: a lock around the cancellation of the
// pull that runs, present exactly while one runs.
class OllamaPullController {
public:
  // Held by the running pull; giving it up (destroying it) empties the controller.
  class Slot {
  public:
    Slot(Slot&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), token_(std::move(other.token_)) {}
    Slot& operator=(Slot&&) = delete;
    Slot(const Slot&) = delete;
    ~Slot();
    // Asked to stop once `cancel` has been called.
    std::stop_token token() const { return token_; }

  private:
    friend class OllamaPullController;
    Slot(OllamaPullController* owner, std::stop_token token)
        : owner_(owner), token_(std::move(token)) {}
    OllamaPullController* owner_;
    std::stop_token token_;
  };

  // The slot for a new pull, or nothing while another pull holds it.
  std::optional<Slot> claim();
  // Asks the running pull to stop; nothing happens when none runs.
  void cancel();
  bool running() const;

private:
  void release();
  mutable std::mutex mutex_;
  std::optional<std::stop_source> running_;
};

// One progress value of a pull.
struct PullProgress {
  std::string status;
  std::optional<std::uint64_t> completed;
  std::optional<std::uint64_t> total;
  bool operator==(const PullProgress&) const = default;
};

// A line that reports the pull failed, with the server's text.
struct PullFailure {
  std::string message;
  bool operator==(const PullFailure&) const = default;
};

// What one line of the pull's answer says: nothing to act on (not a JSON
// object of the expected form, or without `status` and `error`), a failure
// (it has `error`, whatever else it has), or progress (it has `status`).
using PullLine = std::variant<std::monostate, PullFailure, PullProgress>;
PullLine read_pull_line(std::string_view line);

// Thins progress out: a value passes when its status differs from the last
// passed one, or when its `completed` is 4 MiB or more past the last passed
// `completed` (0 at first, and after a value without one).
class ProgressThinning {
public:
  bool passes(const PullProgress& progress);

private:
  std::string last_status_;
  std::uint64_t last_completed_ = 0;
};

// The pull's answer body, chunk by chunk: each chunk is decoded as UTF-8 on
// its own (invalid bytes become U+FFFD), complete lines are read in order and
// their progress passed on through the thinning. A failure ends the pull.
class PullStream {
public:
  // The longest text a line may grow to before its line feed arrives.
  static constexpr std::size_t kMaxPendingBytes = 1024 * 1024;

  explicit PullStream(std::function<void(const PullProgress&)> on_progress)
      : on_progress_(std::move(on_progress)) {}

  // The failure that ends the pull, or nothing to go on.
  std::optional<std::string> feed(std::string_view chunk);
  // At the end of the body: the failure the text after the last line feed
  // carries, if any; its progress is dropped.
  std::optional<std::string> finish();

private:
  std::function<void(const PullProgress&)> on_progress_;
  ProgressThinning thinning_;
  std::string pending_;
};

enum class PullEnd { Completed, Cancelled };
// "completed" or "cancelled".
std::string_view pull_end_text(PullEnd end);

// Pulls `model` into the server at `base`, calling `on_progress` with each
// value that passes the thinning, until the answer ends or `cancel` is asked
// to stop. Failures are the sentences the settings view shows. Blocks.
Result<PullEnd> pull_ollama_model(std::string_view base, std::string_view model,
                                  std::stop_token cancel,
                                  const std::function<void(const PullProgress&)>& on_progress);

// Deletes `model` from the server at `base`; "<model> isn't installed." when
// the server does not know it. Blocks up to 10 seconds.
Status delete_ollama_model(std::string_view base, std::string_view model);

// The `ollama:pull-progress` payload: {model, progress: {status, completed, total}}.
OrderedJson pull_progress_json(std::string_view model, const PullProgress& progress);

// {model}: "completed" or "cancelled" once the pull ends, or its failure;
// "A model pull is already in progress." while another runs.
CommandResult settings_pull_ollama_model_command(CommandContext& call);
// No arguments; stops the running pull, if any; null.
CommandResult settings_cancel_ollama_pull_command(CommandContext& call);
// {model}: null once deleted, or the failure.
CommandResult settings_delete_ollama_model_command(CommandContext& call);

} // namespace vorma::app::settings
