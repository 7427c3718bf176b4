#include "app/mcp_server/tools/transcript_wait.h"

#include <algorithm>
#include <exception>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/mcp_server/tools/time_args.h"
#include "app/mcp_server/tools/tool_args.h"
#include "app/meetings/meeting_access.h"
#include "app/transcript/segment_stats.h"
#include "vorma-core/json_number.h"
#include "vorma-core/log.h"

namespace vorma::app::mcp_server {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kTarget = "vorma_app::mcp_bridge";
constexpr int kGetTranscriptIndex = 3;

double spoken_seconds(const engine::LivePreviewLine& line) {
  return std::max(0.0, line.end_time - line.start_time);
}

// One wait from its start to its one call of `done`. Its steps run one after
// another (each schedules the next), so it needs no lock of its own.
class TranscriptWait : public std::enable_shared_from_this<TranscriptWait> {
public:
  TranscriptWait(TranscriptWaitRequest request, TranscriptWaitHooks hooks,
                 std::function<void()> done)
      : request_(std::move(request)), hooks_(std::move(hooks)), done_(std::move(done)) {}

  void begin() {
    auto preview = hooks_.preview.lock();
    if (!preview) return finish();
    deadline_ = hooks_.now() + request_.limit;
    for (const auto& line : live_preview_snapshot(*preview))
      baseline_[line.utterance_id] = spoken_seconds(line);
    look();
  }

private:
  // Marks the preview's version as seen, then decides whether to stop.
  void look() {
    auto preview = hooks_.preview.lock();
    if (!preview) return finish();
    seen_version_ = preview->version();
    if (hooks_.caller_gone.stop_requested()) return finish();
    if (hooks_.recording_meeting() != request_.meeting_id) return finish();
    if (new_speech_seconds(live_preview_snapshot(*preview)) >= kNewSpeechSeconds) return finish();
    // The database is asked only after a line was stored since the last check.
    const std::uint64_t saved = preview->committed_lines.load();
    if (saved_seen_ != saved) {
      saved_seen_ = saved;
      return check_database();
    }
    rest();
  }

  // Growth of the lines of the request's source since the wait began.
  double new_speech_seconds(const std::vector<engine::LivePreviewLine>& lines) const {
    double sum = 0;
    for (const auto& line : lines) {
      if (request_.source && line.source != *request_.source) continue;
      double grown = spoken_seconds(line);
      if (auto before = baseline_.find(line.utterance_id); before != baseline_.end())
        grown = std::max(0.0, grown - before->second);
      sum += grown;
    }
    return sum;
  }

  void check_database() {
    hooks_.run_blocking([self = shared_from_this()] {
      bool stop = true;
      try {
        auto found = self->hooks_.has_new_lines();
        if (!found)
          log::warn(kTarget, "[mcp-bridge] transcript wait check failed: {}",
                    found.error().message);
        stop = !found || *found;
      } catch (const std::exception& e) {
        log::warn(kTarget, "[mcp-bridge] transcript wait check failed: {}", e.what());
      }
      self->hooks_.run_after(0ms, [self, stop] { stop ? self->finish() : self->rest(); });
    });
  }

  // Until the preview changes, the deadline passes or the preview is gone.
  void rest() {
    auto preview = hooks_.preview.lock();
    if (!preview) return finish();
    // The deadline first: a preview that never stops changing must not hold
    // the call past it.
    const auto now = hooks_.now();
    if (now >= deadline_ || hooks_.caller_gone.stop_requested()) return finish();
    // A change is looked at on a fresh task, so a busy preview cannot deepen the stack.
    if (preview->version() != seen_version_)
      return hooks_.run_after(0ms, [self = shared_from_this()] { self->look(); });
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - now);
    hooks_.run_after(std::min(hooks_.poll, left), [self = shared_from_this()] { self->rest(); });
  }

  void finish() {
    if (!done_) return;
    auto done = std::exchange(done_, nullptr);
    done();
  }

  const TranscriptWaitRequest request_;
  const TranscriptWaitHooks hooks_;
  std::function<void()> done_;
  TranscriptWaitHooks::Clock::time_point deadline_;
  std::unordered_map<std::string, double> baseline_; // utterance id -> seconds spoken
  std::uint64_t seen_version_ = 0;
  std::optional<std::uint64_t> saved_seen_; // none before the first check
};

} // namespace

std::optional<TranscriptWaitRequest> transcript_wait_request(const Json& args, int read_index,
                                                             McpSurface surface) {
  if (read_index != kGetTranscriptIndex || !args.is_object()) return std::nullopt;
  // Only a whole number above 0 asks for a wait (`5000.0` too, as the tool
  // reads it); a fraction, a negative number or a text is left for the tool
  // to refuse.
  const auto found = args.find("wait_ms");
  if (found == args.end()) return std::nullopt;
  const Json wait_ms = whole_number_as_integer(*found);
  std::uint64_t asked = 0;
  if (wait_ms.is_number_unsigned())
    asked = wait_ms.get<std::uint64_t>();
  else if (wait_ms.is_number_integer() && wait_ms.get<std::int64_t>() > 0)
    asked = static_cast<std::uint64_t>(wait_ms.get<std::int64_t>());
  if (asked == 0) return std::nullopt;

  const auto meeting_id = args.find("meeting_id");
  const auto since_text = args.find("since");
  if (meeting_id == args.end() || !meeting_id->is_string() || since_text == args.end() ||
      !since_text->is_string())
    return std::nullopt;
  const auto since = parse_iso_arg(since_text->get_ref<const std::string&>());
  if (!since) return std::nullopt;

  TranscriptWaitRequest request;
  request.meeting_id = meeting_id->get<std::string>();
  if (auto source = args.find("source"); source != args.end() && source->is_string()) {
    request.source = source->get<std::string>();
    // The tool refuses an unknown source at once; waiting first would only delay that.
    if (!allowed_filter_value("source", request.source, kAudioSources)) return std::nullopt;
  }
  request.since = *since;
  request.surface = surface;
  request.limit = std::chrono::milliseconds(
      std::min<std::uint64_t>(asked, static_cast<std::uint64_t>(kLongestTranscriptWait.count())));
  return request;
}

Result<bool> transcript_wait_check(database::DbPool& db, const TranscriptWaitRequest& request) {
  const auto mode = static_cast<std::uint8_t>(request.surface);
  const auto hidden = [&]() -> Result<bool> {
    if (request.surface == McpSurface::Owner) return false;
    VORMA_ASSIGN_OR_RETURN(bool visible,
                           meetings::meeting_visible_to_workspace(db, mode, request.meeting_id));
    return !visible;
  };
  // A meeting the caller may not see ends the wait; the tool then answers
  // that it is not found.
  VORMA_ASSIGN_OR_RETURN(bool hidden_before, hidden());
  if (hidden_before) return true;
  std::optional<std::string_view> source;
  if (request.source) source = *request.source;
  VORMA_ASSIGN_OR_RETURN(
      bool found, transcript::has_new_segments(db, request.meeting_id, source, request.since));
  VORMA_ASSIGN_OR_RETURN(bool hidden_after, hidden());
  return found || hidden_after;
}

void start_transcript_wait(const TranscriptWaitRequest& request, TranscriptWaitHooks hooks,
                           std::function<void()> done) {
  auto run_after = hooks.run_after;
  auto wait = std::make_shared<TranscriptWait>(request, std::move(hooks), std::move(done));
  run_after(0ms, [wait] { wait->begin(); });
}

} // namespace vorma::app::mcp_server
