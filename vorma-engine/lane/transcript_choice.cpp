/*
 * Weighs a streaming preview against a batch transcript by script, language tag, length and word
 * count. Trimming, counting and script classification all walk the text through one UTF-8 decoder,
 * and language checks compare a lowercased primary subtag. keep_streaming_gate looks at the
 * preview alone, so it can be asked before any batch text exists, and streaming_gate_reason then
 * words its answer for the log. batch_implausibly_sparse needs both texts and compares their word
 * rates.
 */
#include "vorma-engine/lane/transcript_choice.h"

#include <algorithm>
#include <array>

#include <fmt/core.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace vorma::engine {
namespace {

// Entries must be lowercase, since primary_subtag lowercases the tag before the lookup. The size
// must match the number of entries: a spare slot would be an empty string, and an empty tag would
// then count as covered.
constexpr std::array<std::string_view, 25> kV3Languages = {
    "bg", "cs", "da", "de", "el", "en", "es", "et", "fi", "fr", "hr", "hu", "it",
    "lt", "lv", "mt", "nl", "pl", "pt", "ro", "ru", "sk", "sl", "sv", "uk"};

// Calls f(code point, byte offset, byte length) for each scalar value; an
// invalid byte comes through as U+FFFD of length 1.
template <class F> void for_each_code_point(std::string_view text, F&& f) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    // Advances i past the sequence and leaves c negative if it is malformed. Its indices are
    // 32-bit, so a text must stay below 2 GiB.
    U8_NEXT(s, i, length, c);
    if (c < 0) c = 0xFFFD;
    f(static_cast<char32_t>(c), static_cast<std::size_t>(start),
      static_cast<std::size_t>(i - start));
  }
}

enum class LetterClass { None, V3Script, Foreign };

LetterClass classify(char32_t c) {
  bool letter = false;
  if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'))
    letter = true;
  else if (c < 0xAA)
    letter = false;
  else
    letter = u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
  if (!letter) return LetterClass::None;
  // The ranges cover Latin, Greek and Cyrillic blocks. They also contain signs such as U+00D7,
  // which the return above has already sorted out as no letter.
  const bool v3 = (c >= 0x0041 && c <= 0x024F) || (c >= 0x0370 && c <= 0x03FF) ||
                  (c >= 0x0400 && c <= 0x04FF) || (c >= 0x0500 && c <= 0x052F) ||
                  (c >= 0x1E00 && c <= 0x1EFF) || (c >= 0x1F00 && c <= 0x1FFF);
  return v3 ? LetterClass::V3Script : LetterClass::Foreign;
}

} // namespace

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trimmed(std::string_view text) {
  // These start values describe a blank text: if no visible character is met, first stays past
  // last and the result is empty. For " ab ", first becomes 1 and last 3, giving two bytes from
  // offset 1. The view points into the caller's text.
  std::size_t first = text.size();
  std::size_t last = 0;
  for_each_code_point(text, [&](char32_t c, std::size_t at, std::size_t len) {
    if (is_unicode_whitespace(c)) return;
    first = std::min(first, at);
    last = at + len;
  });
  if (first >= last) return text.substr(0, 0);
  return text.substr(first, last - first);
}

std::uint64_t char_count(std::string_view text) {
  std::uint64_t n = 0;
  for_each_code_point(text, [&](char32_t, std::size_t, std::size_t) { ++n; });
  return n;
}

std::uint64_t word_count(std::string_view text) {
  std::uint64_t words = 0;
  bool in_word = false;
  for_each_code_point(text, [&](char32_t c, std::size_t, std::size_t) {
    const bool space = is_unicode_whitespace(c);
    if (!space && !in_word) ++words;
    in_word = !space;
  });
  return words;
}

std::string primary_subtag(std::string_view tag) {
  // With no separator this is npos and substr keeps the whole tag; a leading separator, as in
  // "-en", leaves an empty subtag.
  const auto cut = tag.find_first_of("_-");
  const auto primary = tag.substr(0, cut);
  auto text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(primary.data(), static_cast<std::int32_t>(primary.size())));
  // The root locale keeps the result independent of the system's language; Turkish rules, for one,
  // would lower "I" to a dotless i.
  text.toLower(icu::Locale::getRoot());
  std::string lowered;
  text.toUTF8String(lowered);
  return lowered;
}

bool is_v3_language(std::string_view tag) {
  const auto primary = primary_subtag(tag);
  return std::find(kV3Languages.begin(), kV3Languages.end(), primary) != kV3Languages.end();
}

bool drifts_to_english(std::string_view tag) {
  const auto primary = primary_subtag(tag);
  return primary == "fr" || primary == "es";
}

bool is_v3_batch_model(const inference::BatchHandles& batch) {
  const auto* tdt = batch.tdt();
  return tdt != nullptr && tdt->config.blank_id > 4096;
}

bool keep_streaming_gate(bool is_v3, std::optional<std::string_view> language,
                         std::string_view preview, std::uint64_t samples) {
  if (!is_v3) return false;
  const bool has_text = !trimmed(preview).empty();
  if (has_text) {
    std::uint64_t v3 = 0;
    std::uint64_t foreign = 0;
    for_each_code_point(preview, [&](char32_t c, std::size_t, std::size_t) {
      switch (classify(c)) {
      case LetterClass::V3Script: ++v3; break;
      case LetterClass::Foreign: ++foreign; break;
      case LetterClass::None: break;
      }
    });
    // Foreign letters need a strict majority: "ab日本" has two of each and passes on. Digits and
    // punctuation count for neither side.
    if (v3 + foreign > 0 && foreign > v3) return true;
    // Sits inside the has_text branch because a blank preview offers nothing to keep, whatever the
    // language.
    if (language && !is_v3_language(*language)) return true;
  }
  if (language && samples > 240000 && has_text) return drifts_to_english(*language);
  return false;
}

std::string streaming_gate_reason(std::optional<std::string_view> language) {
  if (!language) return "non-v3 script in preview (detected language: none)";
  if (!is_v3_language(*language))
    return fmt::format("detected language {} outside Parakeet v3 range", *language);
  // A covered language that does not drift can only have been gated by its script, so the reason
  // follows without seeing the preview.
  if (!drifts_to_english(*language))
    return fmt::format("non-v3 script in preview (detected language: {})", *language);
  return fmt::format("long {} segment v3 drifts to English", *language);
}

bool batch_implausibly_sparse(std::string_view batch, std::string_view other, float seconds) {
  if (seconds < 3.0f) return false;
  const std::uint64_t b = word_count(batch);
  const std::uint64_t o = word_count(other);
  const float bf = static_cast<float>(b);
  const float of = static_cast<float>(o);
  // For 10 s, 3 batch words and 6 others: 6 >= 3 + 3, 8 > 3, 6 >= 2 * 3 and 50 >= 6, so the batch
  // text is too sparse. The margin of 3 matters for very short batches, where doubling alone asks
  // little or, at 0 words, nothing.
  return o >= b + 3 && 0.8f * seconds > bf && o >= 2 * b && 5.0f * seconds >= of;
}

} // namespace vorma::engine
