// Where a streamed reply's pieces go while it grows: the reply text with its
// reasoning wrapped in "<think>" … "</think>", and the caller's token sink,
// which gets every piece (marks included) in arrival order.
//
//   ReplyState reply;
//   append_reasoning(reply, "weighing", sink);   // pushes "<think>", "weighing"
//   append_content(reply, "Hello", sink);        // pushes "</think>", "Hello"
//   close_reasoning(reply, sink);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::llm {

// The caller's receiver of reply pieces; called on the streaming thread.
class TokenSink {
public:
  virtual ~TokenSink() = default;
  virtual void push(std::string_view piece) = 0;
};

// The sink of callers that only want the finished reply.
class DiscardingSink final : public TokenSink {
public:
  void push(std::string_view) override {}
};

// The summary state as the summary sink sees it. Registered on the
// application handle by the summaries service; without one, pieces drop.
class SummaryRuns {
public:
  virtual ~SummaryRuns() = default;
  // Under the summary state's lock: when run `run_id` is the one in
  // progress, appends `piece` to its streamed text and answers true;
  // otherwise changes nothing and answers false.
  virtual bool append_if_current(std::uint64_t run_id, std::string_view piece) = 0;
};

// The summary run's sink: each piece joins the run's streamed text and goes
// to the windows as `llm:token` {"meetingId", "token"}, while that run is
// still the one in progress.
class SummarySink final : public TokenSink {
public:
  SummarySink(AppHandle& app, std::string meeting_id, std::uint64_t run_id)
      : app_(app), meeting_id_(std::move(meeting_id)), run_id_(run_id) {}
  void push(std::string_view piece) override;

private:
  AppHandle& app_;
  std::string meeting_id_;
  std::uint64_t run_id_;
};

// One reply while it streams.
struct ReplyState {
  std::string text;
  bool in_reasoning = false;
  bool got_content = false; // a non-empty content piece arrived (Ollama only)
};

// Closes an open reasoning span, then appends and pushes `piece` (an empty
// one too).
void append_content(ReplyState& reply, std::string_view piece, TokenSink& sink);
// Opens a span when none is open, then appends and pushes `piece`.
void append_reasoning(ReplyState& reply, std::string_view piece, TokenSink& sink);
// Appends and pushes "</think>" when a span is open.
void close_reasoning(ReplyState& reply, TokenSink& sink);
// Appends and pushes `piece` with no mark handling.
void append_piece(ReplyState& reply, std::string_view piece, TokenSink& sink);

// The Ollama path's final text: closes an open span; a reply that stopped
// ("stop") with no content and is one reasoning span becomes that reasoning,
// trimmed, pushed once more as one piece.
std::string finish_reasoning_text(ReplyState& reply, const std::optional<std::string>& finish,
                                  TokenSink& sink);

} // namespace vorma::app::llm
