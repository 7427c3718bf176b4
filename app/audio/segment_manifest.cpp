/*
 * Turns segment lists into JSON text and back, and keeps a meeting folder's manifest in step with
 * its audio files as recordings resume. Text passes through the JSON parser, with a watcher on
 * repeated keys, then element by element into AudioSegment values; writing runs the other way and
 * replaces the file atomically. The folder itself is the shared state between calls. Archiving
 * comes first, so that appending finds the numbered file on disk, and the pending offset is
 * consumed last, so an interruption before that leaves it readable.
 */
#include "app/audio/segment_manifest.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <system_error>

#include "app/audio/meeting_folder.h"
#include "vorma-core/ascii.h"
#include "vorma-core/atomic_file.h"
#include "vorma-core/file_bytes.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"

namespace vorma::app::audio {
namespace {

constexpr std::string_view kTarget = "vorma_app::audio";
// Order matters in load_for_append, which takes the first match: audio_0.mp3 wins over
// audio_0.wav.
constexpr std::array<std::string_view, 3> kArchivedExtensions{"mp3", "wav", "m4a"};

// The shortest text that reads back as the same double.
std::string shortest(double value) {
  // The longest shortest-form double, such as -2.2250738585072014e-308, has 24 characters, so 32
  // always suffice and the error code needs no check.
  std::array<char, 32> buffer{};
  const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
  return std::string(buffer.data(), end);
}

std::string manifest_number(double value) {
  // JSON has no spelling for NaN or infinity.
  if (!std::isfinite(value)) return "null";
  std::string text = shortest(value);
  // Keeps whole values visibly fractional: 12 becomes "12.0", while 62.5 and 1e+22 already carry a
  // mark and stay as they are.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::optional<double> parse_offset(std::string_view text) {
  text = trim_ascii_space(text);
  // std::from_chars rejects a leading plus, so it is dropped first.
  if (text.starts_with('+')) text.remove_prefix(1);
  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing text: "62.5s" stops at the "s" and gives no value instead of
  // 62.5.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Notes every repeated key of the manifest's element objects while the
// parser runs: the parsed value keeps only the last of them.
class DuplicateKeyWatch {
public:
  // Keeps one frame per open array or object, so the innermost container is at the back. Returning
  // true throughout tells the parser to keep every value; the watcher observes and filters
  // nothing.
  bool operator()(int /*depth*/, Json::parse_event_t event, Json& parsed) {
    switch (event) {
    case Json::parse_event_t::array_start: frames_.push_back({false, false, {}}); break;
    case Json::parse_event_t::object_start:
      // An element object opens when exactly one frame is open and it is an array. In [{"extra":
      // {"file": 1, "file": 2}}] the inner object opens with two frames, so its repeats don't
      // count.
      frames_.push_back({true, frames_.size() == 1 && !frames_[0].is_object, {}});
      break;
    case Json::parse_event_t::array_end:
    case Json::parse_event_t::object_end:
      if (!frames_.empty()) frames_.pop_back();
      break;
    case Json::parse_event_t::key:
      if (!frames_.empty() && frames_.back().is_element && parsed.is_string()) {
        const std::string& key = parsed.get_ref<const std::string&>();
        auto& seen = frames_.back().keys;
        if (key == "file" || key == "meetingTimeOffset") {
          // The first repeated key found is the one reported; later ones don't replace it.
          if (std::find(seen.begin(), seen.end(), key) != seen.end() && duplicate_.empty())
            duplicate_ = key;
          seen.push_back(key);
        }
      }
      break;
    case Json::parse_event_t::value: break;
    }
    return true;
  }

  const std::string& duplicate() const { return duplicate_; }

private:
  struct Frame {
    bool is_object;
    bool is_element; // an object directly inside the top-level array
    std::vector<std::string> keys;
  };
  std::vector<Frame> frames_;
  std::string duplicate_;
};

// Accepts both element forms by pointing `file` and `offset` into `element`, then applies one set
// of type checks to both. A pointer left null means the key was absent.
Result<AudioSegment> segment_from(const Json& element, std::size_t index) {
  // Picks the message by cause: a null pointer reports a missing field, anything else a wrong
  // type. An explicit null offset is present, so it gets "must be a number".
  const auto field = [&](const Json* value, std::string_view name,
                         bool want_string) -> std::unexpected<Error> {
    if (!value) return fail("entry {}: missing field `{}`", index, name);
    return fail("entry {}: `{}` must be a {}", index, name, want_string ? "string" : "number");
  };
  const Json* file = nullptr;
  const Json* offset = nullptr;
  if (element.is_object()) {
    if (auto it = element.find("file"); it != element.end()) file = &*it;
    if (auto it = element.find("meetingTimeOffset"); it != element.end()) offset = &*it;
  } else if (element.is_array()) {
    if (element.size() != 2)
      return fail("entry {}: expected 2 elements, got {}", index, element.size());
    file = &element[0];
    offset = &element[1];
  } else {
    return fail("entry {}: expected an object or an array", index);
  }
  if (!file || !file->is_string()) return field(file, "file", true);
  if (!offset || !offset->is_number()) return field(offset, "meetingTimeOffset", false);
  return AudioSegment{file->get<std::string>(), offset->get<double>()};
}

// Renames `.pending_offset` aside and removes it once it holds `offset`; an
// offset that a newer resumed recording wrote in the meantime is put back.
void consume_pending_offset(const std::filesystem::path& folder, double offset) {
  const auto pending = folder / kPendingOffsetFile;
  const auto consuming = folder / kPendingOffsetConsumingFile;
  std::error_code ec;
  std::filesystem::rename(pending, consuming, ec);
  // A failed rename still continues if an earlier run left the consuming file behind; otherwise
  // there is nothing to consume.
  if (ec && !path_present(consuming)) return;
  const auto text = read_file_bytes(consuming);
  const auto value = text ? parse_offset(*text) : std::nullopt;
  // From 1 upward neighbouring doubles lie at least epsilon apart, so there this means exact
  // equality, which works because the text was written to read back unchanged. Text that can't be
  // read or parsed also counts as not ours and is put back.
  if (!value || std::fabs(*value - offset) >= std::numeric_limits<double>::epsilon())
    std::filesystem::create_hard_link(consuming, pending, ec); // a newer file wins: link fails
  // After a successful link both names share one file, so this drops only the consuming name and
  // the content stays under the pending one.
  std::filesystem::remove(consuming, ec);
}

} // namespace

Result<std::vector<AudioSegment>> load_segment_manifest(const std::filesystem::path& path) {
  auto text = read_file_bytes(path);
  if (!text) return fail("read {}: {}", path.string(), text.error().message);
  auto segments = read_segment_manifest(*text);
  if (!segments) return fail("parse manifest: {}", segments.error().message);
  return segments;
}

namespace {

// The entries of an existing manifest, else the first archived stretch
// `audio_0.*` at 0.0, else nothing; an unreadable manifest counts as empty.
std::vector<AudioSegment> load_for_append(const std::filesystem::path& folder) {
  const auto manifest = folder / kManifestFile;
  if (path_present(manifest)) {
    auto segments = load_segment_manifest(manifest);
    // A manifest that is present but broken gives an empty list and does not fall through to the
    // audio_0 search.
    return segments ? std::move(*segments) : std::vector<AudioSegment>{};
  }
  for (std::string_view ext : kArchivedExtensions) {
    const std::string name = fmt::format("audio_0.{}", ext);
    if (path_present(folder / name)) return {AudioSegment{name, 0.0}};
  }
  return {};
}

} // namespace

Result<std::vector<AudioSegment>> read_segment_manifest(std::string_view text) {
  DuplicateKeyWatch watch;
  Json parsed;
  try {
    // The parser takes its callback by value; std::ref makes it report to this `watch`, whose
    // duplicate is read after parsing.
    parsed = Json::parse(text, std::ref(watch));
  } catch (const Json::exception& error) {
    return fail("{}", error.what());
  }
  // Checked after parsing, so malformed text is reported as a syntax error even if a key was
  // repeated before the fault.
  if (!watch.duplicate().empty()) return fail("duplicate field `{}`", watch.duplicate());
  if (!parsed.is_array()) return fail("expected an array of segments");
  std::vector<AudioSegment> segments;
  segments.reserve(parsed.size());
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    VORMA_ASSIGN_OR_RETURN(auto segment, segment_from(parsed[i], i));
    segments.push_back(std::move(segment));
  }
  return segments;
}

Result<std::string> serialize_segment_manifest(std::span<const AudioSegment> segments) {
  // The loop layout would put a line break between the brackets of an empty list.
  if (segments.empty()) return std::string("[]");
  std::string text = "[\n";
  for (std::size_t i = 0; i < segments.size(); ++i) {
    std::string file;
    try {
      // dump() quotes and escapes the name, and throws if it is not valid UTF-8.
      file = Json(segments[i].file).dump();
    } catch (const Json::exception& error) {
      return fail("{}", error.what());
    }
    text += "  {\n    \"file\": " + file +
            ",\n    \"meetingTimeOffset\": " + manifest_number(segments[i].meeting_time_offset) +
            "\n  }";
    text += i + 1 < segments.size() ? ",\n" : "\n";
  }
  text += "]";
  return text;
}

Status write_segment_manifest(const std::filesystem::path& folder,
                              std::span<const AudioSegment> segments) {
  auto text = serialize_segment_manifest(segments);
  if (!text) return fail("Failed to serialize segments.json: {}", text.error().message);
  if (auto written = write_file_atomically(folder / kManifestFile, *text); !written)
    return fail("Failed to write segments.json: {}", written.error().message);
  return {};
}

void append_segment_manifest(const std::filesystem::path& folder, double offset) {
  // Written as a negation so that NaN, which fails every comparison, is turned away too.
  if (!(offset > 0.0)) return;
  std::vector<AudioSegment> segments = load_for_append(folder);

  // The entry that named the unnumbered file is the previous stretch, which
  // archive_previous_audio numbered when this stretch was stored.
  if (!segments.empty() && is_unnumbered_audio_name(segments.back().file)) {
    AudioSegment& last = segments.back();
    // Comes before the name is cut up and joined to the folder, so a manifest entry can't lead the
    // lookup to a path outside it.
    if (!is_plain_file_name(last.file)) {
      log::warn(kTarget, "{}", non_plain_segment_warning(last.file));
    } else {
      const std::string ext = last.file.substr(last.file.rfind('.') + 1);
      // The entry's index serves as its number: with audio_0.mp3 and audio.mp3 listed, the last
      // one becomes audio_1.mp3. If no such file is on disk the entry keeps its name.
      const std::string numbered = fmt::format("audio_{}.{}", segments.size() - 1, ext);
      if (path_present(folder / numbered)) last.file = numbered;
    }
  }

  if (auto current = find_legacy_audio(folder)) segments.push_back({*current, offset});

  if (segments.empty()) {
    log::info(kTarget, "No audio on disk for resumed meeting — skipping manifest");
  } else if (auto written = write_segment_manifest(folder, segments); !written) {
    log::error(kTarget, "{}", written.error().message);
  } else {
    log::info(kTarget, "Built segment manifest with {} sessions", segments.size());
  }
  // Runs even when no audio was found, so the offset doesn't linger for a later resume.
  consume_pending_offset(folder, offset);
}

void archive_previous_audio(const std::filesystem::path& folder) {
  for (std::string_view ext : kArchivedExtensions) {
    const std::string current = fmt::format("audio.{}", ext);
    if (!path_present(folder / current)) continue;
    std::string numbered;
    // Numbers are counted per extension and gaps are filled: with audio_0.mp3 and audio_2.mp3
    // present, audio.mp3 becomes audio_1.mp3, while audio.wav starts at 0.
    for (unsigned n = 0;; ++n) {
      numbered = fmt::format("audio_{}.{}", n, ext);
      if (!path_present(folder / numbered)) break;
    }
    std::error_code ec;
    std::filesystem::rename(folder / current, folder / numbered, ec);
    if (ec) {
      log::error(kTarget, "Failed to archive audio.{} → {}: {}", ext, numbered, ec.message());
      // Skips the track files as well, so they keep matching the recording that was not renamed.
      continue;
    }
    move_track_files(folder, current, folder, numbered);
    log::info(kTarget, "Archived previous audio → {}", numbered);
  }
}

void write_pending_offset(const std::filesystem::path& folder, double offset) {
  if (auto written = write_file_atomically(folder / kPendingOffsetFile, shortest(offset)); !written)
    log::error(kTarget, "Failed to write .pending_offset: {}", written.error().message);
}

std::optional<double> read_pending_offset(const std::filesystem::path& folder) {
  for (std::string_view name : {kPendingOffsetFile, kPendingOffsetConsumingFile}) {
    const auto text = read_file_bytes(folder / name);
    if (!text) continue;
    // Text that doesn't parse is passed over like an absent file, so a damaged pending file still
    // lets the consuming one answer.
    if (auto value = parse_offset(*text)) return value;
  }
  return std::nullopt;
}

std::string non_plain_segment_warning(std::string_view name) {
  // Quoting escapes control characters, so a name with a line break stays on one log line. The
  // replace handler substitutes invalid UTF-8 where dump() would otherwise throw.
  return "ignoring non-plain segment filename: " +
         Json(std::string(name)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace vorma::app::audio
