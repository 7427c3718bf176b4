#include "app/transcript/transcript_render.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/core.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/meetings/meeting_reads.h"
#include "app/text/markdown_escape.h"
#include "app/transcript/segments.h"
#include "vorma-core/log.h"

namespace vorma::app::transcript {
namespace transcript_text {

std::string stamp(double start_seconds) {
  std::int64_t whole = 0;
  if (std::isfinite(start_seconds) && start_seconds > 0)
    whole = start_seconds >= 9.0e18 ? std::numeric_limits<std::int64_t>::max()
                                    : static_cast<std::int64_t>(start_seconds);
  return fmt::format("{:02}:{:02}", whole / 60, whole % 60);
}

std::string header_date(double started_at) {
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  using namespace std::chrono;
  // Far outside any calendar a meeting can have, the date is not computed.
  std::int64_t whole = 0;
  if (std::isfinite(started_at) && std::abs(started_at) < 1.0e14)
    whole = static_cast<std::int64_t>(std::trunc(started_at));
  const sys_seconds at{seconds(whole)};
  const auto day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss clock{at - day};
  const unsigned month = static_cast<unsigned>(date.month());
  const char* month_name = month >= 1 && month <= 12 ? kMonths[month - 1] : "???";
  return fmt::format("{} {} {}, {:02}:{:02}", static_cast<unsigned>(date.day()), month_name,
                     static_cast<int>(date.year()), clock.hours().count(), clock.minutes().count());
}

std::string image_reference(std::string_view reference) {
  std::string out;
  out.reserve(reference.size());
  for (char c : reference) {
    switch (c) {
    case '%': out += "%25"; break;
    case '#': out += "%23"; break;
    case '?': out += "%3F"; break;
    default: out += c;
    }
  }
  return out;
}

std::int64_t created_millisecond(double created_at) {
  const auto micros = static_cast<std::int64_t>(std::llround(created_at * 1e6));
  std::int64_t millis = micros / 1000;
  if (micros % 1000 > 0) ++millis; // truncation already rounds negatives up
  return millis;
}

namespace {

// Decodes one UTF-8 scalar at `i` and advances; invalid bytes count as one.
char32_t next_scalar(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const int length = lead < 0x80           ? 1
                     : (lead >> 5) == 0x6  ? 2
                     : (lead >> 4) == 0xE  ? 3
                     : (lead >> 3) == 0x1E ? 4
                                           : 1;
  if (i + length > text.size() || length == 1) {
    ++i;
    return lead;
  }
  char32_t scalar = lead & (0x7F >> length);
  for (int k = 1; k < length; ++k)
    scalar = (scalar << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  i += length;
  return scalar;
}

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

} // namespace

TextCost text_cost(std::string_view text) {
  std::uint64_t words = 0;
  std::uint64_t characters = 0;
  bool in_word = false;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = next_scalar(text, i);
    ++characters;
    if (is_white_space(c)) {
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      ++words;
    }
  }
  return {std::max(words, characters / 6), text.size() + 2};
}

} // namespace transcript_text

namespace {

using transcript_text::stamp;
using transcript_text::text_cost;
using transcript_text::TextCost;

constexpr std::string_view kLogTarget = "vorma_app::database::transcript";
constexpr std::string_view kScreenTextCut = "[The rest of the screen text is not shown.]";

struct ScreenBlock {
  double time = 0;
  std::string text;
};

struct TranscriptLine {
  std::string text;
  std::vector<ScreenBlock> screen;
  std::int64_t created_ms = 0;
  double created_at = 0;
  double start_time = 0;
};

struct Layout {
  bool markdown = true;
  bool timestamps = true;
  bool escape_markdown = false;
  // Stored text as the layout writes it.
  std::string text(std::string_view stored) const {
    return escape_markdown ? text::escape_markdown_text(stored) : std::string(stored);
  }
};

std::string line_text(const Layout& layout, std::string_view stored_label, double start,
                      std::string_view stored_text) {
  const std::string label = layout.text(stored_label);
  const std::string text = layout.text(stored_text);
  if (layout.markdown)
    return layout.timestamps ? fmt::format("**{}** [{}]: {}", label, stamp(start), text)
                             : fmt::format("**{}**: {}", label, text);
  return layout.timestamps ? fmt::format("**{} [{}]:** {}", label, stamp(start), text)
                           : fmt::format("**{}:** {}", label, text);
}

std::vector<ScreenBlock> screen_blocks(const Layout& layout, const screenshot::ScreenshotText& shot,
                                       const std::map<std::string, std::string>* images) {
  std::vector<ScreenBlock> blocks;
  if (images != nullptr) {
    if (auto image = images->find(shot.id); image != images->end()) {
      const std::string caption =
          layout.timestamps ? "On screen at " + stamp(shot.start_time) : "On screen";
      blocks.push_back(
          {shot.start_time,
           fmt::format("![{}](<{}>)", caption, transcript_text::image_reference(image->second))});
    }
  }
  if (!shot.text.empty()) {
    // One line: each line break, CR and CRLF as well, becomes one space.
    std::string text;
    for (std::size_t i = 0; i < shot.text.size(); ++i) {
      if (shot.text[i] == '\r' && i + 1 < shot.text.size() && shot.text[i + 1] == '\n') ++i;
      text.push_back(shot.text[i] == '\n' || shot.text[i] == '\r' ? ' ' : shot.text[i]);
    }
    text = layout.text(text);
    std::string rendered;
    if (layout.markdown)
      rendered = layout.timestamps
                     ? fmt::format("**On screen** [{}]: {}", stamp(shot.start_time), text)
                     : fmt::format("**On screen**: {}", text);
    else
      rendered = layout.timestamps
                     ? fmt::format("**On screen [{}]:** {}", stamp(shot.start_time), text)
                     : fmt::format("**On screen:** {}", text);
    blocks.push_back({shot.start_time, std::move(rendered)});
  }
  return blocks;
}

void add_cost(TextCost& total, const TextCost& more) {
  total.words += more.words;
  total.bytes += more.bytes;
}

bool over(const TextCost& cost, const PageBudget& budget) {
  return cost.words > budget.max_words || cost.bytes > budget.max_bytes;
}

struct SegmentStart {
  std::string id;
  double start = 0;
};

Result<std::vector<SegmentStart>> segment_starts(database::Connection& conn,
                                                 std::string_view meeting_id) {
  auto stmt = conn.prepare_cached(
      "SELECT id, startTime FROM segment WHERE meetingId = ?1 ORDER BY startTime ASC, id ASC");
  if (!stmt) return fail("Failed to prepare segment start query: {}", stmt.error().message);
  if (auto bound = stmt->bind_all(meeting_id); !bound)
    return fail("Failed to query segment starts: {}", bound.error().message);
  std::vector<SegmentStart> starts;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail("Failed to query segment starts: {}", more.error().message);
    if (!*more) break;
    auto id = stmt->get<std::string>(0);
    if (!id) return fail("Failed to collect segment starts: {}", id.error().message);
    auto start = stmt->get<double>(1);
    if (!start) return fail("Failed to collect segment starts: {}", start.error().message);
    starts.push_back({std::move(*id), *start});
  }
  return starts;
}

} // namespace

Result<TranscriptOptions> transcript_options_from_json(const Json& json) {
  auto field = [&](std::size_t index, const char* key) -> const Json* {
    const Json* value = nullptr;
    if (json.is_array()) {
      value = &json[index];
    } else {
      auto it = json.find(key);
      if (it != json.end()) value = &*it;
    }
    return value == nullptr || value->is_null() ? nullptr : value;
  };
  if (json.is_null()) return TranscriptOptions{};
  if (json.is_array() && json.size() != 6)
    return fail("invalid length {}, expected struct TranscriptOptions with 6 elements",
                json.size());
  if (!json.is_array() && !json.is_object())
    return fail("invalid type: {}, expected struct TranscriptOptions", json.type_name());

  TranscriptOptions options;
  auto text = [&](std::size_t index, const char* key, std::optional<std::string>& out) -> Status {
    const Json* value = field(index, key);
    if (value == nullptr) return {};
    if (!value->is_string())
      return fail("invalid type: {} for `{}`, expected a string", value->type_name(), key);
    out = value->get<std::string>();
    return {};
  };
  auto number = [&](std::size_t index, const char* key, std::optional<double>& out) -> Status {
    const Json* value = field(index, key);
    if (value == nullptr) return {};
    if (!value->is_number())
      return fail("invalid type: {} for `{}`, expected a number", value->type_name(), key);
    out = value->get<double>();
    return {};
  };
  VORMA_TRY(text(0, "source", options.source));
  VORMA_TRY(text(1, "format", options.format));
  if (const Json* value = field(2, "includeTimestamps")) {
    if (!value->is_boolean())
      return fail("invalid type: {} for `includeTimestamps`, expected a boolean",
                  value->type_name());
    options.include_timestamps = value->get<bool>();
  }
  VORMA_TRY(number(3, "since", options.since));
  VORMA_TRY(number(4, "from", options.from));
  VORMA_TRY(number(5, "to", options.to));
  return options;
}

Result<std::optional<FormattedTranscript>>
format_meeting_transcript(database::DbPool& pool, std::string_view meeting_id,
                          const std::optional<TranscriptOptions>& given) {
  VORMA_ASSIGN_OR_RETURN(auto meeting, meetings::fetch_meeting(pool, meeting_id));
  if (!meeting) return std::optional<FormattedTranscript>();

  const TranscriptOptions options = given.value_or(TranscriptOptions{});
  // A missing `includeTimestamps` means on, with or without a record: the
  // copy command and the MCP reads both rely on that default.
  const Layout layout{!options.format || *options.format == "markdown",
                      options.include_timestamps.value_or(true), options.escape_markdown};
  const std::map<std::string, std::string>* images =
      options.screenshot_images ? &*options.screenshot_images : nullptr;

  // On a reader, so that a read tool or a copy never waits behind a write;
  // the lines and the screen text come from one snapshot, as they did under
  // the writer.
  auto reader = pool.checkout_reader();
  if (!reader) return fail("Failed to query transcript segments: {}", reader.error().message);
  database::Connection& conn = reader->connection();
  auto snapshot = conn.begin();
  if (!snapshot) return fail("Failed to query transcript segments: {}", snapshot.error().message);

  // Reading the lines.
  auto stmt = conn.prepare_cached(
      fmt::format("SELECT {}, sp.label AS speakerLabel FROM {} WHERE seg.meetingId = ?1 "
                  "AND (?2 IS NULL OR seg.source = ?2) AND (?3 IS NULL OR seg.createdAt > ?3) "
                  "AND (?4 IS NULL OR seg.startTime >= ?4) AND (?5 IS NULL OR seg.startTime < ?5) "
                  "ORDER BY seg.startTime ASC",
                  kSegmentColumns, kSegmentFrom));
  if (!stmt) return fail("Failed to prepare transcript query: {}", stmt.error().message);
  if (auto bound =
          stmt->bind_all(meeting_id, options.source, options.since, options.from, options.to);
      !bound)
    return fail("Failed to query transcript segments: {}", bound.error().message);

  std::vector<TranscriptLine> lines;
  std::map<std::string, std::size_t> line_of_segment;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail("Failed to query transcript segments: {}", more.error().message);
    if (!*more) break;
    auto segment = segment_from_row(*stmt);
    if (!segment) {
      log::warn(kLogTarget, "Skipping malformed transcript row: {}", segment.error().message);
      continue;
    }
    auto label = stmt->get<std::optional<std::string>>(kSegmentColumnCount);
    if (!label) {
      log::warn(kLogTarget, "Skipping malformed transcript row: {}", label.error().message);
      continue;
    }
    const std::string shown = *label                            ? **label
                              : segment->source == "microphone" ? "Microphone"
                                                                : "Speaker";
    line_of_segment.emplace(segment->id, lines.size());
    lines.push_back({line_text(layout, shown, segment->start_time, segment->text),
                     {},
                     transcript_text::created_millisecond(segment->created_at),
                     segment->created_at,
                     segment->start_time});
  }

  // Screen text, attached to the line it was taken during.
  std::vector<screenshot::ScreenshotText> free_shots;
  const bool read_screen = !options.source && !(options.since && !options.page_budget);
  if (read_screen) {
    VORMA_ASSIGN_OR_RETURN(auto shots,
                           screenshot::screenshot_texts(conn, meeting_id, images == nullptr));
    std::erase_if(shots, [&](const screenshot::ScreenshotText& shot) {
      return (options.from && !(shot.start_time >= *options.from)) ||
             (options.to && !(shot.start_time < *options.to));
    });
    if (!shots.empty()) {
      VORMA_ASSIGN_OR_RETURN(auto starts, segment_starts(conn, meeting_id));
      const bool keep_unrendered = options.from || options.to;
      for (auto& shot : shots) {
        if (starts.empty()) {
          free_shots.push_back(std::move(shot));
          continue;
        }
        auto owner = std::lower_bound(
            starts.begin(), starts.end(), shot.start_time,
            [](const SegmentStart& start, double time) { return start.start < time; });
        if (owner == starts.end()) owner = std::prev(starts.end());
        if (auto line = line_of_segment.find(owner->id); line != line_of_segment.end()) {
          auto blocks = screen_blocks(layout, shot, images);
          auto& screen = lines[line->second].screen;
          screen.insert(screen.end(), std::make_move_iterator(blocks.begin()),
                        std::make_move_iterator(blocks.end()));
        } else if (keep_unrendered) {
          free_shots.push_back(std::move(shot));
        }
      }
    }
  }
  if (auto ended = database::commit_transaction(*snapshot); !ended)
    return fail("Failed to query transcript segments: {}", ended.error().message);

  FormattedTranscript result;
  if (lines.empty() && free_shots.empty()) return std::optional<FormattedTranscript>(result);

  std::vector<std::string> header;
  if (!options.since) {
    const std::string title = layout.text(meeting->title.value_or("New recording"));
    const std::string date = transcript_text::header_date(meeting->started_at);
    header = layout.markdown ? std::vector<std::string>{"# " + title, "*" + date + "*", ""}
                             : std::vector<std::string>{title, date, ""};
  }

  std::vector<ScreenBlock> free_blocks;
  for (const auto& shot : free_shots) {
    auto blocks = screen_blocks(layout, shot, images);
    free_blocks.insert(free_blocks.end(), std::make_move_iterator(blocks.begin()),
                       std::make_move_iterator(blocks.end()));
  }

  bool screen_cut = false;
  if (options.page_budget) {
    const PageBudget& budget = *options.page_budget;
    TextCost header_cost;
    for (const auto& line : header)
      add_cost(header_cost, text_cost(line));

    // Lines of one creation millisecond stay on one page.
    std::map<std::int64_t, TextCost> groups;
    for (const auto& line : lines) {
      TextCost& group = groups[line.created_ms];
      add_cost(group, text_cost(line.text));
      for (const auto& block : line.screen)
        add_cost(group, text_cost(block.text));
    }
    TextCost running = header_cost;
    std::optional<std::int64_t> cutoff;
    bool ended_early = false;
    for (const auto& [millisecond, cost] : groups) {
      TextCost next = running;
      add_cost(next, cost);
      if (cutoff && over(next, budget)) {
        ended_early = true;
        break;
      }
      running = next;
      cutoff = millisecond;
    }
    if (ended_early) {
      std::erase_if(lines, [&](const TranscriptLine& line) { return line.created_ms > *cutoff; });
      result.truncated = true;
    }

    running = header_cost;
    std::size_t kept = 0;
    for (const auto& block : free_blocks) {
      add_cost(running, text_cost(block.text));
      if (over(running, budget)) break;
      ++kept;
    }
    kept = std::max<std::size_t>(kept, 1);
    if (kept < free_blocks.size()) {
      free_blocks.resize(kept);
      screen_cut = true;
    }
  }

  // Assembly: lines, their screen entries, free-standing entries, by time.
  std::vector<ScreenBlock> entries;
  for (const auto& line : lines)
    entries.push_back({line.start_time, line.text});
  for (const auto& line : lines)
    entries.insert(entries.end(), line.screen.begin(), line.screen.end());
  entries.insert(entries.end(), free_blocks.begin(), free_blocks.end());
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ScreenBlock& a, const ScreenBlock& b) { return a.time < b.time; });

  std::vector<std::string> output = std::move(header);
  for (auto& entry : entries) {
    output.push_back(std::move(entry.text));
    if (layout.markdown) output.emplace_back();
  }
  if (screen_cut) output.emplace_back(kScreenTextCut);
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (i > 0) result.text += '\n';
    result.text += output[i];
  }
  for (const auto& line : lines)
    result.latest_created_at =
        std::max(result.latest_created_at.value_or(line.created_at), line.created_at);
  return std::optional<FormattedTranscript>(std::move(result));
}

Result<std::optional<std::string>>
plain_transcript_text(database::DbPool& pool, std::string_view meeting_id, bool with_timestamps,
                      const std::optional<std::map<std::string, std::string>>& images) {
  TranscriptOptions options;
  options.format = "plain";
  options.include_timestamps = with_timestamps;
  options.screenshot_images = images;
  VORMA_ASSIGN_OR_RETURN(auto rendered, format_meeting_transcript(pool, meeting_id, options));
  if (!rendered) return std::optional<std::string>();
  return std::optional<std::string>(std::move(rendered->text));
}

} // namespace vorma::app::transcript
