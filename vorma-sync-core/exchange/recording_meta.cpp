/*
 * Reads the header in front of a received recording, and stores and restores the record of a
 * staged one. read_recording_header takes the length and the JSON from a ByteReader, settles the
 * version first, then decodes, validates and checks the start time against now. Both decoders
 * share parse_strict, which refuses repeated keys, and meta_from, which checks types only; value
 * limits belong to validate_recording_meta. The encoder writes the keys that meta_from looks up,
 * so a change to one needs the other.
 */
#include "vorma-sync-core/exchange/recording_meta.h"

#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "vorma-core/error.h"
#include "vorma-sync-core/hex.h"

namespace vorma::sync {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Parses JSON refusing a key that appears twice in one object.
std::optional<json> parse_strict(std::string_view text) {
  // One set of seen keys for each object still open, innermost last. So {"a":{"a":1}} is fine, as
  // the inner object has its own set, while {"a":1,"a":2} is a repeat.
  std::vector<std::set<std::string>> open_objects;
  bool repeated = false;
  auto check = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
    case json::parse_event_t::object_start: open_objects.emplace_back(); break;
    case json::parse_event_t::object_end:
      if (!open_objects.empty()) open_objects.pop_back();
      break;
    case json::parse_event_t::key:
      if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second)
        repeated = true;
      break;
    default: break;
    }
    // Returning true keeps every value. A repeat is only noted, and the whole text is refused
    // after the parse.
    return true;
  };
  // The last argument turns exceptions off: a syntax error gives a discarded value, tested on the
  // next line.
  json parsed = json::parse(text.begin(), text.end(), check, false);
  if (parsed.is_discarded() || repeated) return std::nullopt;
  return parsed;
}

std::optional<std::uint64_t> as_u64(const json& value) {
  if (!value.is_number_unsigned()) {
    // The parser marks numbers without a minus sign as unsigned, so from parsed text this serves
    // -0, which is read as a signed 0. Fractions, and integers too large for 64 bits, arrive as
    // doubles and are refused below.
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
      return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return std::nullopt;
  }
  return value.get<std::uint64_t>();
}

std::optional<std::uint8_t> as_version(const json& value) {
  auto number = as_u64(value);
  // Checked before the cast, which would turn 256 into version 0.
  if (!number || *number > 255) return std::nullopt;
  return static_cast<std::uint8_t>(*number);
}

std::optional<RecordingSource> as_source(const json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  if (text == "phone") return RecordingSource::Phone;
  if (text == "watch") return RecordingSource::Watch;
  return std::nullopt;
}

// Absent or null is none; a value must be "ios" or "android". False for anything else.
bool read_platform(const json* value, std::optional<RecordingPlatform>& out) {
  out.reset();
  if (!value || value->is_null()) return true;
  if (!value->is_string()) return false;
  const auto& text = value->get_ref<const std::string&>();
  if (text == "ios") out = RecordingPlatform::Ios;
  if (text == "android") out = RecordingPlatform::Android;
  // An unknown name has left out empty since the reset, so it reads as false here, unlike an
  // absent value, which returned true above.
  return out.has_value();
}

// Absent or null is none; false for a value that is not text.
bool read_optional_text(const json* value, std::optional<std::string>& out) {
  out.reset();
  if (!value || value->is_null()) return true;
  if (!value->is_string()) return false;
  out = value->get<std::string>();
  return true;
}

// Null pointer for an absent key; a key whose value is null gives a pointer to that null. The
// pointer is into the object and lasts only as long as it does.
const json* member(const json& object, const char* key) {
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// The fields in key order, from an object or from the array form.
std::optional<RecordingMeta> meta_from(const json& value) {
  // The pointers borrow from value. Types are checked only after both forms have filled them, so
  // object and array obey the same rules.
  const json* v = nullptr;
  const json* meeting_id = nullptr;
  const json* started = nullptr;
  const json* duration = nullptr;
  const json* filename = nullptr;
  const json* source = nullptr;
  const json* platform = nullptr;
  const json* model = nullptr;
  if (value.is_object()) {
    v = member(value, "v");
    meeting_id = member(value, "meeting_id");
    started = member(value, "started_at_ms");
    duration = member(value, "duration_ms");
    filename = member(value, "filename");
    source = member(value, "source");
    platform = member(value, "platform");
    model = member(value, "device_model");
  } else if (value.is_array()) {
    // The first six values are required, and platform and model may follow. A model without a
    // platform needs null in the seventh place, because position alone names a value. Only a
    // staged record can reach this branch, since decode_recording_meta insists on an object.
    if (value.size() < 6 || value.size() > 8) return std::nullopt;
    v = &value[0];
    meeting_id = &value[1];
    started = &value[2];
    duration = &value[3];
    filename = &value[4];
    source = &value[5];
    if (value.size() > 6) platform = &value[6];
    if (value.size() > 7) model = &value[7];
  } else {
    return std::nullopt;
  }
  if (!v || !meeting_id || !started || !duration || !filename || !source) return std::nullopt;
  RecordingMeta meta;
  auto version = as_version(*v);
  auto start = as_u64(*started);
  auto length = as_u64(*duration);
  auto from = as_source(*source);
  // Every type is checked before the values are taken. The last two calls also store their results
  // in meta, which is dropped if anything fails.
  if (!version || !start || !length || !from || !meeting_id->is_string() ||
      !filename->is_string() || !read_platform(platform, meta.platform) ||
      !read_optional_text(model, meta.device_model))
    return std::nullopt;
  meta.v = *version;
  meta.meeting_id = meeting_id->get<std::string>();
  meta.started_at_ms = *start;
  meta.duration_ms = *length;
  meta.filename = filename->get<std::string>();
  meta.source = *from;
  return meta;
}

// Unicode scalar values of valid UTF-8; none for anything else.
std::optional<std::vector<char32_t>> scalars(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    char32_t value = 0;
    if (lead < 0x80) {
      value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1;
      value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
      value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3;
      value = lead & 0x07;
    } else {
      return std::nullopt;
    }
    // i + extra is the index of the sequence's last byte, so a text cut off inside a character is
    // refused before the loop reads past its end.
    if (i + extra >= text.size() && extra != 0) return std::nullopt;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      // Each following byte adds six bits. For é, C3 gives 3 and A9 gives 29 hex, and 3 shifted by
      // six with 29 added is E9.
      value = (value << 6) | (next & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    // Refuses values written in more bytes than needed, surrogates, and anything above the Unicode
    // range. The bytes C0 AF would decode to 2F, a slash, but 2F is below the 80 hex required of
    // two bytes.
    if (value < kSmallest[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
      return std::nullopt;
    out.push_back(value);
    i += extra + 1;
  }
  return out;
}

// The ASCII controls, DEL, and the controls from 80 to 9F hex.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Characters that change how text shows without showing themselves.
bool is_hidden_format(char32_t c) {
  // Among these are the soft hyphen, zero-width characters, marks that change text direction, the
  // byte order mark and the tag characters.
  return c == 0xAD || (c >= 0x600 && c <= 0x605) || c == 0x61C || c == 0x6DD || c == 0x70F ||
         c == 0x180E || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) ||
         c == 0xE0001 || (c >= 0xE0020 && c <= 0xE007F);
}

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_plain_text(const std::vector<char32_t>& chars) {
  for (char32_t c : chars)
    if (is_control(c) || is_hidden_format(c)) return false;
  return true;
}

// Checks only length, dashes and lowercase hex digits; the version and variant digits of the UUID
// are not looked at.
bool is_lowercase_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

bool is_good_filename(std::string_view name) {
  auto chars = scalars(name);
  // The limit counts characters, not bytes. Invalid UTF-8 gives no characters at all and fails
  // here too.
  if (!chars || chars->empty() || chars->size() > 200) return false;
  if (name == "." || name == "..") return false;
  for (char32_t c : *chars)
    if (c == '/' || c == '\\') return false;
  return is_plain_text(*chars);
}

bool is_good_device_model(std::string_view model) {
  auto chars = scalars(model);
  if (!chars || chars->empty() || chars->size() > 64) return false;
  // White space is refused only at the ends. front() and back() need the non-empty check above.
  if (is_white_space(chars->front()) || is_white_space(chars->back())) return false;
  return is_plain_text(*chars);
}

// A single read may give fewer bytes than asked, so this loops until out is full. An interrupted
// read is tried again, and any other failure becomes an Io error.
SyncStatus read_exactly(ByteReader& reader, std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    auto got = reader.read(out.subspan(filled));
    if (!got) {
      if (got.error().kind == ReadFailureKind::Interrupted) continue;
      return sync_fail(SyncErrorKind::Io, got.error().text);
    }
    // An authentic body that stops inside its header is malformed, not a
    // fault of the transfer: retrying it would never help.
    if (*got == 0) return sync_fail(SyncErrorKind::Codec);
    filled += *got;
  }
  return {};
}

// ordered_json keeps keys in the order they are added. An absent platform or model is left out,
// not written as null.
ordered_json meta_json(const RecordingMeta& meta) {
  ordered_json out;
  out["v"] = meta.v;
  out["meeting_id"] = meta.meeting_id;
  out["started_at_ms"] = meta.started_at_ms;
  out["duration_ms"] = meta.duration_ms;
  out["filename"] = meta.filename;
  out["source"] = meta.source == RecordingSource::Watch ? "watch" : "phone";
  if (meta.platform) out["platform"] = *meta.platform == RecordingPlatform::Ios ? "ios" : "android";
  if (meta.device_model) out["device_model"] = *meta.device_model;
  return out;
}

} // namespace

// Looks at nothing but v, so a header of a later version can be reported as unsupported even when
// its other fields have changed.
SyncResult<std::uint8_t> read_recording_version(std::string_view json_text) {
  auto parsed = parse_strict(json_text);
  if (!parsed || !parsed->is_object()) return sync_fail(SyncErrorKind::Codec);
  const json* v = member(*parsed, "v");
  if (!v) return sync_fail(SyncErrorKind::Codec);
  auto version = as_version(*v);
  if (!version) return sync_fail(SyncErrorKind::Codec);
  return *version;
}

// Gives fields of the right types whose values are not yet checked against any limit; that is the
// work of validate_recording_meta.
SyncResult<RecordingMeta> decode_recording_meta(std::string_view json_text) {
  auto parsed = parse_strict(json_text);
  if (!parsed || !parsed->is_object()) return sync_fail(SyncErrorKind::Codec);
  auto meta = meta_from(*parsed);
  if (!meta) return sync_fail(SyncErrorKind::Codec);
  return std::move(*meta);
}

// Version 1 alone gets past the first two checks. The start time is not judged here because that
// needs the current time.
SyncStatus validate_recording_meta(const RecordingMeta& meta) {
  if (meta.v == 0) return sync_fail(SyncErrorKind::Codec);
  if (meta.v >= 2) return sync_fail_unsupported(UnsupportedWhat::Recording, meta.v);
  if (!is_lowercase_uuid(meta.meeting_id)) return sync_fail(SyncErrorKind::Codec);
  if (!is_good_filename(meta.filename)) return sync_fail(SyncErrorKind::Codec);
  if (meta.duration_ms > kMaxRecordingDurationMs) return sync_fail(SyncErrorKind::Codec);
  if (meta.device_model && !is_good_device_model(*meta.device_model))
    return sync_fail(SyncErrorKind::Codec);
  return {};
}

SyncStatus check_recording_start(std::uint64_t started_at_ms, std::uint64_t now_ms) {
  // Near the top of the 64-bit range the sum would wrap round to a small number and refuse good
  // start times, so it stops at the maximum.
  const std::uint64_t latest =
      now_ms > UINT64_MAX - kRecordingFutureSlackMs ? UINT64_MAX : now_ms + kRecordingFutureSlackMs;
  if (started_at_ms < kEarliestRecordingStartMs || started_at_ms > latest)
    return sync_fail(SyncErrorKind::Codec);
  return {};
}

SyncResult<RecordingMeta> read_recording_header(ByteReader& content, std::uint64_t now_ms) {
  std::array<std::uint8_t, 4> length_bytes{};
  VORMA_TRY(read_exactly(content, length_bytes));
  // The length comes most significant byte first: 00 00 01 2C is 300. Widening to 32 bits before
  // the shift keeps a high first byte out of the sign bit of an int.
  const std::uint32_t length = (std::uint32_t{length_bytes[0]} << 24) |
                               (std::uint32_t{length_bytes[1]} << 16) |
                               (std::uint32_t{length_bytes[2]} << 8) | length_bytes[3];
  if (length == 0) return sync_fail(SyncErrorKind::Codec);
  // Must come before the buffer is made, or four bytes of input could demand almost 4 GiB of
  // memory.
  if (length > kMaxRecordingHeaderLen) return sync_fail(SyncErrorKind::TooLarge);
  std::vector<std::uint8_t> header(length);
  VORMA_TRY(read_exactly(content, header));
  // Only a view of header, so header must live until decoding is done; the decoded meta holds its
  // own copies.
  const std::string_view text(reinterpret_cast<const char*>(header.data()), header.size());
  // The version is settled before the full decode, at the price of parsing the text twice.
  // Otherwise a later version lacking one of today's fields would be called malformed instead of
  // unsupported.
  VORMA_ASSIGN_OR_RETURN(auto version, read_recording_version(text));
  if (version == 0) return sync_fail(SyncErrorKind::Codec);
  if (version >= 2) return sync_fail_unsupported(UnsupportedWhat::Recording, version);
  auto meta = decode_recording_meta(text);
  if (!meta) return meta;
  VORMA_TRY(validate_recording_meta(*meta));
  VORMA_TRY(check_recording_start(meta->started_at_ms, now_ms));
  // On success the reader stands just after the JSON, at the first byte that follows the header.
  return meta;
}

std::string encode_staged_recording(const StagedRecording& staged) {
  ordered_json out;
  out["meta"] = meta_json(staged.meta);
  out["file"] = staged.file;
  // Compact output. Invalid UTF-8 in a text is replaced, where the default handler would throw.
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

SyncResult<StagedRecording> decode_staged_recording(std::string_view json_text) {
  auto parsed = parse_strict(json_text);
  if (!parsed) return sync_fail(SyncErrorKind::Codec);
  const json* meta = nullptr;
  const json* file = nullptr;
  if (parsed->is_object()) {
    meta = member(*parsed, "meta");
    file = member(*parsed, "file");
  } else if (parsed->is_array() && parsed->size() == 2) {
    meta = &(*parsed)[0];
    file = &(*parsed)[1];
  }
  // A value that is neither an object nor a pair has left both pointers null and is refused here
  // with the missing keys.
  if (!meta || !file || !file->is_string()) return sync_fail(SyncErrorKind::Codec);
  // Takes meta as an object or an array and checks types only, not the limits or the start time.
  auto decoded = meta_from(*meta);
  if (!decoded) return sync_fail(SyncErrorKind::Codec);
  return StagedRecording{std::move(*decoded), file->get<std::string>()};
}

std::string staged_file_name(const std::array<std::uint8_t, 16>& message_id) {
  return to_hex(message_id) + ".m4a";
}

} // namespace vorma::sync
