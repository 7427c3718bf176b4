/*
 * Turns a stored payload into the few fields an import needs, or into one fixed error text
 * whatever was wrong. The payload is parsed strictly, with limits on depth and size, and members()
 * then maps the object form and the array form onto the same fixed slots. read_meta() checks types
 * and allowed values on those slots, so it need not know which form arrived.
 */
#include "app/sync/engine/applier/staged_recording.h"

#include <array>
#include <optional>

#include "vorma-core/json.h"
#include "vorma-core/strict_json.h"

namespace vorma::app::sync {

namespace {

constexpr std::string_view kUnreadable = "sync: unreadable staged recording";
// Far more than a description of a recording needs.
constexpr std::size_t kMaxPayloadBytes = 64 * 1024;


// The members named by `names` from an object (unknown ones skipped) or from
// an array of at least `required` and at most `names.size()` values.
template <std::size_t N>
std::optional<std::array<const Json*, N>> members(const Json& value,
                                                  const std::array<std::string_view, N>& names,
                                                  std::size_t required) {
  // Slot i belongs to names[i] and stays null when that member is absent. The pointers lead into
  // `value`, which must outlive the result.
  std::array<const Json*, N> found{};
  if (value.is_object()) {
    for (std::size_t i = 0; i < N; ++i) {
      auto it = value.find(std::string(names[i]));
      if (it != value.end()) found[i] = &*it;
    }
  } else if (value.is_array()) {
    // With eight names and six required, arrays of six to eight values pass; five or nine are
    // refused.
    if (value.size() < required || value.size() > N) return std::nullopt;
    for (std::size_t i = 0; i < value.size(); ++i) found[i] = &value[i];
  } else {
    return std::nullopt;
  }
  // The required names must come first in the list, as only the leading slots are checked for
  // null.
  for (std::size_t i = 0; i < required; ++i)
    if (!found[i]) return std::nullopt;
  return found;
}

std::optional<std::uint64_t> u64(const Json* value) {
  // A negative number, a fraction or a number in quotes is refused, not converted.
  if (!value || !value->is_number_unsigned()) return std::nullopt;
  return value->get<std::uint64_t>();
}

std::optional<std::string> text(const Json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

bool optional_text_in(const Json* value, std::initializer_list<std::string_view> allowed) {
  if (!value || value->is_null()) return true;
  if (!value->is_string()) return false;
  // An empty list allows any string, which is how device_model is checked.
  if (allowed.size() == 0) return true;
  const auto& got = value->get_ref<const std::string&>();
  for (auto one : allowed)
    if (got == one) return true;
  return false;
}

std::optional<StagedRecordingMeta> read_meta(const Json& value) {
  constexpr std::array<std::string_view, 8> names = {
      "v", "meeting_id", "started_at_ms", "duration_ms", "filename", "source", "platform",
      "device_model"};
  // The first six are required; platform and device_model may stay null.
  auto fields = members(value, names, 6);
  if (!fields) return std::nullopt;
  const auto& f = *fields;
  auto version = u64(f[0]);
  auto meeting_id = text(f[1]);
  auto started = u64(f[2]);
  auto duration = u64(f[3]);
  auto filename = text(f[4]);
  auto source = text(f[5]);
  // The version has to fit in a byte: 255 passes and 256 is refused. It is checked but not
  // returned.
  if (!version || *version > 255 || !meeting_id || !started || !duration || !filename || !source)
    return std::nullopt;
  if (*source != "phone" && *source != "watch") return std::nullopt;
  // These two are checked for form and then dropped, so a wrong type here still refuses the
  // recording.
  if (!optional_text_in(f[6], {"ios", "android"}) || !optional_text_in(f[7], {}))
    return std::nullopt;
  return StagedRecordingMeta{.meeting_id = std::move(*meeting_id),
                             .started_at_ms = *started,
                             .duration_ms = *duration,
                             .filename = std::move(*filename),
                             .source = std::move(*source)};
}

} // namespace

std::expected<StagedRecordingMeta, std::string> read_staged_recording(std::string_view payload) {
  auto parsed = parse_strict_json(payload, {.max_depth = 16, .max_bytes = kMaxPayloadBytes});
  if (!parsed) return std::unexpected(std::string(kUnreadable));
  constexpr std::array<std::string_view, 2> names = {"meta", "file"};
  auto fields = members(*parsed, names, 2);
  // Both slots are non-null once members() succeeds with two required, so they can be
  // dereferenced. The file name must be a string, though it isn't returned.
  if (!fields || !(*fields)[1]->is_string()) return std::unexpected(std::string(kUnreadable));
  // The slots point into `parsed`, which lives to the end of this function; read_meta() copies the
  // strings out.
  auto meta = read_meta(*(*fields)[0]);
  if (!meta) return std::unexpected(std::string(kUnreadable));
  return std::move(*meta);
}

} // namespace vorma::app::sync
