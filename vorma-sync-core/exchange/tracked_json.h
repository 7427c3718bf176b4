// The JSON reader of the exchange's peer formats. Their records refuse a
// known key that stands twice in one object, while their maps (origins) let
// the later value count, and values such as a field's `v` may hold anything.
// So the reader builds the whole value, the later value of a repeated key
// kept, and remembers which keys each object repeated; the record readers ask.
//
//   SyncResult<TrackedJson> read = read_tracked_json(payload);
//   if (read->repeats(read->value, "schema")) return unreadable("repeated key");
//
// Every failure is Codec with the reason as its cause. Nesting deeper than
// 128 levels is refused before anything below it is built.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorma-core/json.h"
#include "vorma-core/json_text.h"
#include "vorma-sync-core/error.h"

namespace vorma::sync {

inline constexpr std::size_t kMaxSyncJsonDepth = 128;

struct TrackedJson {
  Json value;
  // The keys that stood more than once, by object (the address of its member
  // map, which stays put while the value moves).
  std::unordered_map<const Json::object_t*, std::vector<std::string>> repeated;

  // Whether `object`, a part of `value`, held `key` more than once.
  bool repeats(const Json& object, std::string_view key) const;
  // Whether it held any key more than once.
  bool repeats_any(const Json& object) const;
};

// Exactly one JSON value, white space around it allowed.
SyncResult<TrackedJson> read_tracked_json(std::string_view text);

// The error of an unreadable exchange payload.
inline std::unexpected<SyncCoreError> unreadable(std::string reason) {
  return sync_fail(SyncErrorKind::Codec, std::move(reason));
}

// What a record reader does with a key it does not know.
enum class UnknownKeys : bool { Skip, Refuse };

// The values of a record given as an object or as the array of its values:
// one per key of `keys` (the record's order), null where a key is absent.
// The first `required` keys must stand; an array holds `required` to all
// values; a known key given twice is refused. `record` names it in reasons.
// The values may be moved out of `node` afterwards.
SyncResult<std::vector<Json*>> record_values(const TrackedJson& doc, Json& node,
                                             std::span<const std::string_view> keys,
                                             std::size_t required, UnknownKeys unknown,
                                             std::string_view record);

// The text of a value that must be a string, moved out; `what` names it in the reason.
SyncResult<std::string> take_string(Json& value, std::string_view what);

// The compact text of a value, bytes that are not UTF-8 replaced by U+FFFD.
std::string compact_json(const Json& value);
// The same text appended to `out`.
void append_compact_json(std::string& out, const Json& value);
// The compact text of a JSON string holding `text`, appended to `out`:
// what compact_json(Json(std::string(text))) gives, without the copy.
using vorma::append_json_string;

} // namespace vorma::sync
