/*
 * Cuts a change-set text into its row texts and a small remainder, has the rows read in ranges
 * that may run at the same time, and joins the results. A cursor only finds where values begin and
 * end; whether they are valid is left to the JSON reader, which sees the pieces afterwards. When a
 * cut, the remainder or a row fails, the whole text goes through read_changeset, so the splitter
 * may give up on unusual input but must not cut it wrongly. The row pieces are views into the
 * caller's text, which has to stay alive meanwhile.
 */
#include "vorma-sync-core/exchange/changeset_parts.h"

#include <array>
#include <atomic>

#include "vorma-sync-core/exchange/tracked_json.h"

namespace vorma::sync {
namespace {

// A row stands two levels down (the change set, its rows); the whole text may
// nest kMaxSyncJsonDepth levels, so a row read alone may nest this many.
constexpr std::size_t kMaxRowDepth = kMaxSyncJsonDepth - 2;

// In the order of Key: the position found here is compared with its enumerators and indexes seen
// and others.
constexpr std::array<std::string_view, 5> kKeys = {"schema", "rows", "refs", "origins",
                                                   "dictation_origins"};
enum Key : std::size_t { kSchema, kRows, kRefs, kOrigins, kDictationOrigins };

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Walks the text's structure only; what it finds is read by the JSON reader later.
class Cursor {
public:
  explicit Cursor(std::string_view text) : text_(text) {}

  std::size_t at() const { return at_; }
  bool done() {
    skip_space();
    return at_ == text_.size();
  }
  // Takes `c` after white space.
  bool take(char c) {
    skip_space();
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool next_is(char c) {
    skip_space();
    return at_ < text_.size() && text_[at_] == c;
  }

  // The text inside a string without escapes, taken.
  std::optional<std::string_view> plain_string() {
    if (!take('"')) return std::nullopt;
    const std::size_t start = at_;
    for (; at_ < text_.size(); ++at_) {
      if (text_[at_] == '\\') return std::nullopt;
      if (text_[at_] == '"') return text_.substr(start, at_++ - start);
    }
    return std::nullopt;
  }

  // The text of one value, taken, and how deep its containers nest.
  std::optional<std::string_view> value(std::size_t& depth) {
    skip_space();
    depth = 0;
    const std::size_t start = at_;
    if (at_ >= text_.size()) return std::nullopt;
    const char first = text_[at_];
    if (first == '"') {
      if (!skip_string()) return std::nullopt;
    } else if (first == '{' || first == '[') {
      std::size_t level = 0;
      for (;;) {
        if (at_ >= text_.size()) return std::nullopt;
        const char c = text_[at_];
        // Strings are skipped whole, so a bracket inside one does not count.
        if (c == '"') {
          if (!skip_string()) return std::nullopt;
          continue;
        }
        ++at_;
        if (c == '{' || c == '[') {
          depth = std::max(depth, ++level);
        } else if (c == '}' || c == ']') {
          // Bracket kinds are not matched: [} ends here as a value and is left for the JSON reader
          // to refuse. For [[1],2] the level goes 1, 2, 1, 0 and depth ends as 2.
          if (--level == 0) break;
        }
      }
    } else {
      while (at_ < text_.size() && !is_space(text_[at_]) && text_[at_] != ',' &&
             text_[at_] != '}' && text_[at_] != ']')
        ++at_;
      // Nothing taken means a value is missing, as after the last comma in [1,].
      if (at_ == start) return std::nullopt;
    }
    return text_.substr(start, at_ - start);
  }

private:
  void skip_space() {
    while (at_ < text_.size() && is_space(text_[at_]))
      ++at_;
  }
  // From an opening quote to just past its closing one.
  bool skip_string() {
    for (++at_; at_ < text_.size(); ++at_) {
      if (text_[at_] == '\\') {
        ++at_;
      } else if (text_[at_] == '"') {
        ++at_;
        return true;
      }
    }
    return false;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

bool split_rows(Cursor& cursor, std::vector<std::string_view>& into) {
  if (!cursor.take('[')) return false;
  if (cursor.take(']')) return true;
  for (;;) {
    std::size_t depth = 0;
    auto row = cursor.value(depth);
    // A row read alone could pass the reader's limit even where it is too deep inside the change
    // set, hence the test here.
    if (!row || depth > kMaxRowDepth) return false;
    into.push_back(*row);
    if (cursor.take(',')) continue;
    return cursor.take(']');
  }
}

} // namespace

std::optional<ChangesetParts> split_changeset(std::string_view text) {
  Cursor cursor(text);
  if (!cursor.take('{')) return std::nullopt;
  ChangesetParts parts;
  std::array<std::optional<std::string_view>, kKeys.size()> others;
  std::array<bool, kKeys.size()> seen{};
  if (cursor.next_is('}')) return std::nullopt;
  for (;;) {
    auto name = cursor.plain_string();
    if (!name) return std::nullopt;
    const auto known = std::ranges::find(kKeys, *name);
    if (known == kKeys.end()) return std::nullopt;
    const auto key = static_cast<std::size_t>(known - kKeys.begin());
    // The full reader refuses a repeated key; without this test, rows given twice would be joined
    // into one list.
    if (seen[key]) return std::nullopt;
    seen[key] = true;
    if (!cursor.take(':')) return std::nullopt;
    if (key == kRows || key == kRefs) {
      if (!split_rows(cursor, key == kRows ? parts.rows : parts.refs)) return std::nullopt;
    } else {
      std::size_t depth = 0;
      // The depth is not tested because the value stands at the same level in rest, where the
      // reader applies its limit.
      others[key] = cursor.value(depth);
      if (!others[key]) return std::nullopt;
    }
    if (cursor.take(',')) continue;
    if (!cursor.take('}')) return std::nullopt;
    break;
  }
  if (!cursor.done() || !seen[kSchema] || !seen[kRows] || !seen[kRefs]) return std::nullopt;
  // The mandatory keys with both lists empty, then the origins as they stood, so that
  // read_changeset checks everything but the rows.
  parts.rest = "{\"schema\":" + std::string(*others[kSchema]) + ",\"rows\":[],\"refs\":[]";
  for (const Key key : {kOrigins, kDictationOrigins})
    if (others[key]) parts.rest += ",\"" + std::string(kKeys[key]) + "\":" + std::string(*others[key]);
  parts.rest += '}';
  return parts;
}

SyncResult<Changeset> read_changeset_in_parts(std::string_view text, const PartRunner& run) {
  auto parts = split_changeset(text);
  if (!parts) return read_changeset(text);
  auto changeset = read_changeset(parts->rest);
  if (!changeset) return read_changeset(text);

  const std::size_t n_rows = parts->rows.size();
  const std::size_t n = n_rows + parts->refs.size();
  // One slot for each row, rows before refs: with 3 rows and 2 refs, index 4 is refs[1]. Each
  // index writes its own slot, so the ranges need no lock, provided run hands out each index once
  // and returns only when all its work has ended.
  std::vector<RowChange> read(n);
  std::atomic<bool> failed = false;
  run(n, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end && !failed.load(std::memory_order_relaxed); ++i) {
      auto row = read_row_change(i < n_rows ? parts->rows[i] : parts->refs[i - n_rows]);
      if (!row) {
        failed = true;
        return;
      }
      read[i] = std::move(*row);
    }
  });
  // Which refusal the whole text gives is the reader's to say.
  if (failed) return read_changeset(text);
  changeset->rows.assign(std::make_move_iterator(read.begin()),
                         std::make_move_iterator(read.begin() + static_cast<std::ptrdiff_t>(n_rows)));
  changeset->refs.assign(std::make_move_iterator(read.begin() + static_cast<std::ptrdiff_t>(n_rows)),
                         std::make_move_iterator(read.end()));
  return changeset;
}

} // namespace vorma::sync
