/*
 * Turns text into token ids with a byte-pair-merge tokenizer, and recognised ids back into piece
 * texts. Loading goes from file bytes through a UTF-8 check and the JSON parser, whose callback
 * spots repeated record keys, to record readers that fill the vocab, merge and added-token maps.
 * Encoding prepares the text, splits it into characters, merges neighbours by rank and looks each
 * final symbol up. The way back, token_pieces, needs no tokenizer, just an id-to-piece table, and
 * repairs a final sigma that the recogniser gave as "<unk>".
 */
#include "vorma-inference/vocab/bpe_tokenizer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

#include <fmt/core.h>

#include "vorma-core/error.h"
#include "vorma-core/json.h"
#include "vorma-inference/vocab/unicode_text.h"

namespace vorma::inference::vocab {
namespace {

constexpr std::string_view kMarker = "\u2581"; // ▁
constexpr std::string_view kFinalSigma = "\u03c2";
constexpr std::string_view kUnk = "<unk>";
// Lower case only, with accented and dieresis forms; a capital vowel before "<unk>" does not lead
// to a final sigma.
constexpr std::u32string_view kGreekVowels = U"αεηιουωάέήίόύώϊϋΐΰ";

TokenizerError error_of(TokenizerError::Kind kind, std::string text) {
  return TokenizerError{kind, std::move(text)};
}

TokenizerError invalid_json(std::string_view detail) {
  return error_of(TokenizerError::Kind::InvalidJson,
                  fmt::format("invalid JSON in tokenizer.json: {}", detail));
}

// --- Duplicate record keys ------------------------------------------------------
// The JSON library keeps the last of two equal keys; the tokenizer file rejects a
// repeated key of its own records (vocab entries may repeat). The parser callback
// tracks where each object sits so that only record keys count.

enum class Role { Other, Root, Model, AddedTokens, AddedToken };

// A role without a list of its own gives an empty span, so no key inside it can count as repeated;
// this is how vocab entries may repeat. The arrays are static because the returned span points
// into them.
std::span<const std::string_view> fields_of(Role role) {
  static constexpr std::string_view kRoot[] = {"model", "added_tokens"};
  static constexpr std::string_view kModel[] = {"type", "vocab", "merges"};
  static constexpr std::string_view kAdded[] = {"id", "content"};
  switch (role) {
  case Role::Root: return kRoot;
  case Role::Model: return kModel;
  case Role::AddedToken: return kAdded;
  default: return {};
  }
}

// Keeps one frame per open object or array. For {"model": {"type": "A", "type": "B"}} the root
// frame notes "model", the inner object is pushed as Role::Model, and its second "type" is found
// in `seen` and becomes the duplicate.
class DuplicateFieldTracker {
public:
  bool on_event(Json::parse_event_t event, const Json& parsed) {
    using Event = Json::parse_event_t;
    switch (event) {
    case Event::object_start: push(true); break;
    case Event::array_start: push(false); break;
    case Event::object_end:
    case Event::array_end:
      if (!stack_.empty()) stack_.pop_back();
      break;
    case Event::key: on_key(parsed.get<std::string>()); break;
    case Event::value: break;
    }
    // Returning true tells the parser to keep the value; the tracker watches and filters nothing.
    return true;
  }

  const std::optional<std::string>& duplicate() const { return duplicate_; }

private:
  struct Frame {
    Role role;
    // The key whose value comes next; push() reads it from the parent frame to tell what a new
    // container is.
    std::string last_key;
    std::vector<std::string> seen;
  };

  // A role depends on the parent's role, its last key and the container kind together. An object
  // under a "model" key deeper in the file therefore stays Other, as does an array stored under
  // the root's "model".
  void push(bool object) {
    Role role = Role::Other;
    if (stack_.empty()) {
      role = object ? Role::Root : Role::Other;
    } else {
      const Frame& parent = stack_.back();
      if (parent.role == Role::Root && object && parent.last_key == "model") role = Role::Model;
      if (parent.role == Role::Root && !object && parent.last_key == "added_tokens")
        role = Role::AddedTokens;
      if (parent.role == Role::AddedTokens && object) role = Role::AddedToken;
    }
    stack_.push_back(Frame{role, {}, {}});
  }

  void on_key(std::string key) {
    if (stack_.empty()) return;
    Frame& frame = stack_.back();
    const auto fields = fields_of(frame.role);
    if (std::find(fields.begin(), fields.end(), key) != fields.end()) {
      if (std::find(frame.seen.begin(), frame.seen.end(), key) != frame.seen.end()) {
        // The first repeated key is the one reported; later ones do not replace it.
        if (!duplicate_) duplicate_ = key;
      } else {
        frame.seen.push_back(key);
      }
    }
    // Set for unknown keys too. Otherwise, in {"model": {...}, "x": {...}}, the object under "x"
    // would be taken for a second model record.
    frame.last_key = std::move(key);
  }

  std::vector<Frame> stack_;
  std::optional<std::string> duplicate_;
};

// --- Records -----------------------------------------------------------------------

std::expected<std::int32_t, std::string> read_i32(const Json& value, std::string_view what) {
  // The parser stores non-negative integers as unsigned, and is_number_integer() is true for those
  // as well, so this branch must come first: a value above the int64 range would otherwise wrap
  // before its range check. A fraction such as 1.5 matches neither branch and gets the type error.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
      return std::unexpected(fmt::format("{} {} out of range for i32", what, v));
    return static_cast<std::int32_t>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max())
      return std::unexpected(fmt::format("{} {} out of range for i32", what, v));
    return static_cast<std::int32_t>(v);
  }
  return std::unexpected(fmt::format("{}: expected i32, got {}", what, value.type_name()));
}

// The pointer borrows from `object`. Null means that the key is absent; a key holding JSON null
// gives a valid pointer and then fails the caller's type check.
const Json* field(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

struct ModelRecord {
  std::string type;
  std::unordered_map<std::string, std::int32_t> vocab;
  std::vector<std::optional<std::pair<std::string, std::string>>> merges; // nullopt: skipped
};

// Checks run in a fixed order, type, vocab, then merges, and the first problem is the one
// returned. "merges" may be absent; the value of "type" is not judged here but by the caller.
std::expected<ModelRecord, std::string> read_model(const Json& model) {
  if (!model.is_object())
    return std::unexpected(
        fmt::format("model: expected struct TokenizerModel, got {}", model.type_name()));
  ModelRecord record;
  const Json* type = field(model, "type");
  if (type == nullptr) return std::unexpected(std::string("missing field `type`"));
  if (!type->is_string())
    return std::unexpected(fmt::format("model.type: expected a string, got {}", type->type_name()));
  record.type = type->get<std::string>();

  const Json* vocab = field(model, "vocab");
  if (vocab == nullptr) return std::unexpected(std::string("missing field `vocab`"));
  if (!vocab->is_object())
    return std::unexpected(fmt::format("model.vocab: expected a map, got {}", vocab->type_name()));
  record.vocab.reserve(vocab->size());
  for (const auto& [token, id] : vocab->items()) {
    VORMA_ASSIGN_OR_RETURN(auto value, read_i32(id, "vocab id"));
    record.vocab.insert_or_assign(token, value);
  }

  if (const Json* merges = field(model, "merges")) {
    if (!merges->is_array())
      return std::unexpected(
          fmt::format("model.merges: expected a sequence, got {}", merges->type_name()));
    record.merges.reserve(merges->size());
    for (const Json& entry : *merges) {
      if (entry.is_string()) {
        const auto& text = entry.get_ref<const std::string&>();
        const auto space = text.find(' ');
        if (space == std::string::npos) {
          // The empty entry holds its place, because the index in this list later becomes the
          // rank.
          record.merges.emplace_back(std::nullopt);
        } else {
          // The split is at the first space alone, so "a b c" gives the pair ("a", "b c").
          record.merges.emplace_back(std::pair{text.substr(0, space), text.substr(space + 1)});
        }
      } else if (entry.is_array() && entry.size() == 2 && entry[0].is_string() &&
                 entry[1].is_string()) {
        // In the array form either part may itself contain a space, which the string form cannot
        // express for the left part.
        record.merges.emplace_back(
            std::pair{entry[0].get<std::string>(), entry[1].get<std::string>()});
      } else {
        return std::unexpected(
            std::string("data did not match any variant of untagged enum MergeEntry"));
      }
    }
  }
  return record;
}

std::expected<std::vector<std::pair<std::string, std::int32_t>>, std::string>
read_added_tokens(const Json* added_tokens) {
  std::vector<std::pair<std::string, std::int32_t>> out;
  // A file without "added_tokens" is treated like one with an empty list.
  if (added_tokens == nullptr) return out;
  if (!added_tokens->is_array())
    return std::unexpected(
        fmt::format("added_tokens: expected a sequence, got {}", added_tokens->type_name()));
  for (const Json& token : *added_tokens) {
    if (!token.is_object())
      return std::unexpected(
          fmt::format("added_tokens: expected struct AddedToken, got {}", token.type_name()));
    const Json* id = field(token, "id");
    if (id == nullptr) return std::unexpected(std::string("missing field `id`"));
    VORMA_ASSIGN_OR_RETURN(auto value, read_i32(*id, "added token id"));
    const Json* content = field(token, "content");
    if (content == nullptr) return std::unexpected(std::string("missing field `content`"));
    if (!content->is_string())
      return std::unexpected(
          fmt::format("added token content: expected a string, got {}", content->type_name()));
    out.emplace_back(content->get<std::string>(), value);
  }
  return out;
}

std::optional<std::int32_t> lookup(const std::unordered_map<std::string, std::int32_t>& map,
                                   const std::string& key) {
  const auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

// At least one byte must stand between the brackets: "<unk>" is special, "<>" is ordinary text.
bool is_special_piece(std::string_view piece) {
  return piece.size() >= 3 && piece.front() == '<' && piece.back() == '>';
}

// The piece must not be empty, here and in last_char; the callers test for that first.
char32_t first_char(std::string_view piece) { return unicode::decode_utf8_lossy(piece).front(); }

char32_t last_char(std::string_view piece) { return unicode::decode_utf8_lossy(piece).back(); }

bool is_alnum_char(char32_t c) {
  const bool ascii = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return ascii || unicode::is_alphanumeric(c);
}

// Whether an "<unk>" after a Greek vowel is followed by the end of the word.
bool unk_ends_word(std::optional<std::string_view> next) {
  // The end of the ids, an id outside the table and an empty piece all count as the end of the
  // word.
  if (!next || next->empty()) return true;
  if (next->starts_with(kMarker) || next->starts_with(' ')) return true;
  if (is_special_piece(*next)) return true;
  // A letter or digit carries the word on, while a piece such as "." ends it.
  return !is_alnum_char(first_char(*next));
}

} // namespace

std::expected<BpeTokenizer, TokenizerError> parse_bpe_tokenizer(std::string_view json_text) {
  DuplicateFieldTracker tracker;
  Json root;
  try {
    root = Json::parse(
        json_text,
        [&tracker](int, Json::parse_event_t event, Json& parsed) {
          return tracker.on_event(event, parsed);
        },
        /*allow_exceptions=*/true);
  } catch (const Json::exception& e) {
    return std::unexpected(invalid_json(e.what()));
  }
  // This has to come from the tracker: in `root` the repeated keys are already reduced to one, so
  // the readers below cannot see them.
  if (tracker.duplicate())
    return std::unexpected(invalid_json(fmt::format("duplicate field `{}`", *tracker.duplicate())));
  if (!root.is_object())
    return std::unexpected(
        invalid_json(fmt::format("expected struct TokenizerJson, got {}", root.type_name())));

  const Json* model_json = field(root, "model");
  if (model_json == nullptr) return std::unexpected(invalid_json("missing field `model`"));
  auto model = read_model(*model_json);
  if (!model) return std::unexpected(invalid_json(model.error()));
  auto added_tokens = read_added_tokens(field(root, "added_tokens"));
  if (!added_tokens) return std::unexpected(invalid_json(added_tokens.error()));

  // The type is checked after all records were read, so a malformed file of another type is
  // reported as invalid JSON, not as an unsupported type. dump() puts the name in quotes and
  // escapes it, as in "WordPiece".
  if (model->type != "BPE") {
    return std::unexpected(
        error_of(TokenizerError::Kind::UnsupportedType,
                 fmt::format("unsupported tokenizer type {} \u2014 only 'BPE' is supported",
                             Json(model->type).dump())));
  }

  BpeTokenizer tokenizer;
  // The index counts skipped entries: with ["x", "a b"] the pair (a, b) gets rank 1.
  for (std::size_t rank = 0; rank < model->merges.size(); ++rank) {
    if (auto& pair = model->merges[rank])
      tokenizer.merges.insert_or_assign(std::move(*pair), static_cast<std::uint32_t>(rank));
  }
  for (auto& [content, id] : *added_tokens)
    tokenizer.added.insert_or_assign(std::move(content), id);
  tokenizer.vocab = std::move(model->vocab);
  return tokenizer;
}

std::expected<BpeTokenizer, TokenizerError>
load_bpe_tokenizer(const std::filesystem::path& directory) {
  const std::filesystem::path path = directory / "tokenizer.json";
  std::error_code ec;
  // The error_code overload does not throw. A directory of that name or a failed status query is
  // reported as not found, like a missing file.
  if (!std::filesystem::is_regular_file(path, ec) || ec) {
    return std::unexpected(error_of(TokenizerError::Kind::NotFound,
                                    fmt::format("tokenizer.json not found at {}", path.string())));
  }
  const auto read_failure = [&](std::string_view reason) {
    return std::unexpected(
        error_of(TokenizerError::Kind::ReadFailure,
                 fmt::format("I/O error reading {}: {}", path.string(), reason)));
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return read_failure(std::strerror(errno));
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A signal interrupted the call before any data was read, so the same read is tried again.
      if (errno == EINTR) continue;
      // close() may overwrite errno, so the cause of the failed read is kept first.
      const int saved = errno;
      ::close(fd);
      return read_failure(std::strerror(saved));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Checked on the whole text, since a buffer boundary may cut a character in two. Doing it before
  // parsing makes bad bytes a ReadFailure instead of a JSON error.
  if (!unicode::decode_utf8(text)) return read_failure("stream did not contain valid UTF-8");
  return parse_bpe_tokenizer(text);
}

std::string bpe_prepare_text(std::string_view text) {
  // NFKC must run before spaces are replaced: it turns the no-break space and the ideographic
  // space into plain spaces, which then become markers as well.
  const std::string normalized = unicode::nfkc(unicode::to_lower_full(text));
  std::string out(kMarker);
  out.reserve(normalized.size() + 16);
  // Going byte by byte works because a space byte never occurs inside a multi-byte UTF-8
  // character.
  for (char c : normalized) {
    if (c == ' ') {
      out.append(kMarker);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Each round looks for the neighbouring pair of lowest rank and joins all its occurrences, until
// no neighbours are in the merge map. With (b, c) at rank 0 and (a, b) at rank 1, "abc" starts as
// ▁ a b c, becomes ▁ a bc, and stops because (a, bc) has no rank. Every round removes at least one
// symbol, so the loop ends.
std::vector<std::string> bpe_symbols(const BpeTokenizer& tokenizer, std::string_view text) {
  std::vector<std::string> symbols = unicode::split_scalars(bpe_prepare_text(text));
  if (tokenizer.merges.empty()) return symbols;
  std::pair<std::string, std::string> key;
  for (;;) {
    std::optional<std::uint32_t> best_rank;
    std::size_t best = 0;
    for (std::size_t i = 0; i + 1 < symbols.size(); ++i) {
      key.first = symbols[i];
      key.second = symbols[i + 1];
      const auto it = tokenizer.merges.find(key);
      if (it != tokenizer.merges.end() && (!best_rank || it->second < *best_rank)) {
        best_rank = it->second;
        best = i;
      }
    }
    if (!best_rank) break;
    // Copies, because the loop below moves strings out of `symbols`.
    const std::string left = symbols[best];
    const std::string right = symbols[best + 1];
    std::vector<std::string> merged;
    merged.reserve(symbols.size());
    for (std::size_t j = 0; j < symbols.size();) {
      if (j + 1 < symbols.size() && symbols[j] == left && symbols[j + 1] == right) {
        merged.push_back(left + right);
        // Stepping over both parts keeps matches from overlapping: "aaa" with the pair (a, a)
        // becomes aa, a.
        j += 2;
      } else {
        merged.push_back(std::move(symbols[j]));
        j += 1;
      }
    }
    symbols = std::move(merged);
  }
  return symbols;
}

std::vector<std::int32_t> bpe_encode(const BpeTokenizer& tokenizer, std::string_view text) {
  const std::string unk(kUnk);
  // Added tokens win over the vocab here, the same order as for ordinary symbols below.
  const std::int32_t unk_id =
      lookup(tokenizer.added, unk).value_or(lookup(tokenizer.vocab, unk).value_or(0));
  std::vector<std::int32_t> ids;
  for (const std::string& symbol : bpe_symbols(tokenizer, text)) {
    // Lookup sees finished symbols only. An added token is not cut out of the text beforehand, so
    // it is found when the merges happen to build exactly its content.
    if (auto id = lookup(tokenizer.added, symbol)) {
      ids.push_back(*id);
    } else if (auto vocab_id = lookup(tokenizer.vocab, symbol)) {
      ids.push_back(*vocab_id);
    } else {
      ids.push_back(unk_id);
    }
  }
  return ids;
}

// Walks the ids once, keeping the last emitted character. For the pieces "κα", "<unk>", "▁και"
// that character is α when "<unk>" comes up, and the next piece starts a new word, so the entries
// are "κα", "ς", "▁και". With "λα" as the next piece the word goes on and the entry is empty.
std::vector<std::optional<std::string_view>> token_pieces(const TokenVocab& table,
                                                          std::span<const std::uint32_t> ids) {
  const auto piece_of = [&](std::uint32_t id) -> std::optional<std::string_view> {
    // The table has signed keys; without this test a larger id would turn negative in the cast and
    // could match a negative key.
    if (id > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
      return std::nullopt;
    const auto it = table.find(static_cast<std::int32_t>(id));
    if (it == table.end()) return std::nullopt;
    return std::string_view(it->second);
  };
  std::vector<std::optional<std::string_view>> out;
  out.reserve(ids.size());
  // The last character of the latest non-empty entry, not of the preceding id: dropped ids leave
  // it unchanged.
  std::optional<char32_t> previous;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const auto piece = piece_of(ids[i]);
    if (!piece) {
      out.emplace_back(std::nullopt);
      continue;
    }
    std::optional<std::string_view> entry;
    // An "<unk>" that fails this test goes on to the next branch, where its brackets make it
    // special, so it is dropped.
    if (*piece == kUnk && previous && kGreekVowels.find(*previous) != std::u32string_view::npos) {
      const auto next = i + 1 < ids.size() ? piece_of(ids[i + 1]) : std::nullopt;
      if (unk_ends_word(next)) entry = kFinalSigma;
    } else if (!is_special_piece(*piece)) {
      entry = *piece;
    }
    // An emitted sigma is stored as well. As it is not a vowel, a second "<unk>" right after it is
    // dropped.
    if (entry && !entry->empty()) previous = last_char(*entry);
    out.push_back(entry);
  }
  return out;
}

} // namespace vorma::inference::vocab
