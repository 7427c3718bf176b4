#include "vorma-sync-core/exchange/plain_row.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "vorma-core/json.h"

namespace vorma::sync {
namespace {

// Takes the writer's compact form from the front of a text; every step
// either takes what it expects or fails, and a failure leaves the text to
// the general reader.
class PlainReader {
public:
  explicit PlainReader(std::string_view text) : text_(text) {}

  bool at_end() const { return at_ == text_.size(); }

  bool take(std::string_view expected) {
    if (text_.substr(at_, expected.size()) != expected) return false;
    at_ += expected.size();
    return true;
  }
  bool next_is(char c) const { return at_ < text_.size() && text_[at_] == c; }

  // A quoted text of printable ASCII; of the escapes only the short ones,
  // which every reader decodes alike.
  std::optional<std::string> string() {
    if (!take("\"")) return std::nullopt;
    std::string out;
    std::size_t run = at_;
    for (; at_ < text_.size(); ++at_) {
      const auto byte = static_cast<unsigned char>(text_[at_]);
      if (byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\') continue;
      out.append(text_.data() + run, at_ - run);
      if (byte == '"') {
        ++at_;
        return out;
      }
      if (byte != '\\' || at_ + 1 >= text_.size()) return std::nullopt;
      const auto escaped = short_escape(text_[++at_]);
      if (!escaped) return std::nullopt;
      out += *escaped;
      run = at_ + 1;
    }
    return std::nullopt;
  }

  // A text, a number, true, false or null.
  std::optional<Json> scalar() {
    if (next_is('"')) {
      auto text = string();
      if (!text) return std::nullopt;
      return Json(std::move(*text));
    }
    if (take("null")) return Json(nullptr);
    if (take("true")) return Json(true);
    if (take("false")) return Json(false);
    return number();
  }

private:
  static std::optional<char> short_escape(char c) {
    switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return std::nullopt;
    }
  }

  std::size_t digits() {
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9')
      ++at_;
    return at_ - start;
  }

  // JSON's number grammar; the types the general reader gives: an unsigned
  // integer, a negative one, or a double for a fraction or an exponent.
  // One that does not fit its type is left to the general reader.
  std::optional<Json> number() {
    const std::size_t start = at_;
    const bool negative = take("-");
    const std::size_t int_start = at_;
    const std::size_t int_digits = digits();
    if (int_digits == 0 || (int_digits > 1 && text_[int_start] == '0')) return std::nullopt;
    bool integral = true;
    if (take(".")) {
      integral = false;
      if (digits() == 0) return std::nullopt;
    }
    if (next_is('e') || next_is('E')) {
      integral = false;
      ++at_;
      if (!take("+")) (void)take("-");
      if (digits() == 0) return std::nullopt;
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + at_;
    if (integral && negative) {
      std::int64_t value = 0;
      const auto read = std::from_chars(first, last, value);
      if (read.ec != std::errc() || read.ptr != last) return std::nullopt;
      return Json(value);
    }
    if (integral) {
      std::uint64_t value = 0;
      const auto read = std::from_chars(first, last, value);
      if (read.ec != std::errc() || read.ptr != last) return std::nullopt;
      return Json(value);
    }
    double value = 0;
    const auto read = std::from_chars(first, last, value);
    if (read.ec != std::errc() || read.ptr != last || !std::isfinite(value)) return std::nullopt;
    return Json(value);
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

} // namespace

std::optional<RowChange> read_plain_row(std::string_view text) {
  PlainReader reader(text);
  RowChange row;
  if (!reader.take("{\"tbl\":")) return std::nullopt;
  auto tbl = reader.string();
  if (!tbl || !reader.take(",\"pk\":")) return std::nullopt;
  auto pk = reader.string();
  if (!pk || !reader.take(",\"fields\":{")) return std::nullopt;
  row.tbl = std::move(*tbl);
  row.pk = std::move(*pk);
  if (!reader.take("}")) {
    for (;;) {
      auto column = reader.string();
      if (!column || !reader.take(":{\"v\":")) return std::nullopt;
      auto value = reader.scalar();
      if (!value || !reader.take(",\"hlc\":")) return std::nullopt;
      auto hlc = reader.string();
      if (!hlc || !reader.take("}")) return std::nullopt;
      // A column twice is the general reader's to refuse.
      if (!row.fields.emplace(std::move(*column), FieldValue{std::move(*value), std::move(*hlc)})
               .second)
        return std::nullopt;
      if (reader.take("}")) break;
      if (!reader.take(",")) return std::nullopt;
    }
  }
  if (reader.take(",\"present\":")) {
    auto present = reader.string();
    if (!present) return std::nullopt;
    row.present = std::move(*present);
  }
  if (!reader.take("}") || !reader.at_end()) return std::nullopt;
  return row;
}

} // namespace vorma::sync
