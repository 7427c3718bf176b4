#include "vorma-inference/word_timings.h"

#include <algorithm>

namespace vorma::inference {
namespace {

// The piece without its word-start marks, and whether it had one in front.
struct SplitPiece {
  bool starts_word = false;
  std::string text;
};

SplitPiece split_piece(std::string_view piece) {
  SplitPiece out;
  out.starts_word = piece.starts_with(kWordStart);
  // A mark inside a piece (rare, merged pieces) is a space as well.
  std::string text;
  text.reserve(piece.size());
  for (std::size_t i = 0; i < piece.size();) {
    if (piece.substr(i).starts_with(kWordStart)) {
      text.push_back(' ');
      i += kWordStart.size();
    } else {
      text.push_back(piece[i++]);
    }
  }
  auto first = text.find_first_not_of(' ');
  auto last = text.find_last_not_of(' ');
  out.text = first == std::string::npos ? std::string{} : text.substr(first, last - first + 1);
  return out;
}

bool is_ascii_punctuation(char c) {
  return c == '.' || c == ',' || c == '?' || c == '!' || c == ';' || c == ':' || c == '"' ||
         c == ')' || c == ']' || c == '}' || c == '%';
}

// Only closing punctuation attaches to the word before it: "word," but not "(word".
bool is_punctuation_only(std::string_view text) {
  if (text.empty()) return false;
  // Common non-ASCII closing marks of the multilingual vocabulary.
  static constexpr std::string_view kWide[] = {"\xE3\x80\x82", "\xE3\x80\x81", "\xEF\xBC\x8C",
                                               "\xEF\xBC\x9F", "\xEF\xBC\x81", "\xE2\x80\xA6"};
  for (std::size_t i = 0; i < text.size();) {
    if (is_ascii_punctuation(text[i])) {
      ++i;
      continue;
    }
    bool wide = false;
    for (auto w : kWide) {
      if (text.substr(i).starts_with(w)) {
        i += w.size();
        wide = true;
        break;
      }
    }
    if (!wide) return false;
  }
  return true;
}

const std::string* piece_of(std::uint32_t id, const TokenVocab& vocab) {
  if (id > static_cast<std::uint32_t>(INT32_MAX)) return nullptr;
  auto it = vocab.find(static_cast<std::int32_t>(id));
  if (it == vocab.end() || is_control_piece(it->second)) return nullptr;
  return &it->second;
}

} // namespace

bool is_control_piece(std::string_view piece) {
  return piece.size() > 2 && piece.front() == '<' && piece.back() == '>';
}

std::string detokenize(std::span<const std::uint32_t> ids, const TokenVocab& vocab) {
  std::string text;
  for (auto id : ids) {
    const std::string* piece = piece_of(id, vocab);
    if (piece == nullptr) continue;
    std::string_view rest = *piece;
    while (!rest.empty()) {
      if (rest.starts_with(kWordStart)) {
        text.push_back(' ');
        rest.remove_prefix(kWordStart.size());
      } else {
        text.push_back(rest.front());
        rest.remove_prefix(1);
      }
    }
  }
  auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

std::vector<WordTiming> word_timings_from_tokens(std::span<const std::uint32_t> ids,
                                                 std::span<const std::uint64_t> token_times_ms,
                                                 std::uint64_t last_token_end_ms,
                                                 const TokenVocab& vocab) {
  std::vector<WordTiming> words;
  // Whether words.back() may still take pieces. A bare "▁" token opens a word
  // whose text comes with the next pieces.
  bool open = false;
  std::size_t count = std::min(ids.size(), token_times_ms.size());
  for (std::size_t i = 0; i < count; ++i) {
    const std::string* piece = piece_of(ids[i], vocab);
    if (piece == nullptr) continue;
    SplitPiece split = split_piece(*piece);
    if (open && (!split.starts_word || is_punctuation_only(split.text))) {
      words.back().word += split.text;
      continue;
    }
    // An empty word (a lone "▁" straight before another word start) is dropped.
    if (open && words.back().word.empty()) words.pop_back();
    words.push_back({split.text, token_times_ms[i], 0});
    open = true;
  }
  if (!words.empty() && words.back().word.empty()) words.pop_back();
  // Each word ends where the next starts; the last at the end of the last token.
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::uint64_t end = i + 1 < words.size() ? words[i + 1].start_ms : last_token_end_ms;
    words[i].end_ms = std::max(words[i].start_ms, end);
  }
  return words;
}

} // namespace vorma::inference
