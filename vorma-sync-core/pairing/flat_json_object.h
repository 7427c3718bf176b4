// The members of one JSON object as pairing messages and the mailbox's error
// bodies carry them: every key at the top level with its value, in text
// order, a key given twice kept twice. A reader can then refuse a repeated
// key it knows and still ignore unknown keys however often they stand.
//
//   SyncResult<FlatJsonObject> object = read_flat_json_object(frame_text);
//   SyncResult<std::string> name = object->required_text("name");
//
// Every failure is the error Codec whose cause says what was wrong
// ("repeated key \"name\""); its display text stays "codec error".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/json.h"
#include "vorma-sync-core/error.h"

namespace vorma::sync {

// The error of an unreadable message: Codec, with the reader's own reason.
inline std::unexpected<SyncCoreError> unreadable_message(std::string reason) {
  return sync_fail(SyncErrorKind::Codec, std::move(reason));
}

class FlatJsonObject {
public:
  struct Member {
    std::string key;
    // A string, number, boolean or null as given; an object or array as an
    // empty one of its kind (nothing below the top level is kept).
    Json value;
  };

  explicit FlatJsonObject(std::vector<Member> members) : members_(std::move(members)) {}

  // The value of a key that stands at most once: nullptr when it is absent,
  // "repeated key" when it stands twice or more.
  SyncResult<const Json*> find_once(std::string_view key) const;

  // A string value that must be there.
  SyncResult<std::string> required_text(std::string_view key) const;
  // A string value that may be absent; absent reads as "". Null is no string.
  SyncResult<std::string> optional_text(std::string_view key) const;

private:
  std::vector<Member> members_;
};

// Exactly one JSON value, white space around it allowed, that is an object.
// The parser's own checks hold at every depth (UTF-8, escapes, syntax); it
// does not recurse, so deep nesting is no hazard.
SyncResult<FlatJsonObject> read_flat_json_object(std::string_view text);

} // namespace vorma::sync
