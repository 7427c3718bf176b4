// The longest names and texts a command accepts, one named field each, and
// the check that refuses a longer (or, for a required field, a blank) value,
// or one holding a NUL character, with a sentence naming the field. The
// limits sit far above any real use: they keep a runaway paste or a faulty
// caller from storing megabytes, and apply to new writes only (longer stored
// rows, and rows a peer sends, are read and applied as they are).
//
//   VORMA_TRY(text::check_text(text::kTagName, name));
//   // "Tag name can have at most 500 characters."
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma::app::text {

// Characters are Unicode scalar values.
inline constexpr std::size_t kMaxNameLength = 500;
inline constexpr std::size_t kMaxEmailLength = 320;
inline constexpr std::size_t kMaxActionPointLength = 5'000;
// As high as notes: a line edited to hold a long passage is split up after.
inline constexpr std::size_t kMaxLineTextLength = 500'000;
inline constexpr std::size_t kMaxNotesLength = 500'000;

struct TextField {
  std::string_view name; // starts the sentence: "Tag name"
  std::size_t max_length;
  // When set, a blank value is refused with this sentence.
  std::string_view blank_error = {};
};

inline constexpr TextField kMeetingTitle{"Meeting title", kMaxNameLength};
inline constexpr TextField kMeetingNotes{"Meeting notes", kMaxNotesLength};
inline constexpr TextField kNoteText{"Note", kMaxNotesLength};
inline constexpr TextField kSpeakerLabel{"Speaker label", kMaxNameLength,
                                         "Speaker label must not be empty"};
inline constexpr TextField kSpeakerNotes{"Speaker notes", kMaxNotesLength};
inline constexpr TextField kTagName{"Tag name", kMaxNameLength, "Tag name cannot be empty"};
inline constexpr TextField kGroupName{"Group name", kMaxNameLength, "Group name cannot be empty"};
inline constexpr TextField kActionPoint{"Action point", kMaxActionPointLength,
                                        "Action point cannot be empty"};
inline constexpr TextField kEmailAddress{"Email address", kMaxEmailLength, "Email is empty"};
inline constexpr TextField kLineText{"Line text", kMaxLineTextLength};

// Whether `value` has nothing to show: only white space and characters that
// draw nothing (zero-width spaces, joiners, byte-order marks and the like).
bool is_blank(std::string_view value);

// Refuses a value that holds U+0000: "<Field> holds a NUL character." (other
// control characters, tabs and line breaks among them, are kept as given); a
// value longer than the field's limit: "<Field> can have at most <N>
// characters."; where the field says so, also a blank one with its sentence.
Status check_text(const TextField& field, std::string_view value);
inline Status check_text(const TextField& field, const std::string& value) {
  return check_text(field, std::string_view(value));
}
// An absent value passes.
Status check_text(const TextField& field, const std::optional<std::string>& value);

// An e-mail address: the checks of `kEmailAddress` and one "@" with text on
// both sides: "Email address needs text on both sides of one "@": <value>".
Status check_email(std::string_view value);

} // namespace vorma::app::text
