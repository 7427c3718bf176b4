// A line's stored word timings moved onto another clock: every word's start
// and end shifted by the same number of seconds as the line itself.
//
//   auto moved = shift_word_timings(stored_text, -cut);
//   if (!moved && moved.error().kind == WordTimingShiftError::Kind::Unreadable) keep_as_is();
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vorma::app::meetings {

struct WordTimingShiftError {
  enum class Kind {
    Unreadable, // the stored text is not a word-timing list
    Unwritable, // the shifted list could not be written
  };
  Kind kind;
  std::string message;
};

// The `wordTimings` text with `delta` added to every word's start and end, in
// the stored form.
std::expected<std::string, WordTimingShiftError> shift_word_timings(std::string_view stored,
                                                                    double delta);

} // namespace vorma::app::meetings
