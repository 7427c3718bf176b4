/*
 * Wraps a turn host so that a settled answer opens the reply window for whoever asked. The asker
 * is noted when a request is lent or run, and read again when the window opens, because the
 * settled turn is not where it is taken from. Everything else is passed on to the wrapped host.
 */
#include "app/agent_window/ears/reply_turns.h"

#include <mutex>
#include <optional>
#include <utility>

#include "app/agent_window/ears/live_lines.h"
#include "app/agent_window/listening_state.h"
#include "app/agent_window/trigger.h"

namespace vorma::app::agent_window {

namespace {

class ReplyWindowTurns final : public TurnHost {
public:
  ReplyWindowTurns(AppHandle& app, std::shared_ptr<TurnHost> inner,
                   std::shared_ptr<ReplyWindow> window)
      : app_(app), inner_(std::move(inner)), window_(std::move(window)) {}

  void turn_changed(const AgentTurn& turn) override { inner_->turn_changed(turn); }
  void state_changed(const TurnState& state, std::uint64_t changes) override {
    inner_->state_changed(state, changes);
  }
  void refresh() override { inner_->refresh(); }
  std::string backend() const override { return inner_->backend(); }
  bool speaks() const override { return inner_->speaks(); }
  void turn_settled(const AgentTurn& turn) override { inner_->turn_settled(turn); }

  TurnAnswer start_run(const TurnRequest& request, bool may_speak,
                       ProgressSink& progress) override {
    note_asker(request);
    return inner_->start_run(request, may_speak, progress);
  }

  LendAnswer lend(const TurnRequest& request) override {
    note_asker(request);
    LendAnswer answer = inner_->lend(request);
    // A replacement runs the turn in this host's stead, so it needs the wrapper too. It shares the
    // window but starts without an asker and learns it from its own lend or start_run.
    if (answer.replacement)
      answer.replacement = with_reply_window(app_, std::move(answer.replacement), window_);
    return answer;
  }

  void open_reply_window(const AgentTurn& turn) override {
    inner_->open_reply_window(turn);
    ReplyTurn settled{.asker = std::nullopt, .spoken = turn.spoken, .written = turn.body};
    {
      // Locked only to read the asker; the calls out to the window, the host and the app below run
      // without the lock.
      std::lock_guard lock(mutex_);
      if (asker_) settled.asker = reply_key(*asker_);
    }
    agent_window::open_reply_window(*window_, settled);
    inner_->refresh();
    listening_changed(app_);
  }

private:
  void note_asker(const TurnRequest& request) {
    std::lock_guard lock(mutex_);
    // The latest request wins, and one without an asker clears the previous one, so an old asker's
    // key is not reused.
    asker_ = request.asker;
  }

  // Kept by reference, so the app handle must outlive this host and its replacements.
  AppHandle& app_;
  std::shared_ptr<TurnHost> inner_;
  std::shared_ptr<ReplyWindow> window_;
  std::mutex mutex_;
  std::optional<RequestAsker> asker_;
};

} // namespace

std::string reply_key(const RequestAsker& asker) {
  // A recognised name beats the channel: label "Ben" with speaker "Ana" gives "Ana". A speaker
  // without a name falls through to the channel, then the label.
  if (asker.speaker && asker.speaker->name) return *asker.speaker->name;
  if (asker.channel == AskerChannel::Microphone) return std::string(kMicrophoneSource);
  return asker.label;
}

std::shared_ptr<TurnHost> with_reply_window(AppHandle& app, std::shared_ptr<TurnHost> inner,
                                            std::shared_ptr<ReplyWindow> window) {
  return std::make_shared<ReplyWindowTurns>(app, std::move(inner), std::move(window));
}

} // namespace vorma::app::agent_window
