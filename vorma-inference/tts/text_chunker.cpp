/*
 * Turns text into pieces for speech at two levels. The streaming chunker buffers what is pushed
 * and gives out a sentence once its end mark has at least two words before it and whitespace after
 * it; it looks at characters and needs no tokenizer. stream_text cleans one text and picks how
 * many frames to keep after it. plan_chunks works on token ids: it encodes the text, cuts after
 * runs of sentence marks, re-cuts long sentences at commas, decodes each span back to text and
 * merges neighbours up to the token limit.
 */
#include "vorma-inference/tts/text_chunker.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <utility>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "vorma-core/utf8.h"
#include "vorma-inference/vocab/unicode_text.h"

namespace vorma::inference::tts {
namespace {

namespace unicode = vocab::unicode;

constexpr std::string_view kWordMarker = "\u2581";
// Encoded as one text by mark_ids, so only the ids this exact string produces count as sentence
// ends in plan_chunks; the streaming side compares characters in is_sentence_end instead.
constexpr std::string_view kSentenceEnds = ".!...?";
constexpr std::string_view kCommas = ",;:";

// The scalar value that starts at byte `at`, moving `at` past it. A byte that
// starts no well-formed sequence reads as U+FFFD and is passed over alone, so a
// character split between two pushes stays as it is until it is complete.
char32_t next_scalar(std::string_view text, std::size_t& at) {
  const std::size_t length = utf8_sequence_length(text, at);
  if (length == 0) {
    ++at;
    return 0xFFFD;
  }
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[at + k]); };
  // The lead byte gives its low bits and each following byte adds six: C3 A9 gives 0x03, then
  // (0x03 << 6) | 0x29 = 0xE9.
  char32_t c = length == 1   ? byte(0)
               : length == 2 ? byte(0) & 0x1F
               : length == 3 ? byte(0) & 0x0F
                             : byte(0) & 0x07;
  for (std::size_t k = 1; k < length; ++k)
    c = (c << 6) | (byte(k) & 0x3F);
  at += length;
  return c;
}

bool is_sentence_end(char32_t c) { return c == '.' || c == '!' || c == '?'; }

// The result is a view into `text` and lives only as long as the caller's buffer; blank text gives
// an empty view.
std::string_view trim(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next = start;
    if (!unicode::is_white_space(next_scalar(text, next))) break;
    start = next;
  }
  std::size_t end = start;
  for (std::size_t at = start; at < text.size();) {
    // `end` moves only past characters that are not whitespace, so inner whitespace stays and
    // trailing whitespace is left out.
    if (!unicode::is_white_space(next_scalar(text, at))) end = at;
  }
  return text.substr(start, end - start);
}

std::size_t word_count(std::string_view text) {
  std::size_t words = 0;
  bool in_word = false;
  for (std::size_t at = 0; at < text.size();) {
    const bool space = unicode::is_white_space(next_scalar(text, at));
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

// The byte just after the first sentence end at which the pending text may be
// cut, or nothing.
std::optional<std::size_t> find_cut(std::string_view pending) {
  // Words count from the last cut, because the text before it has been erased: once "Hi there." is
  // gone, " Ok. Go now. X" has one word at "Ok." and is cut only after "Go now.".
  std::size_t words = 0;
  bool in_word = false;
  for (std::size_t at = 0; at < pending.size();) {
    const char32_t c = next_scalar(pending, at);
    const bool space = unicode::is_white_space(c);
    if (!space && !in_word) ++words;
    in_word = !space;
    if (!is_sentence_end(c)) continue;
    if (at == pending.size()) return std::nullopt; // what follows is not known yet
    std::size_t next = at;
    // Peeks through a copy of the position, so the loop still reads that character itself. Asking
    // for whitespace keeps "3.50" whole and carries a run of dots to its last one; asking for two
    // words keeps "Mr." with the name after it.
    if (words >= 2 && unicode::is_white_space(next_scalar(pending, next))) return at;
  }
  return std::nullopt;
}

class SentenceChunker final : public TextChunker {
public:
  std::vector<std::string> push(std::string_view text) override {
    pending_.append(text);
    std::vector<std::string> sentences;
    while (!pending_.empty()) {
      const auto cut = find_cut(pending_);
      if (!cut) break;
      const std::string_view sentence = trim(std::string_view(pending_).substr(0, *cut));
      // The text is copied here, before the erase below changes the bytes that `sentence` points
      // at.
      if (!sentence.empty()) sentences.emplace_back(sentence);
      // The whitespace after the mark stays pending; a later trim removes it.
      pending_.erase(0, *cut);
    }
    return sentences;
  }

  std::optional<std::string> finish() override {
    // Moved into a local because `rest` is a view and still needs its bytes after pending_ has
    // been emptied.
    const std::string taken = std::exchange(pending_, {});
    const std::string_view rest = trim(taken);
    if (rest.empty()) return std::nullopt;
    return std::string(rest);
  }

private:
  // Text received but not yet given out. Each push scans it from the start, so a character that
  // arrived in halves and first read as U+FFFD is decoded afresh once it is complete.
  std::string pending_;
};

// Two spaces become one, pairs taken from the left without overlap.
std::string halve_double_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    // Skips the second space of a pair, so three spaces become two (a pair and a single) and four
    // also become two.
    if (text[i] == ' ' && i + 1 < text.size() && text[i + 1] == ' ') ++i;
  }
  return out;
}

// The first character in capitals unless it is an uppercase letter already;
// the full mapping, so one character may become several.
std::string capitalise_first(std::string_view text) {
  std::size_t end = 0;
  const char32_t first = next_scalar(text, end);
  // A titlecase letter such as U+01C5 is not uppercase, so it goes on to the mapping and becomes
  // U+01C4. A malformed first byte is left alone; the mapping would write U+FFFD in its place.
  if (u_hasBinaryProperty(static_cast<UChar32>(first), UCHAR_UPPERCASE) ||
      utf8_sequence_length(text, 0) == 0)
    return std::string(text);
  icu::UnicodeString upper(static_cast<UChar32>(first));
  // The root locale keeps the result independent of the machine's language; Turkish rules would
  // give "i" a dotted capital.
  upper.toUpper(icu::Locale::getRoot());
  std::string out;
  upper.toUTF8String(out);
  out.append(text.substr(end));
  return out;
}

char32_t last_scalar(std::string_view text) {
  char32_t last = 0;
  for (std::size_t at = 0; at < text.size();)
    last = next_scalar(text, at);
  return last;
}

using Ids = std::vector<std::uint32_t>;

// The ids of a short text of marks, without the word marker's id in front.
Ids mark_ids(const SentencePieceModel& tokenizer, std::string_view marks) {
  Ids ids = sentencepiece_encode(tokenizer, marks);
  // If the marker's id stayed in the list, plan_chunks would take it for a mark and cut after it.
  if (!ids.empty()) ids.erase(ids.begin());
  return ids;
}

// Where the pieces start: 0, the first id after each run of marks, and the end.
std::vector<std::size_t> boundaries(const Ids& ids, const Ids& marks) {
  std::vector<std::size_t> out{0};
  bool after_mark = false;
  for (std::size_t k = 0; k < ids.size(); ++k) {
    const bool mark = std::find(marks.begin(), marks.end(), ids[k]) != marks.end();
    if (!mark && after_mark) out.push_back(k);
    after_mark = mark;
  }
  // Added once even when the ids finish in marks, so a trailing run makes no empty piece: "a b. c
  // d..." as eight ids gives {0, 3, 8}. No ids at all give {0, 0}, one piece of zero tokens.
  out.push_back(ids.size());
  return out;
}

struct Piece {
  std::uint64_t tokens = 0;
  std::string text;
};

// Ids past the table, and pieces that are neither Byte nor Normal, add no text, yet they still
// count in Piece::tokens.
std::string decode_span(const SentencePieceModel& tokenizer, std::span<const std::uint32_t> ids) {
  std::string bytes;
  for (std::uint32_t id : ids) {
    if (id >= tokenizer.pieces.size()) continue;
    const TokenPiece& piece = tokenizer.pieces[id];
    if (piece.kind == PieceKind::Byte) {
      if (auto value = parse_byte_piece(piece.text)) bytes.push_back(static_cast<char>(*value));
    } else if (piece.kind == PieceKind::Normal) {
      std::string_view text = piece.text;
      for (std::size_t at; (at = text.find(kWordMarker)) != std::string_view::npos;) {
        bytes.append(text.substr(0, at));
        bytes.push_back(' ');
        text.remove_prefix(at + kWordMarker.size());
      }
      bytes.append(text);
    }
  }
  // Done only after all bytes are joined, since one character can be spread over several byte
  // pieces, as U+00E9 is over C3 and A9.
  std::string text = to_valid_utf8(bytes);
  if (text.starts_with(' ')) text.erase(0, 1);
  return text;
}

std::vector<Piece> pieces_between(const SentencePieceModel& tokenizer, const Ids& ids,
                                  const Ids& marks) {
  const auto bounds = boundaries(ids, marks);
  std::vector<Piece> pieces;
  for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
    const auto span = std::span(ids).subspan(bounds[k], bounds[k + 1] - bounds[k]);
    pieces.push_back({span.size(), decode_span(tokenizer, span)});
  }
  return pieces;
}

} // namespace

std::unique_ptr<TextChunker> make_text_chunker() { return std::make_unique<SentenceChunker>(); }

std::vector<std::string> chunk_whole_text(std::string_view text) {
  const auto chunker = make_text_chunker();
  std::vector<std::string> pieces = chunker->push(text);
  if (auto rest = chunker->finish()) pieces.push_back(std::move(*rest));
  return pieces;
}

TextSettings text_settings(const TtsMetadata& metadata) {
  return {.max_tokens_per_chunk = metadata.max_tokens_per_chunk,
          .frames_after_eos = metadata.frames_after_eos,
          .remove_semicolons = metadata.remove_semicolons};
}

InferenceResult<PreparedText> stream_text(std::string_view text, const TextSettings& settings) {
  const auto empty = [] {
    return std::unexpected(InferenceError::invalid_input("text prompt cannot be empty"));
  };
  std::string lines(trim(text));
  if (lines.empty()) return empty();
  // Must come before the halving, so that "\r\n" turns into two spaces and then into one.
  std::replace(lines.begin(), lines.end(), '\n', ' ');
  std::replace(lines.begin(), lines.end(), '\r', ' ');
  std::string prepared = halve_double_spaces(lines);
  if (prepared.empty()) return empty();
  if (settings.remove_semicolons) std::replace(prepared.begin(), prepared.end(), ';', ',');

  const FramesAfterEos& frames = settings.frames_after_eos;
  // The threshold itself is already long: at 5, four words take short_frames and five take
  // long_frames.
  const std::uint32_t keep = word_count(prepared) < frames.short_text_word_threshold
                                 ? frames.short_frames
                                 : frames.long_frames;
  prepared = capitalise_first(prepared);
  if (unicode::is_alphanumeric(last_scalar(prepared))) prepared.push_back('.');
  return PreparedText{std::move(prepared), keep};
}

std::vector<std::string> plan_chunks(std::string_view text, const SentencePieceModel& tokenizer,
                                     std::uint64_t max_tokens_per_chunk) {
  const Ids sentence_ends = mark_ids(tokenizer, kSentenceEnds);
  const Ids commas = mark_ids(tokenizer, kCommas);

  std::vector<Piece> pieces;
  for (Piece& sentence :
       pieces_between(tokenizer, sentencepiece_encode(tokenizer, text), sentence_ends)) {
    // Only a sentence above the limit is encoded again and cut at commas. With fewer than two
    // parts it stays whole, however long it is.
    if (sentence.tokens > max_tokens_per_chunk) {
      const Ids ids = sentencepiece_encode(tokenizer, trim(sentence.text));
      auto parts = pieces_between(tokenizer, ids, commas);
      if (parts.size() >= 2) {
        std::move(parts.begin(), parts.end(), std::back_inserter(pieces));
        continue;
      }
    }
    pieces.push_back(std::move(sentence));
  }

  std::vector<std::string> chunks;
  // A blank chunk would end the whole job ("text prompt cannot be empty"), so
  // one is never made.
  const auto close = [&chunks](std::string_view chunk) {
    if (const auto trimmed = trim(chunk); !trimmed.empty()) chunks.emplace_back(trimmed);
  };
  std::string current;
  std::uint64_t sum = 0;
  for (const Piece& piece : pieces) {
    // The first piece of a chunk is not checked against the limit, so an over-long piece is kept
    // rather than lost.
    if (current.empty()) {
      current = piece.text;
      sum = piece.tokens;
      continue;
    }
    // Adds the pieces' own counts; the joined text is not encoded again. With a limit of 50,
    // pieces of 20, 20 and 15 give 40 and then 55, so the third opens a new chunk with a sum of
    // 15.
    sum += piece.tokens;
    if (sum <= max_tokens_per_chunk) {
      current += ' ';
      current += piece.text;
    } else {
      close(current);
      current = piece.text;
      sum = piece.tokens;
    }
  }
  close(current);
  return chunks;
}

} // namespace vorma::inference::tts
