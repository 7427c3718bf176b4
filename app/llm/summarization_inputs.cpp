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

// Speech and screen text in time order; at equal times speech comes first.
std::string transcript_lines(const std::vector<transcript::Segment>& segments,
                             const std::vector<screenshot::ScreenshotText>& screens,
                             const SpeakerLabels& labels) {
  struct Line {
    double at;
    std::string text;
  };
  std::vector<Line> lines;
  lines.reserve(segments.size() + screens.size());
  for (const auto& segment : segments)
    if (!segment.redacted)
      lines.push_back(
          {segment.start_time, fmt::format("[{}] {}: {}", format_hms(segment.start_time),
                                           segment_speaker_label(segment, labels), segment.text)});
  for (const auto& screen : screens) {
    std::string text = screen.text;
    std::replace(text.begin(), text.end(), '\n', ' ');
    lines.push_back({screen.start_time,
                     fmt::format("[{}] (on screen): {}", format_hms(screen.start_time), text)});
  }
  std::stable_sort(lines.begin(), lines.end(),
                   [](const Line& a, const Line& b) { return a.at < b.at; });
  std::string out;
  for (const auto& line : lines) {
    if (!out.empty()) out += '\n';
    out += line.text;
  }
  return out;
}

std::string meeting_text(const meetings::Meeting& meeting,
                         const std::vector<transcript::Segment>& segments,
                         const std::vector<screenshot::ScreenshotText>& screens,
                         const SpeakerLabels& labels, const std::vector<std::string>& tags) {
  const auto zone = local_zone_name();
  std::string text = "Started: " + format_local_time(meeting.started_at, zone) +
                     "\n\nTranscript:\n" + transcript_lines(segments, screens, labels) +
                     "\n\n--- meeting metadata ---";
  if (meeting.ended_at) text += "\nEnded: " + format_local_time(*meeting.ended_at, zone);
  text += "\nDuration: " + duration_label(meeting.started_at, meeting.ended_at);
  text += "\nSpeakers: " + speakers_label(segments, labels);
  if (!tags.empty()) text += "\nTags: " + join(tags, ", ");
  if (meeting.human_notes) {
    const std::string_view notes = text::unicode_trim(*meeting.human_notes);
    if (!notes.empty()) {
      text += "\n\nUser notes (taken during the meeting):\n";
      text += notes;
    }
  }
  return text;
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
  std::string text = meeting_text(**meeting, *segments, screens, labels, tags);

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
