/*
 * Turns the text of metadata.json into a TtsMetadata, or into an error that says what was found,
 * what was expected and where. parse_tts_metadata first builds a JSON tree that remembers
 * positions; MetadataReader then walks it. The C++ type of the target field picks the read
 * overload, and struct targets go through a Record, which calls back into the reader for its
 * fields. A JSON pointer travels down the walk as `at` and is looked up in the document when an
 * error needs a line and column. The first failure ends the walk.
 */
#include "vorma-inference/tts/tts_metadata.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <optional>
#include <utility>

#include "vorma-core/json.h"
#include "vorma-core/strict_json.h"
#include "vorma-inference/tts/pack_files.h"

namespace vorma::inference::tts {
namespace {

// The messages follow the wording of the readers the pack's own tools are
// written with ("invalid type: floating point `24000.0`, expected u32"), so a
// pack author sees the same text whichever side refused the file.

// A float as those readers show it: the shortest text that reads back the
// same, never in exponent form, with at least one decimal.
std::string float_text(double value) {
  // The error code is not looked at because 512 characters hold any finite double in this form:
  // the largest has 309 digits, and 5e-324 takes 326 characters.
  char text[512];
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed).ptr;
  std::string shown(text, end);
  // The fixed form of a whole number has no point: 1e3 comes out as "1000" and is shown as
  // "1000.0", which keeps it apart from an integer in the message.
  if (shown.find('.') == std::string::npos) shown += ".0";
  return shown;
}

std::string quoted(const std::string& text) {
  std::string shown = "\"";
  for (const char c : text) {
    switch (c) {
    case '"': shown += "\\\""; break;
    case '\\': shown += "\\\\"; break;
    case '\n': shown += "\\n"; break;
    case '\r': shown += "\\r"; break;
    case '\t': shown += "\\t"; break;
    default:
      // Without the cast, bytes from 0x80 up would be negative where char is signed, and non-ASCII
      // UTF-8 text would be escaped instead of copied.
      if (static_cast<unsigned char>(c) < 0x20) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(c));
        shown += escape;
      } else {
        shown += c;
      }
    }
  }
  return shown + "\"";
}

// What was found instead of the expected value.
std::string unexpected(const Json& value) {
  switch (value.type()) {
  case Json::value_t::null: return "null";
  case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
  // Non-negative and negative integers are stored as different types and must be read as such:
  // 18446744073709551615 does not fit std::int64_t.
  case Json::value_t::number_unsigned:
    return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
  case Json::value_t::number_integer:
    return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
  case Json::value_t::number_float:
    return "floating point `" + float_text(value.get<double>()) + "`";
  case Json::value_t::string: return "string " + quoted(value.get_ref<const std::string&>());
  case Json::value_t::array: return "sequence";
  default: return "map";
  }
}

// An integer that is not negative ("-0" is zero, as the readers of the
// pack's tools take it).
std::optional<std::uint64_t> whole_number(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // is_number_integer also holds for unsigned values, but those have returned above, so this line
  // sees signed ones: -0 passes, -1 does not. Floats end in nullopt even when whole, such as
  // 24000.0.
  if (value.is_number_integer() && value.get<std::int64_t>() == 0) return 0;
  return std::nullopt;
}

// The overloads of read are the type rules of the format; a field's declared type decides which
// one applies, so changing a type in TtsMetadata changes what the file may hold. `at` must be the
// pointer of `value` itself, since error positions are looked up by it.
class MetadataReader {
public:
  explicit MetadataReader(const LocatedJson& document) : document_(document) {}

  // One value, at its JSON pointer, into the field's type.
  Status read(const Json& value, const std::string& at, std::uint64_t& out) const {
    if (const auto number = whole_number(value)) {
      out = *number;
      return {};
    }
    // An integer that got here is negative, so its kind is right and its value wrong: -32 is an
    // "invalid value", while 32.0 and "32" are an "invalid type".
    return value.is_number_integer() ? invalid_value(value, at, "u64")
                                     : invalid_type(value, at, "u64");
  }

  Status read(const Json& value, const std::string& at, std::uint32_t& out) const {
    // The range is checked before narrowing, as the cast would turn 4294967296 into 0 without a
    // sign of it.
    if (const auto number = whole_number(value);
        number && *number <= std::numeric_limits<std::uint32_t>::max()) {
      out = static_cast<std::uint32_t>(*number);
      return {};
    }
    return value.is_number_integer() ? invalid_value(value, at, "u32")
                                     : invalid_type(value, at, "u32");
  }

  Status read(const Json& value, const std::string& at, double& out) const {
    if (!value.is_number()) return invalid_type(value, at, "f64");
    out = value.get<double>();
    return {};
  }

  // An integer goes straight to single precision; a float through double,
  // as the number was read.
  Status read(const Json& value, const std::string& at, float& out) const {
    if (!value.is_number()) return invalid_type(value, at, "f32");
    // Going through double would round large integers twice: 2^60 + 2^36 + 1 loses its last 1 in
    // double, becomes a tie and ends at 2^60, where the direct cast gives 2^60 + 2^37. Unsigned is
    // tested first because is_number_integer holds for it too.
    out = value.is_number_unsigned()  ? static_cast<float>(value.get<std::uint64_t>())
          : value.is_number_integer() ? static_cast<float>(value.get<std::int64_t>())
                                      : static_cast<float>(value.get<double>());
    return {};
  }

  Status read(const Json& value, const std::string& at, bool& out) const {
    if (!value.is_boolean()) return invalid_type(value, at, "a boolean");
    out = value.get<bool>();
    return {};
  }

  Status read(const Json& value, const std::string& at, std::string& out) const {
    if (!value.is_string()) return invalid_type(value, at, "a string");
    out = value.get<std::string>();
    return {};
  }

  template <class Item>
  Status read(const Json& value, const std::string& at, std::vector<Item>& out) const {
    if (!value.is_array()) return invalid_type(value, at, "a sequence");
    out.clear();
    for (std::size_t i = 0; i < value.size(); ++i) {
      Item item{};
      // The pointer grows by the index, so the second state entry is read at "/mimi_state_spec/1".
      // A bad item returns at once and leaves the earlier ones in `out`.
      VORMA_TRY(read(value[i], at + '/' + std::to_string(i), item));
      out.push_back(std::move(item));
    }
    return {};
  }

  Status read(const Json& value, const std::string& at,
              std::map<std::string, std::uint64_t>& out) const {
    if (!value.is_object()) return invalid_type(value, at, "a map");
    out.clear();
    for (const auto& [name, number] : value.items()) {
      std::uint64_t parsed = 0;
      // A voice name may hold '/' or '~', which have a meaning of their own in a JSON pointer, so
      // it is turned into a token before it joins the path.
      VORMA_TRY(read(number, at + '/' + json_pointer_token(name), parsed));
      out.emplace(name, parsed);
    }
    return {};
  }

  // Defined below Record, whose full definition they need, while Record itself calls the reader.
  Status read(const Json& value, const std::string& at, FramesAfterEos& out) const;
  Status read(const Json& value, const std::string& at, MimiStateEntry& out) const;
  Status read(const Json& value, const std::string& at, TtsMetadata& out) const;

  std::string where(const Json& value, const std::string& at) const {
    // Objects and arrays are blamed where they open, other values where they end.
    return " at " +
           to_string(value.is_structured() ? document_.start_of(at) : document_.end_of(at));
  }

  std::unexpected<Error> invalid_type(const Json& value, const std::string& at,
                                      std::string_view expected) const {
    return fail("invalid type: {}, expected {}{}", unexpected(value), expected, where(value, at));
  }

  std::unexpected<Error> invalid_value(const Json& value, const std::string& at,
                                       std::string_view expected) const {
    return fail("invalid value: {}, expected {}{}", unexpected(value), expected, where(value, at));
  }

  const LocatedJson& document() const { return document_; }

private:
  // Not owned: the document must outlive the reader and the records made from it.
  const LocatedJson& document_;
};

// The fields of one record, from an object by key or from an array by place.
class Record {
public:
  // `required` fields come first; the rest keep their defaults when absent.
  Record(const MetadataReader& reader, const Json& value, std::string at, std::string_view name,
         std::size_t fields, std::size_t required)
      : reader_(reader), value_(value), at_(std::move(at)), name_(name), fields_(fields),
        required_(required) {}

  // Must run before take, which treats whatever is not an object as an array and would index into
  // a number or a string.
  Status check_kind() const {
    if (value_.is_object() || value_.is_array()) return {};
    return reader_.invalid_type(value_, at_, name_);
  }

  // Keys may come in any order in an object, but the order of the take calls decides which of
  // several missing fields is reported. An array is read purely by `index`.
  template <class Field> Status take(std::size_t index, std::string_view key, Field& out) const {
    if (value_.is_object()) {
      const auto found = value_.find(key);
      if (found == value_.end()) {
        // The target is left as it was, so the struct's initializer is the default. A key that is
        // present with null is not absent: it goes to read and is refused.
        if (index >= required_) return {};
        return fail("missing field `{}` at {}", key, to_string(reader_.document().end_of(at_)));
      }
      return reader_.read(*found, at_ + '/' + std::string(key), out);
    }
    // An array may stop early once the required fields are there: with 14 required, 14 values
    // pass, and 13 fail at index 13.
    if (index >= value_.size()) {
      if (index >= required_) return {};
      return fail("invalid length {}, expected {} with {} elements at {}", value_.size(), name_,
                  fields_, to_string(reader_.document().end_of(at_)));
    }
    return reader_.read(value_[index], at_ + '/' + std::to_string(index), out);
  }

  // An array with values past the record's fields.
  Status finish() const {
    // Objects pass whatever their size, so unknown keys are ignored. In an array the first surplus
    // value is blamed: with four fields and [5, 3, 1, 2, 9] that is index 4, the 9.
    if (!value_.is_array() || value_.size() <= fields_) return {};
    const std::string extra = at_ + '/' + std::to_string(fields_);
    return fail("trailing characters at {}", to_string(reader_.document().start_of(extra)));
  }

private:
  const MetadataReader& reader_;
  const Json& value_;
  const std::string at_;
  const std::string_view name_;
  const std::size_t fields_;
  const std::size_t required_;
};

// The indices fix the array form: [5, 3, 1, 2] is threshold 5, short 3, long 1, extra 2.
// Reordering them would change the meaning of such files without an error.
Status MetadataReader::read(const Json& value, const std::string& at, FramesAfterEos& out) const {
  const Record record(*this, value, at, "struct FramesAfterEos", 4, 4);
  VORMA_TRY(record.check_kind());
  VORMA_TRY(record.take(0, "short_text_word_threshold", out.short_text_word_threshold));
  VORMA_TRY(record.take(1, "short", out.short_frames));
  VORMA_TRY(record.take(2, "long", out.long_frames));
  VORMA_TRY(record.take(3, "extra", out.extra));
  return record.finish();
}

Status MetadataReader::read(const Json& value, const std::string& at, MimiStateEntry& out) const {
  const Record record(*this, value, at, "struct MimiStateEntry", 3, 3);
  VORMA_TRY(record.check_kind());
  VORMA_TRY(record.take(0, "name", out.name));
  VORMA_TRY(record.take(1, "shape", out.shape));
  VORMA_TRY(record.take(2, "dtype", out.dtype));
  return record.finish();
}

Status MetadataReader::read(const Json& value, const std::string& at, TtsMetadata& out) const {
  // Of the 17 fields the first 14 are required, so indices 14 to 16 may be absent. Since required
  // fields must come first, a new optional one goes at the end and raises only the first count.
  const Record record(*this, value, at, "struct TtsMetadata", 17, 14);
  VORMA_TRY(record.check_kind());
  VORMA_TRY(record.take(0, "sample_rate", out.sample_rate));
  VORMA_TRY(record.take(1, "samples_per_frame", out.samples_per_frame));
  VORMA_TRY(record.take(2, "frame_rate", out.frame_rate));
  VORMA_TRY(record.take(3, "latent_dim", out.latent_dim));
  VORMA_TRY(record.take(4, "transformer_dim", out.transformer_dim));
  VORMA_TRY(record.take(5, "vocab_size", out.vocab_size));
  VORMA_TRY(record.take(6, "flowlm_layers", out.flowlm_layers));
  VORMA_TRY(record.take(7, "flowlm_cache_len", out.flowlm_cache_len));
  VORMA_TRY(record.take(8, "default_temperature", out.default_temperature));
  VORMA_TRY(record.take(9, "lsd_decode_steps_default", out.lsd_decode_steps_default));
  VORMA_TRY(record.take(10, "eos_threshold", out.eos_threshold));
  VORMA_TRY(record.take(11, "max_tokens_per_chunk", out.max_tokens_per_chunk));
  VORMA_TRY(record.take(12, "frames_after_eos", out.frames_after_eos));
  VORMA_TRY(record.take(13, "mimi_state_spec", out.mimi_state_spec));
  VORMA_TRY(
      record.take(14, "pad_with_spaces_for_short_inputs", out.pad_with_spaces_for_short_inputs));
  VORMA_TRY(record.take(15, "remove_semicolons", out.remove_semicolons));
  VORMA_TRY(record.take(16, "voices", out.voices));
  return record.finish();
}

} // namespace

InferenceResult<TtsMetadata> parse_tts_metadata(std::string_view text) {
  auto document = vorma::parse_strict_json_located(text);
  if (!document) {
    const StrictJsonError& error = document.error();
    // A repeated key gets its message here, in the wording of the other field errors; the
    // remaining parse errors bring their own text.
    return std::unexpected(InferenceError::model_load(
        error.kind == StrictJsonError::Kind::RepeatedKey
            ? "duplicate field `" + error.key + "` at " + to_string(error.position)
            : error.message));
  }
  TtsMetadata metadata;
  // The empty pointer stands for the whole document. On failure the half-filled metadata is
  // dropped with this function.
  if (auto read = MetadataReader(*document).read(document->value, "", metadata); !read)
    return std::unexpected(InferenceError::model_load(std::move(read.error().message)));
  return metadata;
}

InferenceResult<TtsMetadata> read_tts_metadata(const std::filesystem::path& path) {
  VORMA_ASSIGN_OR_RETURN(auto text, read_pack_file(path));
  auto metadata = parse_tts_metadata(text);
  // Only parse errors need the path added here; a failed read has already returned with its own
  // message.
  if (!metadata) return std::unexpected(file_error(path, metadata.error()));
  return metadata;
}

} // namespace vorma::inference::tts
