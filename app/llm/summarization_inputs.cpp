#include "app/llm/summarization_inputs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <limits>
#include <set>
#include <system_error>

#include <date/date.h>
#include <date/tz.h>
#include <fmt/core.h>

#include "app/content/tags.h"
#include "app/database/pool.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/llm/prompt.h"
#include "app/meetings/meeting_reads.h"
#include "app/screenshot/screenshots.h"
#include "app/text/unicode.h"
#include "vorma-core/duration_text.h"
#include "vorma-core/log.h"

namespace vorma::app::llm {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kTarget = "vorma_app::llm::summarization_inputs";
constexpr std::string_view kMeetingNotFound = "Meeting not found";
constexpr std::string_view kNoContent = "No transcript or on-screen text found for this meeting";
constexpr std::string_view kAppStateUnavailable = "AppState unavailable";
constexpr std::string_view kStillLoading =
    "Local LLM is still loading the model. Please wait a moment.";

constexpr auto kOcrPoll = 250ms;
// The wait ends once more than this many whole seconds have passed.
constexpr std::int64_t kOcrPatienceSeconds = 9;

bool aborted(const std::optional<CancelWatch>& abort) { return abort && abort->cancelled(); }

// Polls until no screenshot of the meeting waits for its text, or the wait
// gives up; never fails the call.
void wait_for_pending_ocr(database::DbPool& pool, std::string_view meeting_id,
                          const std::optional<CancelWatch>& abort,
                          const SummaryInputsOptions& options) {
  const auto now = [&] { return options.now ? options.now() : Clock::now(); };
  Sleeper& sleeper = options.sleeper ? *options.sleeper : real_sleeper();
  const auto started = now();
  while (!aborted(abort)) {
    const auto pending = screenshot::count_pending_ocr(pool, meeting_id);
    if (!pending) {
      log::warn(kTarget, "pending-OCR count failed for {}: {}", meeting_id,
                pending.error().message);
      return;
    }
    if (*pending == 0) return;
    const auto elapsed = now() - started;
    if (std::chrono::duration_cast<std::chrono::seconds>(elapsed).count() > kOcrPatienceSeconds) {
      log::warn(kTarget,
                "Screenshot OCR still pending after {} for meeting {}; summarizing with what's "
                "available",
                duration_text(elapsed), meeting_id);
      return;
    }
    sleeper.sleep_for(kOcrPoll);
  }
}

std::vector<screenshot::ScreenshotText> read_screen_texts(database::DbPool& pool,
                                                          std::string_view meeting_id) {
  auto reader = pool.checkout_reader();
  auto texts = reader ? screenshot::screenshot_texts(reader->connection(), meeting_id, true)
                      : std::unexpected(reader.error());
  if (texts) return std::move(*texts);
  log::error(kTarget, "Failed to fetch screenshot OCR for summarize: {}", texts.error().message);
  return {};
}

std::vector<std::string> read_tag_names(database::DbPool& pool, std::string_view meeting_id) {
  auto tags = content::list_meeting_tags(pool, meeting_id);
  if (!tags) {
    log::error(kTarget, "Failed to fetch tags for summarize: {}", tags.error().message);
    return {};
  }
  std::vector<std::string> names;
  names.reserve(tags->size());
  for (auto& tag : *tags)
    names.push_back(std::move(tag.name));
  return names;
}

// "1h 5m", "45m", "0m"; "Unknown" while the meeting has no end.
std::string duration_label(double started_at, std::optional<double> ended_at) {
  if (!ended_at) return "Unknown";
  const double whole = std::floor((*ended_at - started_at) / 60);
  // Negative, undefined and out-of-range spans read as nothing.
  const std::int64_t minutes = whole > 0 && whole < 9.2e18 ? static_cast<std::int64_t>(whole) : 0;
  if (minutes > 59) return fmt::format("{}h {}m", minutes / 60, minutes % 60);
  return fmt::format("{}m", minutes);
}

std::string join(const auto& parts, std::string_view separator) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// The speakers of the lines that are not redacted, in byte order.
std::string speakers_label(const std::vector<transcript::Segment>& segments,
                           const SpeakerLabels& labels) {
  std::set<std::string_view> names;
  for (const auto& segment : segments)
    if (!segment.redacted) names.insert(segment_speaker_label(segment, labels));
  return names.empty() ? "Unknown" : join(names, ", ");
}

// One line of the transcript: speech, or a screen text as "(on screen)".
struct TranscriptLine {
  double at;
  std::string_view speaker;
  std::string text;
};

// Speech and screen text in time order; at equal times speech comes first.
std::vector<TranscriptLine> transcript_lines(const std::vector<transcript::Segment>& segments,
                                             const std::vector<screenshot::ScreenshotText>& screens,
                                             const SpeakerLabels& labels) {
  std::vector<TranscriptLine> lines;
  lines.reserve(segments.size() + screens.size());
  for (const auto& segment : segments)
    if (!segment.redacted)
      lines.push_back({segment.start_time, segment_speaker_label(segment, labels), segment.text});
  for (const auto& screen : screens) {
    std::string text = screen.text;
    std::replace(text.begin(), text.end(), '\n', ' ');
    lines.push_back({screen.start_time, "(on screen)", std::move(text)});
  }
  std::stable_sort(lines.begin(), lines.end(),
                   [](const TranscriptLine& a, const TranscriptLine& b) { return a.at < b.at; });
  return lines;
}

std::string timed_transcript(const std::vector<TranscriptLine>& lines) {
  std::string out;
  for (const auto& line : lines) {
    if (!out.empty()) out += '\n';
    out += fmt::format("[{}] {}: {}", format_hms(line.at), line.speaker, line.text);
  }
  return out;
}

// A run of consecutive lines kept: [begin, end).
struct LineRun {
  std::size_t begin;
  std::size_t end;
};

// The kept runs without times, each speaker named only where the speaker
// changes or a run begins; between runs a mark says how many lines and which
// stretch of the meeting were left out.
std::string compact_transcript(const std::vector<TranscriptLine>& lines,
                               const std::vector<LineRun>& runs) {
  std::string out;
  std::size_t next = 0;
  for (const LineRun& run : runs) {
    if (run.begin > next) {
      if (!out.empty()) out += '\n';
      out += fmt::format("[... {} lines left out, {} to {} ...]", run.begin - next,
                         format_hms(lines[next].at), format_hms(lines[run.begin - 1].at));
    }
    std::string_view speaker;
    for (std::size_t i = run.begin; i < run.end; ++i) {
      if (!out.empty()) out += '\n';
      if (i == run.begin || lines[i].speaker != speaker) {
        speaker = lines[i].speaker;
        out += speaker;
        out += ": ";
      }
      out += lines[i].text;
    }
    next = run.end;
  }
  if (next < lines.size()) {
    if (!out.empty()) out += '\n';
    out += fmt::format("[... {} lines left out, {} to {} ...]", lines.size() - next,
                       format_hms(lines[next].at), format_hms(lines.back().at));
  }
  return out;
}

// `count` runs of `length` lines spread evenly from the first line to the
// last, so that what is kept spans the whole meeting.
std::vector<LineRun> even_runs(std::size_t lines, std::size_t length, std::size_t count) {
  std::vector<LineRun> runs;
  const std::size_t blocks = (lines + length - 1) / length;
  count = std::min(count, blocks);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t block = count == 1 ? 0 : k * (blocks - 1) / (count - 1);
    runs.push_back({block * length, std::min(lines, (block + 1) * length)});
  }
  return runs;
}

// The transcript, and the metadata line saying how it was shortened (empty
// when it was not).
struct FittedTranscript {
  std::string text;
  std::string note;
};

constexpr std::size_t kRunLength = 20;

// The longest transcript form within `room` bytes: as it is, then compact,
// then evenly sampled runs of lines (of 20 lines, or single lines when even
// two runs are too long), and at last cut at `room` with the cut shown.
FittedTranscript fit_transcript(const std::vector<TranscriptLine>& lines,
                                std::optional<std::size_t> room) {
  std::string timed = timed_transcript(lines);
  if (!room || timed.size() <= *room) return {std::move(timed), {}};
  std::string compact = compact_transcript(lines, {{0, lines.size()}});
  if (compact.size() <= *room)
    return {std::move(compact),
            "Transcript: shortened to fit the model, without the lines' times and repeated "
            "speaker names"};
  for (const std::size_t length : {kRunLength, std::size_t{1}}) {
    const std::size_t blocks = (lines.size() + length - 1) / length;
    // Start from the share of the text that fits and step down until it does.
    std::size_t count = std::min(blocks, blocks * *room / std::max<std::size_t>(1, compact.size()));
    while (count >= 2) {
      std::string sampled = compact_transcript(lines, even_runs(lines.size(), length, count));
      if (sampled.size() <= *room) {
        std::size_t kept = 0;
        for (const LineRun& run : even_runs(lines.size(), length, count))
          kept += run.end - run.begin;
        return {std::move(sampled),
                fmt::format("Transcript: shortened to fit the model, {} of {} lines kept in "
                            "evenly spaced parts across the whole meeting",
                            kept, lines.size())};
      }
      count -= std::max<std::size_t>(1, count / 20);
    }
  }
  // A few lines too long on their own: the start of the compact text.
  constexpr std::string_view kCut = "\n[... the rest left out ...]";
  std::size_t end = *room > kCut.size() ? *room - kCut.size() : 0;
  while (end > 0 && (static_cast<unsigned char>(compact[end]) & 0xC0) == 0x80)
    --end; // not inside a character
  compact.resize(end);
  compact += kCut;
  return {std::move(compact), "Transcript: shortened to fit the model, only its beginning kept"};
}

std::string meeting_text(const meetings::Meeting& meeting,
                         const std::vector<transcript::Segment>& segments,
                         const std::vector<screenshot::ScreenshotText>& screens,
                         const SpeakerLabels& labels, const std::vector<std::string>& tags,
                         std::optional<std::size_t> budget, std::string_view meeting_id) {
  const auto zone = local_zone_name();
  const std::string head =
      "Started: " + format_local_time(meeting.started_at, zone) + "\n\nTranscript:\n";
  std::string tail = "\n\n--- meeting metadata ---";
  if (meeting.ended_at) tail += "\nEnded: " + format_local_time(*meeting.ended_at, zone);
  tail += "\nDuration: " + duration_label(meeting.started_at, meeting.ended_at);
  tail += "\nSpeakers: " + speakers_label(segments, labels);
  if (!tags.empty()) tail += "\nTags: " + join(tags, ", ");
  std::string notes_part;
  if (meeting.human_notes) {
    const std::string_view notes = text::unicode_trim(*meeting.human_notes);
    if (!notes.empty()) {
      notes_part = "\n\nUser notes (taken during the meeting):\n";
      notes_part += notes;
    }
  }
  // The note line that may be added is counted in before the transcript is fitted.
  constexpr std::size_t kNoteRoom = 160;
  std::optional<std::size_t> room;
  if (budget) {
    const std::size_t fixed = head.size() + tail.size() + notes_part.size() + kNoteRoom;
    room = *budget > fixed ? *budget - fixed : 0;
  }
  FittedTranscript transcript = fit_transcript(transcript_lines(segments, screens, labels), room);
  if (!transcript.note.empty()) {
    log::warn(kTarget, "Meeting text for {} shortened to fit the model's context ({} bytes)",
              meeting_id, transcript.text.size());
    tail += "\n" + transcript.note;
  }
  return head + transcript.text + tail + notes_part;
}

const date::time_zone* find_zone(std::string_view name) {
  if (name.empty()) return nullptr;
  try {
    return date::locate_zone(name);
  } catch (const std::exception&) {
    // Not a zone of the system's database (or no database at all).
    return nullptr;
  }
}

// The zone name in a path below a zoneinfo folder: "/usr/share/zoneinfo/Europe/London".
std::optional<std::string> zone_in_path(const std::string& path) {
  constexpr std::string_view kFolder = "zoneinfo/";
  const auto at = path.find(kFolder);
  if (at == std::string::npos) return std::nullopt;
  std::string_view name = std::string_view(path).substr(at + kFolder.size());
  for (const std::string_view variant : {"posix/", "right/"})
    if (name.starts_with(variant)) name.remove_prefix(variant.size());
  if (!find_zone(name)) return std::nullopt;
  return std::string(name);
}

// The offset from UTC at `when` in the zone, or as the C library's local time has it.
std::chrono::seconds utc_offset(const date::time_zone* zone, date::sys_seconds when) {
  if (zone) {
    try {
      return zone->get_info(when).offset;
    } catch (const std::exception&) {
      // A zone whose data cannot be read: fall back to the C library.
    }
  }
  const std::time_t at = static_cast<std::time_t>(when.time_since_epoch().count());
  std::tm local{};
  if (!::localtime_r(&at, &local)) return 0s;
  return std::chrono::seconds(local.tm_gmtoff);
}

// Whole seconds since the epoch; the epoch for anything the calendar cannot
// hold (a day's margin left for the zone offset).
date::sys_seconds calendar_moment(double seconds) {
  using date::days;
  constexpr auto first = date::sys_days{date::year::min() / date::January / 1} + days{1};
  constexpr auto last = date::sys_days{date::year::max() / date::December / 31} - days{1};
  const double whole = std::trunc(seconds);
  const double low = static_cast<double>(std::chrono::seconds(first.time_since_epoch()).count());
  const double high = static_cast<double>(std::chrono::seconds(last.time_since_epoch()).count());
  if (!(whole >= low && whole <= high)) return date::sys_seconds{};
  return date::sys_seconds{std::chrono::seconds(static_cast<std::int64_t>(whole))};
}

} // namespace

std::optional<std::size_t> meeting_text_budget(const settings::LlmProfile& profile) {
  if (profile.provider != settings::LlmProviderKind::Local) return std::nullopt;
  // The built-in server runs with a fitted 32,768-token context. A quarter of
  // it is kept for the system message, the task (the metadata call's schema
  // is the longest) and the reply; at about four bytes a token.
  constexpr std::size_t kContextTokens = 32768;
  constexpr std::size_t kKeptTokens = kContextTokens / 4;
  constexpr std::size_t kBytesPerToken = 4;
  return (kContextTokens - kKeptTokens) * kBytesPerToken;
}

Result<SummaryInputs> build_summary_inputs(AppHandle& app, std::string_view meeting_id,
                                           const settings::LlmProfile& profile, KickReason reason,
                                           std::optional<CancelWatch> abort,
                                           const SummaryInputsOptions& options) {
  // The reads need the library; without the state there is nothing to read.
  const auto state = app.state();
  if (!state || !state->db) return fail(std::string(kAppStateUnavailable));
  database::DbPool& pool = *state->db;

  auto meeting = meetings::fetch_meeting(pool, meeting_id);
  if (!meeting)
    log::error(kTarget, "Failed to fetch meeting for summarize: {}", meeting.error().message);
  if (!meeting || !*meeting) return fail(std::string(kMeetingNotFound));

  auto segments = transcript::fetch_meeting_segments(pool, meeting_id,
                                                     transcript::kSegmentColumnsNoEmbedding, false);
  if (!segments) {
    log::error(kTarget, "Failed to fetch segments for summarize: {}", segments.error().message);
    segments.emplace();
  }

  wait_for_pending_ocr(pool, meeting_id, abort, options);
  if (aborted(abort)) return fail(std::string(kCancelled));

  const auto screens = read_screen_texts(pool, meeting_id);
  if (segments->empty() && screens.empty()) return fail(std::string(kNoContent));
  log::info(kTarget, "Fetched {} segments and {} OCR'd screenshot(s) for meeting {}",
            segments->size(), screens.size(), meeting_id);

  const SpeakerLabels labels = fetch_speaker_labels(pool, *segments);
  const auto tags = read_tag_names(pool, meeting_id);
  const auto budget = options.text_budget ? options.text_budget : meeting_text_budget(profile);
  std::string text = meeting_text(**meeting, *segments, screens, labels, tags, budget, meeting_id);

  const auto current = app.state();
  if (!current) return fail(std::string(kAppStateUnavailable));

  ReadinessOptions readiness = options.readiness;
  readiness.cancel = abort;
  const LocalReadiness ready = local_readiness(app, profile, reason, readiness);
  if (std::holds_alternative<LocalDeferred>(ready)) return fail(std::string(kStillLoading));
  if (const auto* failed = std::get_if<LocalFailed>(&ready)) return fail(failed->message);
  if (aborted(abort)) return fail(std::string(kCancelled));

  return SummaryInputs{std::move(*segments), std::move(text), current->secrets};
}

std::string compose_user_message(const std::optional<std::string>& meeting_text,
                                 std::string_view task) {
  if (!meeting_text) return std::string(task);
  return *meeting_text + "\n\n--- Your task ---\n" + std::string(task);
}

ChatMessage system_message(std::string_view text) { return {"system", std::string(text)}; }
ChatMessage user_message(std::string_view text) { return {"user", std::string(text)}; }

std::string format_hms(double seconds) {
  const double whole = std::floor(seconds);
  const std::int64_t total = whole > 0 ? (whole < 9.2e18 ? static_cast<std::int64_t>(whole)
                                                         : std::numeric_limits<std::int64_t>::max())
                                       : 0;
  return fmt::format("{:02}:{:02}:{:02}", total / 3600, total % 3600 / 60, total % 60);
}

std::optional<std::string> local_zone_name() {
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    std::string_view name = tz;
    if (name.starts_with(':')) name.remove_prefix(1); // the C library's "file" form
    if (find_zone(name)) return std::string(name);
  }
  std::error_code error;
  const auto target = std::filesystem::read_symlink("/etc/localtime", error);
  if (error) return std::nullopt;
  return zone_in_path(target.generic_string());
}

std::string format_local_time(double seconds, const std::optional<std::string>& zone) {
  const date::time_zone* found = zone ? find_zone(*zone) : nullptr;
  const date::sys_seconds when = calendar_moment(seconds);
  const std::chrono::seconds offset = utc_offset(found, when);
  const date::local_seconds local{when.time_since_epoch() + offset};
  const auto day = date::floor<date::days>(local);
  const date::year_month_day ymd{day};
  const date::hh_mm_ss clock{local - day};
  const std::int64_t offset_minutes = offset.count() / 60;
  const std::int64_t magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  return fmt::format("{} {} {} {:04}, {:02}:{:02} local time ({}UTC{}{:02}:{:02})",
                     date::format("%A", day), static_cast<unsigned>(ymd.day()),
                     date::format("%B", day), static_cast<int>(ymd.year()), clock.hours().count(),
                     clock.minutes().count(), found ? *zone + ", " : std::string(),
                     offset_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

} // namespace vorma::app::llm
