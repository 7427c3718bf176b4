// The rules that choose between the two transcripts of a finished utterance:
// the streaming preview shown live and the batch recogniser's text. They guard
// against the multilingual ("v3") batch model's known failures: scripts it does
// not cover, long French or Spanish segments drifting into English, and far too
// few words. Pure functions of their arguments.
//
//   if (keep_streaming_gate(is_v3, language, preview, samples))
//     log::info(target, "keeping preview: {}", streaming_gate_reason(language));
//   if (batch_implausibly_sparse(batch_text, preview, seconds)) text = preview;
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vorma-inference/asr_variant.h"

namespace vorma::engine {

// Whether a code point is Unicode White_Space.
bool is_unicode_whitespace(char32_t c);

// The text without leading and trailing Unicode whitespace.
std::string_view trimmed(std::string_view text);

// Number of Unicode scalar values (an invalid UTF-8 byte counts as one).
std::uint64_t char_count(std::string_view text);

// Number of maximal runs of non-whitespace characters.
std::uint64_t word_count(std::string_view text);

// The part of a language tag before the first "_" or "-", fully lowercased.
std::string primary_subtag(std::string_view tag);

// True when the tag's primary subtag is one of the 25 languages of the v3 model.
bool is_v3_language(std::string_view tag);

// True when the tag's primary subtag is exactly "fr" or "es".
bool drifts_to_english(std::string_view tag);

// The multilingual ("v3") batch model: a TDT model whose blank id is above 4096.
bool is_v3_batch_model(const inference::BatchHandles& batch);

// True when the batch pass must be skipped and the preview kept: only for the v3
// model, when the preview is mostly in scripts v3 does not cover, the detected
// language is outside v3's list, or the segment is longer than 15 s
// (240000 samples) in a language that drifts to English.
bool keep_streaming_gate(bool is_v3, std::optional<std::string_view> language,
                         std::string_view preview, std::uint64_t samples);

// Why the gate fired; call only after keep_streaming_gate returned true.
std::string streaming_gate_reason(std::optional<std::string_view> language);

// True when `other` should replace the batch text: at least 3 s of audio, fewer
// than 0.8 batch words per second, `other` with at least 3 more and at least
// twice as many words, and `other` itself not above 5 words per second.
bool batch_implausibly_sparse(std::string_view batch, std::string_view other, float seconds);

} // namespace vorma::engine
