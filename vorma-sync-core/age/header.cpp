/*
 * Writes and parses the text header of an age file, and tells the caller which bytes the MAC
 * covers. Both directions use the same version line, 64-column width and unpadded Base64 helpers,
 * so what one writes the other reads. Parsing moves one LineReader forward: parse_header takes the
 * version line and a stanza's opening line, read_stanza_body goes on from there with the same
 * reader, and the MAC line ends the walk. The MAC is decoded but not verified here; that is left
 * to the caller, who gets its value and the covered length.
 */
#include "vorma-sync-core/age/header.h"

#include <algorithm>

#include "vorma-core/base64.h"
#include "vorma-core/error.h"

namespace vorma::sync::age {
namespace {

constexpr std::string_view kVersionLine = "age-encryption.org/v1";
constexpr std::size_t kBodyColumns = 64;

void put_text(Bytes& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

bool is_base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

bool is_argument(std::string_view arg) {
  return !arg.empty() &&
         std::all_of(arg.begin(), arg.end(), [](char c) { return c >= 33 && c <= 126; });
}

// The views it returns point into the caller's bytes, which must outlive them.
class LineReader {
public:
  explicit LineReader(ByteView bytes) : bytes_(bytes) {}

  // The next line without its "\n"; none when no "\n" is left.
  std::optional<std::string_view> next() {
    const auto* begin = bytes_.data() + pos_;
    const auto* end = bytes_.data() + bytes_.size();
    const auto* newline = std::find(begin, end, std::uint8_t{'\n'});
    // A last line without "\n" counts as missing and the position stays put, so a file cut in the
    // middle of a line is reported as truncated rather than malformed.
    if (newline == end) return std::nullopt;
    line_start_ = pos_;
    pos_ += static_cast<std::size_t>(newline - begin) + 1;
    return std::string_view(reinterpret_cast<const char*>(begin),
                            static_cast<std::size_t>(newline - begin));
  }
  std::size_t line_start() const { return line_start_; }
  std::size_t pos() const { return pos_; }

private:
  ByteView bytes_;
  std::size_t pos_ = 0;
  std::size_t line_start_ = 0;
};

// Two spaces in a row, or one at the end, leave an empty argument for parse_header to refuse: "a
// b" gives "a", "" and "b".
std::vector<std::string> split_arguments(std::string_view text) {
  std::vector<std::string> args;
  std::size_t start = 0;
  while (true) {
    const std::size_t space = text.find(' ', start);
    args.emplace_back(text.substr(start, space == std::string_view::npos ? space : space - start));
    if (space == std::string_view::npos) return args;
    start = space + 1;
  }
}

AgeResult<Bytes> read_stanza_body(LineReader& lines) {
  std::string text;
  while (true) {
    auto line = lines.next();
    if (!line) return std::unexpected(std::string(kHeaderTruncated));
    // A MAC line right after a full body line also fails here, since '-' is not in the alphabet:
    // the closing short line is required even when it is empty.
    if (line->size() > kBodyColumns || !std::all_of(line->begin(), line->end(), is_base64_char))
      return std::unexpected("malformed stanza body");
    text += *line;
    if (line->size() < kBodyColumns) break;
  }
  auto body = parse_unpadded_base64(text);
  if (!body) return std::unexpected("malformed stanza body");
  return std::move(*body);
}

} // namespace

std::string unpadded_base64(ByteView bytes) {
  std::string text = base64_encode(bytes);
  while (!text.empty() && text.back() == '=')
    text.pop_back();
  return text;
}

std::optional<Bytes> parse_unpadded_base64(std::string_view text) {
  // The URL-safe decoder is strict about length and trailing bits; only the
  // two alphabets' last characters differ.
  std::string url(text);
  for (char& c : url) {
    // Refused before the swap below; afterwards they could not be told from a translated '+' or
    // '/'.
    if (c == '-' || c == '_') return std::nullopt;
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return base64url_decode(url);
}

Bytes header_text_before_mac(const std::vector<Stanza>& stanzas) {
  Bytes out;
  put_text(out, kVersionLine);
  out.push_back('\n');
  for (const Stanza& stanza : stanzas) {
    put_text(out, "->");
    for (const std::string& arg : stanza.args) {
      out.push_back(' ');
      put_text(out, arg);
    }
    out.push_back('\n');
    const std::string body = unpadded_base64(stanza.body);
    // Full lines of 64 columns, then always one shorter (possibly empty) line.
    for (std::size_t at = 0;; at += kBodyColumns) {
      // A body of 48 bytes is 64 characters: the first round writes them all, the second starts at
      // 64 and writes the empty closing line.
      const std::string_view line =
          std::string_view(body).substr(std::min(at, body.size()), kBodyColumns);
      put_text(out, line);
      out.push_back('\n');
      if (line.size() < kBodyColumns) break;
    }
  }
  put_text(out, "---");
  return out;
}

Bytes mac_line_end(const Digest32& mac) {
  Bytes out;
  out.push_back(' ');
  put_text(out, unpadded_base64(mac));
  out.push_back('\n');
  return out;
}

AgeResult<ParsedHeader> parse_header(ByteView file) {
  LineReader lines(file);
  auto version = lines.next();
  if (!version) return std::unexpected(std::string(kHeaderTruncated));
  if (*version != kVersionLine) return std::unexpected("unknown format or version");

  ParsedHeader header;
  while (true) {
    auto line = lines.next();
    if (!line) return std::unexpected(std::string(kHeaderTruncated));
    if (line->starts_with("-> ")) {
      Stanza stanza;
      stanza.args = split_arguments(line->substr(3));
      if (!std::all_of(stanza.args.begin(), stanza.args.end(),
                       [](const std::string& arg) { return is_argument(arg); }))
        return std::unexpected("malformed stanza");
      VORMA_ASSIGN_OR_RETURN(auto body, read_stanza_body(lines));
      stanza.body = std::move(body);
      header.stanzas.push_back(std::move(stanza));
      continue;
    }
    if (line->starts_with("--- ")) {
      auto mac = parse_unpadded_base64(line->substr(4));
      // The size is checked first because take_array reads 32 bytes without a check of its own.
      if (!mac || mac->size() != header.mac.size()) return std::unexpected("malformed MAC line");
      if (header.stanzas.empty()) return std::unexpected("header has no recipients");
      header.mac = take_array<32>(*mac);
      // The MAC covers the three dashes but not the space after them, hence 3 and not the 4
      // skipped above.
      header.mac_input_len = lines.line_start() + 3;
      header.payload_start = lines.pos();
      return header;
    }
    return std::unexpected("malformed header line");
  }
}

} // namespace vorma::sync::age
