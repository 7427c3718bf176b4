#include "app/agent_window/voice/voices.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <array>
#include <set>
#include <system_error>
#include <utility>

#include "app/text/unicode.h"
#include "vorma-core/file_bytes.h"
#include "vorma-core/json.h"
#include "vorma-core/json_cursor.h"
#include "vorma-core/log.h"

namespace vorma::app::agent_window {
namespace {

constexpr std::string_view kTarget = "agent_window::voice::voices";

// Reads the `voices` member of metadata.json without building the document:
// the object form, or an array whose first element is the voices object.
// Other members (and further elements) are skipped; a missing or repeated
// `voices`, or one that is not an object, is an error. A voice named twice
// counts once.
class VoicesReader final : public nlohmann::json_sax<Json> {
public:
  VoicesReader(std::string_view text, const JsonReadCursor& cursor)
      : text_(text), cursor_(cursor) {}

  Result<std::set<std::string>> result() {
    if (!error_.empty()) return fail(std::move(error_));
    if (voices_found_ == 0) return fail("missing field `voices`");
    return std::move(names_);
  }

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool string(string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }

  bool start_object(std::size_t) override {
    if (depth_ == 0) {
      root_ = Root::Object;
    } else if (at_voices_value()) {
      if (voices_found_++ > 0) return refuse("duplicate field `voices`");
      voices_depth_ = depth_ + 1;
    }
    ++depth_;
    return true;
  }
  bool key(string_t& key) override {
    if (depth_ == voices_depth_) {
      names_.insert(key);
    } else if (depth_ == 1 && root_ == Root::Object) {
      next_is_voices_ = key == "voices";
    }
    return true;
  }
  bool end_object() override {
    if (depth_ == voices_depth_) voices_depth_ = 0;
    --depth_;
    value_done();
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) {
      root_ = Root::Array;
    } else if (at_voices_value()) {
      return refuse("invalid type: sequence, expected a map for `voices`");
    }
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    value_done();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error_ = e.what();
    return false;
  }

private:
  enum class Root { None, Object, Array };

  // Whether the value starting now is the voices member (or element).
  bool at_voices_value() const {
    if (depth_ != 1) return false;
    return root_ == Root::Object ? next_is_voices_ : first_element_;
  }
  bool scalar() {
    if (depth_ == 0) return refuse("invalid type: expected the metadata object");
    if (at_voices_value()) return refuse("invalid type: expected a map for `voices`");
    value_done();
    return true;
  }
  // A value of the root has ended.
  void value_done() {
    if (depth_ != 1) return;
    next_is_voices_ = false;
    first_element_ = false;
  }
  bool refuse(std::string_view what) {
    error_ = fmt::format("{} at {}", what, to_string(json_position_at(text_, cursor_.consumed)));
    return false;
  }

  std::string_view text_;
  const JsonReadCursor& cursor_;
  Root root_ = Root::None;
  std::size_t depth_ = 0;
  std::size_t voices_depth_ = 0; // the depth of the voices object's members, while inside it
  std::size_t voices_found_ = 0;
  bool next_is_voices_ = false;
  bool first_element_ = true;
  std::set<std::string> names_; // byte order
  std::string error_;
};

Result<std::set<std::string>> read_voice_names(std::string_view text) {
  JsonReadCursor cursor;
  VoicesReader reader(text, cursor);
  // Strict: anything but white space after the document is an error too.
  Json::sax_parse(CountingJsonInput(text, cursor, false), CountingJsonInput(text, cursor, true),
                  &reader);
  return reader.result();
}

// The first character in its full upper-case form ("ß" gives "SS"), the rest
// of the piece as it stands.
std::string capitalised(std::string_view piece) {
  if (piece.empty()) return {};
  std::size_t after_first = 0;
  const std::int32_t first = text::next_scalar(piece, after_first);
  if (first < 0) return std::string(piece);
  std::array<UChar, 2> source{};
  std::int32_t source_length = 0;
  UBool unpaired = false;
  U16_APPEND(source.data(), source_length, 2, first, unpaired);
  std::array<UChar, 8> upper{};
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t upper_length =
      u_strToUpper(upper.data(), static_cast<std::int32_t>(upper.size()), source.data(),
                   source_length, "", &status);
  std::array<char, 32> bytes{};
  std::int32_t byte_length = 0;
  u_strToUTF8(bytes.data(), static_cast<std::int32_t>(bytes.size()), &byte_length, upper.data(),
              upper_length, &status);
  if (U_FAILURE(status) || unpaired) return std::string(piece);
  return std::string(bytes.data(), static_cast<std::size_t>(byte_length)) +
         std::string(piece.substr(after_first));
}

// "b_c" reads "B C"; empty pieces stay, so "a__b" reads "A  B".
std::string voice_label(std::string_view name) {
  std::string label;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = name.find('_', start);
    label += capitalised(name.substr(start, end - start));
    if (end == std::string_view::npos) return label;
    label += ' ';
    start = end + 1;
  }
}

} // namespace

Result<std::vector<VoiceChoice>>
list_voice_pack(const std::optional<std::filesystem::path>& pack_dir,
                const std::optional<std::string>& wanted) {
  if (!pack_dir) return std::vector<VoiceChoice>{};
  const std::filesystem::path path = *pack_dir / "metadata.json";
  auto bytes = read_file_bytes(path);
  if (!bytes) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) && !ec) return std::vector<VoiceChoice>{};
    log::warn(kTarget, "agent voice: read {}: {}", path.string(), bytes.error().message);
    return fail(std::string(kVoicePackUnreadable));
  }
  auto names = read_voice_names(*bytes);
  if (!names) {
    log::warn(kTarget, "agent voice: parse {}: {}", path.string(), names.error().message);
    return fail(std::string(kVoicePackUnreadable));
  }

  const std::string_view choice = wanted ? std::string_view(*wanted) : kDefaultVoice;
  const bool has_choice = names->contains(std::string(choice));
  std::vector<VoiceChoice> voices;
  for (const std::string& name : *names)
    voices.push_back({name, voice_label(name), has_choice ? name == choice : voices.empty()});
  return voices;
}

Status voice_in_pack(const std::vector<VoiceChoice>& voices, std::string_view name) {
  for (const VoiceChoice& voice : voices)
    if (voice.name == name) return {};
  return fail(std::string(kVoiceNotInPack));
}

} // namespace vorma::app::agent_window
