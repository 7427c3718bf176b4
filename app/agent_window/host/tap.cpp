/*
 * Turns the progress reports of a running turn into changes of one record and publishes the whole
 * record after a change. `mutex_` guards the record, the finished flag, the spoken text and the
 * voice pointers, and `turn_changed` is called while it is held. Calls to the voice, its hooks and
 * `refresh` are made with the lock released. `stamp_turn_elapsed` closes the record, and later
 * reports no longer alter it. Timing marks have a lock of their own and are still taken after
 * that, until the destructor logs them.
 */
#include "app/agent_window/host/tap.h"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "app/agent_window/voice/stream.h"
#include "vorma-core/log.h"
#include "vorma-inference/vocab/unicode_text.h"

namespace vorma::app::agent_window {

namespace {

constexpr std::string_view kRecordTarget = "vorma_app::agent_window::record";

using llm::cli_agent::DenialReason;
namespace cli = llm::cli_agent;

// The turn's tool category for a run's tool category. Without the library
// server in the run, a lookup the back end files under the library is just
// another tool.
ToolCategory turn_tool(cli::ToolCategory category, bool library) {
  switch (category) {
  case cli::ToolCategory::Read: return ToolCategory::Read;
  case cli::ToolCategory::Search: return ToolCategory::Search;
  case cli::ToolCategory::Edit: return ToolCategory::Change;
  case cli::ToolCategory::Shell: return ToolCategory::Command;
  case cli::ToolCategory::LibraryLookup:
    return library ? ToolCategory::Library : ToolCategory::Other;
  case cli::ToolCategory::Other: break;
  }
  return ToolCategory::Other;
}

// Gives a reference into the record so that the caller can count in place; it must be used while
// the record's lock is held.
std::uint64_t& counter_of(TurnWork& work, ToolCategory tool) {
  switch (tool) {
  case ToolCategory::Read: return work.read;
  case ToolCategory::Search: return work.searched;
  case ToolCategory::Change: return work.changed;
  case ToolCategory::Command: return work.ran;
  case ToolCategory::Library: return work.library;
  case ToolCategory::Other: break;
  }
  return work.other;
}

// These words are stored in the record's refusal as they stand, so changing one changes the
// published data.
std::string_view refusal_reason(DenialReason reason) {
  switch (reason) {
  case DenialReason::OutsideWorkingDirectories: return "outside";
  case DenialReason::RequiresApproval: return "unchecked";
  case DenialReason::Other: break;
  }
  return "unknown";
}

// The phase a mark starts; none for the marks that only record a time.
std::optional<TurnPhase> phase_of(TimingMark mark) {
  // Several marks share a phase. Admitted, Resolved and Spawning all mean Starting, so after the
  // first of them the others leave the record as it is.
  switch (mark) {
  case TimingMark::Admitted:
  case TimingMark::Resolved:
  case TimingMark::Spawning: return TurnPhase::Starting;
  case TimingMark::Init:
  case TimingMark::FirstMessage: return TurnPhase::Waiting;
  case TimingMark::FirstThinking: return TurnPhase::Thinking;
  case TimingMark::FirstTool: return TurnPhase::UsingTool;
  case TimingMark::FirstText: return TurnPhase::Writing;
  default: return std::nullopt;
  }
}

} // namespace

// `clock_` is declared before `started_` in the class and so is initialized first; the start time
// depends on that order. An empty clock means the steady clock.
TurnTap::TurnTap(AgentTurn record, std::shared_ptr<TapPublisher> publisher, Clock clock)
    : clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      started_(clock_()), publisher_(std::move(publisher)), record_(std::move(record)) {}

TurnTap::~TurnTap() {
  std::vector<std::pair<TimingMark, std::chrono::steady_clock::time_point>> marks;
  {
    std::lock_guard lock(marks_mutex_);
    marks = marks_;
  }
  if (marks.empty()) return;
  // Marks can arrive out of time order, since `mark_at` accepts past instants. A mark at 250 ms
  // recorded before one at 0 ms is still logged second, and the stable sort keeps marks of the
  // same instant in the order they were recorded.
  std::ranges::stable_sort(marks, {}, [](const auto& mark) { return mark.second; });
  const auto earliest = marks.front().second;
  std::string text;
  for (const auto& [mark, at] : marks) {
    const auto since = std::max(at - earliest, std::chrono::steady_clock::duration::zero());
    if (!text.empty()) text += ' ';
    text += fmt::format("{}={}", mark_name(mark),
                        std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  }
  log::info(kRecordTarget, "agent turn timing ({}): {}", log_name(record_.kind), text);
}

void TurnTap::set_heard(std::size_t lines) {
  std::lock_guard lock(mutex_);
  if (finished_) return;
  record_.work.heard = lines;
  publish_locked();
}

void TurnTap::set_meeting_off() {
  std::lock_guard lock(mutex_);
  if (finished_) return;
  record_.work.meeting_off = true;
  publish_locked();
}

void TurnTap::tool_event(const cli::ToolEvent& event, bool library) {
  // A started call and a call reported only once done are both a tool step:
  // each is counted and becomes the tool in use. A result only ends a call,
  // whose command `tool_finished` records.
  std::optional<cli::ToolCategory> category;
  // The event holds one alternative, so at most one of these matches. A bare result matches
  // neither and leaves the function below.
  if (const auto* use = std::get_if<cli::ToolUse>(&event)) category = use->category;
  if (const auto* done = std::get_if<cli::ToolDone>(&event)) category = done->category;
  if (!category) return;
  const ToolCategory tool = turn_tool(*category, library);
  bool doing_changed = false;
  {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    record_.tool = tool;
    // A tool reported while the answer is written stays shown from now on.
    phase_started_.reset();
    // The tool has to be set and the start time dropped before this call. Without a start time the
    // phase counts as 0 seconds old, so the tool does not time out of view.
    doing_changed = derive_turn_doing(record_, seconds_in_phase());
    std::uint64_t& counter = counter_of(record_.work, tool);
    // Stops at the largest value, where another increment would wrap the counter to 0.
    if (counter < std::numeric_limits<std::uint64_t>::max()) ++counter;
    publish_locked();
  }
  // Called after the lock is released: a look refresh may call `rederive_doing`, which takes the
  // same non-recursive mutex.
  if (doing_changed) refresh();
}

// Runs once the call has ended, because the stored flag says whether the command failed, the
// opposite of `ok`. A shell call without command text leaves no entry.
void TurnTap::tool_finished(const cli::ToolUse& use, const cli::ToolResult& result) {
  if (use.category != cli::ToolCategory::Shell || !use.command) return;
  std::lock_guard lock(mutex_);
  if (finished_) return;
  record_.commands.push_back({*use.command, !result.ok});
  publish_locked();
}

void TurnTap::tool_denied(const cli::PermissionDenial& denial) {
  std::lock_guard lock(mutex_);
  if (finished_) return;
  if (!record_.refusal) {
    // The first refusal keeps its details and counts as at least 1, even if the denial reports 0.
    // Later ones add exactly 1 each, whatever their own count. A denial comes without the library
    // flag, so a library lookup is always filed under Library here.
    record_.refusal = TurnRefusal{std::max<std::uint64_t>(denial.count, 1),
                                  turn_tool(denial.category, /*library=*/true),
                                  std::string(refusal_reason(denial.reason)), denial.path};
  } else if (record_.refusal->count < std::numeric_limits<std::uint64_t>::max()) {
    ++record_.refusal->count;
  }
  publish_locked();
}

void TurnTap::attach_voice(std::shared_ptr<TurnVoice> voice, std::shared_ptr<TapVoiceHooks> hooks) {
  std::lock_guard lock(mutex_);
  voice_ = std::move(voice);
  voice_hooks_ = std::move(hooks);
}

// Returns a shared pointer, so the hooks stay alive for a caller that uses them after the lock is
// gone.
std::shared_ptr<TapVoiceHooks> TurnTap::voice_hooks() const {
  std::lock_guard lock(mutex_);
  return voice_hooks_;
}

std::shared_ptr<TurnVoice> TurnTap::voice() const {
  std::lock_guard lock(mutex_);
  return voice_;
}

// The turn keeps the spoken part as it streams; with a voice, the bubble
// shows it (trimmed) and the voice takes the piece.
void TurnTap::voice_spoken_piece(std::string_view text) {
  std::shared_ptr<TurnVoice> voice;
  {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    spoken_ += text;
    voice = voice_;
    // The whole text is trimmed each time, not the single piece: "It is " and "three." show as "It
    // is" and then "It is three.", whereas trimming each piece would lose the space between them.
    if (voice) record_.spoken = inference::vocab::unicode::trim_white_space(spoken_);
  }
  if (!voice) return;
  // The record is updated already but goes out only if the voice reports a change; otherwise it
  // waits for the next publication. `publish` checks `finished_` again, as the turn may have been
  // stamped in between.
  if (voice->spoken_piece(text).turn_changed) publish();
}

void TurnTap::voice_spoken_closed() {
  const std::shared_ptr<TurnVoice> voice = this->voice();
  if (!voice) return;
  const TurnVoice::Change change = voice->spoken_closed();
  if (change.turn_changed) publish();
  if (change.voice_due)
    if (auto hooks = voice_hooks()) hooks->voice_due();
}

void TurnTap::voice_spoken_restart() {
  std::shared_ptr<TurnVoice> voice = this->voice();
  // The voice is told before the record is looked at, and so even when the turn has finished.
  if (voice) voice->spoken_restart();
  std::lock_guard lock(mutex_);
  if (finished_) return;
  spoken_.clear();
  // Publishes only if a spoken part was shown; without a voice none ever is.
  if (record_.spoken) {
    record_.spoken.reset();
    publish_locked();
  }
}

// Nothing to prepare: the start time is taken in the constructor, and spoken text is cleared by a
// restart only.
void TurnTap::begin() {}

void TurnTap::turn_mark(TimingMark mark) { mark_at(mark, clock_()); }

void TurnTap::mark_at(TimingMark mark, std::chrono::steady_clock::time_point at) {
  {
    // The first mark of a kind wins and later ones change nothing, neither the log nor the phase.
    // This lock is released before the record's lock is taken, so the two are never held together.
    std::lock_guard lock(marks_mutex_);
    const bool seen = std::ranges::any_of(marks_, [&](const auto& m) { return m.first == mark; });
    if (seen) return;
    marks_.emplace_back(mark, at);
  }
  // The agent turned to a tool: a spoken part it finished is due now.
  if (mark == TimingMark::FirstTool)
    if (auto hooks = voice_hooks()) hooks->voice_due();
  const std::optional<TurnPhase> phase = phase_of(mark);
  if (!phase) return;
  bool look_changed = false;
  {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    bool changed = false;
    // The first tool makes a quiet turn visible. This change and the new phase go out in a single
    // publication.
    if (mark == TimingMark::FirstTool && record_.quiet) {
      record_.quiet = false;
      changed = look_changed = true;
    }
    if (record_.phase != phase) {
      record_.phase = phase;
      if (*phase == TurnPhase::Writing)
        phase_started_ = at;
      else
        phase_started_.reset();
      changed = true;
    }
    if (derive_turn_doing(record_, seconds_in_phase())) changed = look_changed = true;
    if (changed) publish_locked();
  }
  if (look_changed) refresh();
}

void TurnTap::reveal() {
  {
    std::lock_guard lock(mutex_);
    if (finished_ || !record_.quiet) return;
    record_.quiet = false;
    publish_locked();
  }
  refresh();
}

// Needed because time alone can change `doing` while the answer is written, with no report to
// trigger it. Returns true only if something changed and was published.
bool TurnTap::rederive_doing() {
  {
    std::lock_guard lock(mutex_);
    if (finished_ || !derive_turn_doing(record_, seconds_in_phase())) return false;
    publish_locked();
  }
  refresh();
  return true;
}

// Both values replace the earlier ones, so an empty `said` clears the text kept before.
void TurnTap::voicing_update(std::optional<TurnVoicing> voicing, std::optional<std::string> said) {
  std::lock_guard lock(mutex_);
  if (finished_) return;
  record_.voicing = voicing;
  record_.said = std::move(said);
  publish_locked();
}

AgentTurn TurnTap::stamp_turn_elapsed() {
  // Read before the lock, so that waiting for it does not lengthen the turn.
  const auto now = clock_();
  std::lock_guard lock(mutex_);
  // Set under the same lock as the final changes: a report that races with the finish is either
  // part of the copy or dropped. Nothing is published here; the caller gets the copy to settle.
  finished_ = true;
  record_.voicing.reset();
  record_.quiet = false;
  record_.phase.reset();
  record_.tool.reset();
  record_.doing.reset();
  // A clock that went backwards gives 0; a negative value cast to unsigned would become huge.
  const auto elapsed = std::max(now - started_, std::chrono::steady_clock::duration::zero());
  record_.work.millis = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  return record_;
}

AgentTurn TurnTap::snapshot() const {
  std::lock_guard lock(mutex_);
  return record_;
}

bool TurnTap::finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

std::string TurnTap::spoken_so_far() const {
  std::lock_guard lock(mutex_);
  return spoken_;
}

// The caller must hold `mutex_`. Parts of a second are cut off: 1999 ms gives 1 and 2000 ms gives
// 2.
std::uint64_t TurnTap::seconds_in_phase() const {
  if (!phase_started_) return 0;
  const auto since = clock_() - *phase_started_;
  if (since <= std::chrono::steady_clock::duration::zero()) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

void TurnTap::publish() {
  std::lock_guard lock(mutex_);
  if (!finished_) publish_locked();
}

void TurnTap::refresh() {
  if (publisher_) publisher_->refresh();
}

// Under the record's lock, so that publications keep the order of the changes.
void TurnTap::publish_locked() {
  // Runs with `mutex_` held, so a publisher that calls back into the tap from here would deadlock.
  if (publisher_) publisher_->turn_changed(record_);
}

} // namespace vorma::app::agent_window
