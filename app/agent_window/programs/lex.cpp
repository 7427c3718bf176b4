/*
 * Finds the distinct programs a command line names, or a reason to refuse it. The text becomes
 * code points, the `Splitter` walks them once and cuts them into simple commands of words, and
 * `judge_program` looks at the first word of each command; later words are split but not judged.
 * The first refusal ends the work, and splitting is finished before any program is judged, so a
 * redirect late in the line is reported ahead of a wrapper at its start.
 */
#include "app/agent_window/programs/lex.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "app/agent_window/programs/internal/program_words.h"
#include "app/text/unicode.h"
#include "vorma-inference/vocab/unicode_text.h"

namespace vorma::app::agent_window {

namespace {

// One code point of the command line with the bytes that wrote it (a byte
// that starts no well-formed sequence stands alone with a negative value).
struct CodePoint {
  std::int32_t value = 0;
  // A view into the command line, which must outlive the code points.
  std::string_view bytes;
};

std::vector<CodePoint> code_points(std::string_view text) {
  std::vector<CodePoint> out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    // `next_scalar` moves `i` past what it read, so the slice from `start` holds exactly those
    // bytes.
    const std::int32_t value = text::next_scalar(text, i);
    out.push_back({value, text.substr(start, i - start)});
  }
  return out;
}

bool is_space(std::int32_t c) {
  // The sign is tested first, as a negative value would turn into a huge `char32_t`.
  return c >= 0 && inference::vocab::unicode::is_white_space(static_cast<char32_t>(c));
}

using Words = std::vector<std::string>;

// Splits the command line into simple commands of words, refusing whatever
// would need the shell to expand, redirect or run something to be known.
class Splitter {
public:
  explicit Splitter(std::string_view text) : cps_(code_points(text)) {}

  // The end of the text closes the last command without demanding one, so "ls ;" gives one command
  // and no refusal. After a refusal the gathered commands are incomplete and must not be used.
  std::optional<ConsentRefusal> split() {
    while (at_ < cps_.size()) {
      if (auto refusal = step()) return refusal;
    }
    end_word();
    if (!command_.empty()) commands_.push_back(std::move(command_));
    return std::nullopt;
  }

  std::vector<Words>& commands() { return commands_; }

private:
  std::int32_t peek(std::size_t ahead = 0) const {
    // A malformed byte is negative too, so -1 does not prove the end; `more` does.
    return at_ + ahead < cps_.size() ? cps_[at_ + ahead].value : -1;
  }
  bool more(std::size_t ahead) const { return at_ + ahead < cps_.size(); }

  void append(const CodePoint& cp) {
    word_.append(cp.bytes);
    started_ = true;
  }

  void end_word() {
    // A pair of quotes starts a word without adding bytes, so '' gives an empty word, while a run
    // of spaces gives none.
    if (started_) command_.push_back(std::move(word_));
    // A moved-from string has an unspecified value, so it is cleared before reuse.
    word_.clear();
    started_ = false;
  }
  std::optional<ConsentRefusal> end_command() {
    if (command_.empty()) return ConsentRefusal::Unclear; // nothing between two operators
    commands_.push_back(std::move(command_));
    command_.clear();
    return std::nullopt;
  }
  // After an operator or white space a new word starts unquoted.
  std::optional<ConsentRefusal> end_word_and_command(std::size_t consumed) {
    end_word();
    at_ += consumed;
    plain_ = true;
    return end_command();
  }

  // Whether the text from code point `from` on starts with `literal`, and
  // the literal is followed by the end, white space, '&', ';', '>' or '|'.
  bool literal_then_boundary(std::size_t from, std::string_view literal) const {
    for (std::size_t k = 0; k < literal.size(); ++k) {
      const std::size_t i = from + k;
      if (i >= cps_.size() || cps_[i].value != static_cast<unsigned char>(literal[k])) return false;
    }
    // Without this test "/dev/null2" would pass as "/dev/null", and "2>&12" as "2>&1".
    const std::size_t after = from + literal.size();
    if (after >= cps_.size()) return true;
    const std::int32_t c = cps_[after].value;
    return is_space(c) || c == '&' || c == ';' || c == '>' || c == '|';
  }

  std::optional<ConsentRefusal> step() {
    const std::int32_t c = peek();
    switch (c) {
    case '\n':
      // Unlike ';', a newline may follow an empty command, so blank lines are accepted, as is a
      // line break after "&&".
      end_word();
      if (!command_.empty()) commands_.push_back(std::move(command_));
      command_.clear();
      plain_ = true;
      ++at_;
      return std::nullopt;
    case ';': return end_word_and_command(1);
    case '&':
      // The two-character operators are told apart before '&' is taken as standing alone.
      if (peek(1) == '&') return end_word_and_command(2);
      if (peek(1) == '>') return ConsentRefusal::Redirect;
      return ConsentRefusal::Substitution; // run in the background
    case '|':
      if (peek(1) == '&') return ConsentRefusal::Redirect;
      return end_word_and_command(peek(1) == '|' ? 2 : 1);
    case '$':
    case '`':
    case '(':
    case ')': return ConsentRefusal::Substitution;
    case '<': return peek(1) == '(' ? ConsentRefusal::Substitution : ConsentRefusal::Redirect;
    case '>': return redirection();
    case '#':
      // Within a word '#' is an ordinary character, as in "a#b".
      if (!started_) return ConsentRefusal::Unclear; // a comment hides the rest
      append(cps_[at_++]);
      return std::nullopt;
    case '\'': return single_quoted();
    case '"': return double_quoted();
    case '\\': return backslash();
    default:
      if (is_space(c)) {
        end_word();
        plain_ = true;
        ++at_;
        return std::nullopt;
      }
      append(cps_[at_++]);
      return std::nullopt;
    }
  }

  // Only "2>&1" and output sent to /dev/null are harmless enough to drop.
  std::optional<ConsentRefusal> redirection() {
    // What stands directly before '>' must be nothing or a stream number. A quoted "2" is an
    // argument to the shell, which is why the word must be plain.
    const bool droppable_word = plain_ && (word_.empty() || word_ == "1" || word_ == "2");
    if (droppable_word) {
      if (word_ == "2" && literal_then_boundary(at_ + 1, "&1")) {
        // Three code points: '>', '&' and '1'.
        at_ += 3;
        drop_word();
        return std::nullopt;
      }
      // Blanks may precede the target, and `at_` moves only once it has matched. In ">> /dev/null"
      // the second '>' stands where the target should, so appending is refused.
      std::size_t after = at_ + 1;
      while (after < cps_.size() && (cps_[after].value == ' ' || cps_[after].value == '\t'))
        ++after;
      if (literal_then_boundary(after, "/dev/null")) {
        at_ = after + std::string_view("/dev/null").size();
        drop_word();
        return std::nullopt;
      }
    }
    return peek(1) == '(' ? ConsentRefusal::Substitution : ConsentRefusal::Redirect;
  }
  // Discards the stream number and leaves the command open: "ls 2>/dev/null -l" goes on as "ls"
  // and "-l".
  void drop_word() {
    word_.clear();
    started_ = false;
    plain_ = true;
  }

  // Everything up to the next single quote is taken literally, '$' and backslash included. The
  // word stays open afterwards, so a'b'c is one word.
  std::optional<ConsentRefusal> single_quoted() {
    started_ = true;
    for (std::size_t i = at_ + 1; i < cps_.size(); ++i) {
      if (cps_[i].value == '\'') {
        at_ = i + 1;
        plain_ = false;
        return std::nullopt;
      }
      word_.append(cps_[i].bytes);
    }
    return ConsentRefusal::Unclear; // no closing quote
  }

  std::optional<ConsentRefusal> double_quoted() {
    started_ = true;
    for (std::size_t i = at_ + 1; i < cps_.size(); ++i) {
      const std::int32_t c = cps_[i].value;
      if (c == '"') {
        at_ = i + 1;
        plain_ = false;
        return std::nullopt;
      }
      // Both characters still expand inside double quotes; only an escaped one, handled below, is
      // plain text.
      if (c == '$' || c == '`') return ConsentRefusal::Substitution;
      if (c != '\\') {
        word_.append(cps_[i].bytes);
        continue;
      }
      if (i + 1 >= cps_.size()) return ConsentRefusal::Unclear;
      const std::int32_t next = cps_[i + 1].value;
      // These four lose their backslash, and a backslash before a newline vanishes with it. Before
      // any other character the backslash is kept, so "\d" stays two characters.
      if (next == '"' || next == '$' || next == '\\' || next == '`') {
        word_.append(cps_[i + 1].bytes);
      } else if (next != '\n') {
        word_.append(cps_[i].bytes);
        word_.append(cps_[i + 1].bytes);
      }
      // Steps over the escaped character, so that an escaped quote does not close the string.
      ++i;
    }
    return ConsentRefusal::Unclear; // no closing quote
  }

  std::optional<ConsentRefusal> backslash() {
    // No word has ended yet, so this one names the program. A backslash there is treated as part
    // of a path and not as an escape, except in a line continuation.
    const bool in_program_word = command_.empty();
    if (!more(1)) return in_program_word ? ConsentRefusal::Path : ConsentRefusal::Unclear;
    if (peek(1) == '\n') { // a line continuation
      at_ += 2;
      return std::nullopt;
    }
    if (in_program_word) return ConsentRefusal::Path;
    append(cps_[at_ + 1]);
    plain_ = false;
    at_ += 2;
    return std::nullopt;
  }

  std::vector<CodePoint> cps_;
  std::size_t at_ = 0;
  std::string word_;
  // Kept apart from `word_` because a word can have begun and still be empty.
  bool started_ = false;
  bool plain_ = true; // the word so far has no quoted or escaped part
  // The command being read; while it is empty, the current word is its program.
  Words command_;
  std::vector<Words> commands_;
};

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_char(char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; }

// NAME=value in front of the program.
bool is_assignment(std::string_view word) {
  // "A=1" and "_x=" count; "=x" has no name and "1A=x" starts with a digit.
  const auto equals = word.find('=');
  if (equals == std::string_view::npos || equals == 0) return false;
  const std::string_view name = word.substr(0, equals);
  return (is_ascii_letter(name[0]) || name[0] == '_') && std::ranges::all_of(name, is_name_char);
}

bool has_control_character(std::string_view word) {
  for (std::size_t i = 0; i < word.size();) {
    const std::int32_t c = text::next_scalar(word, i);
    // Malformed bytes are negative and pass here; the plain-name test in `judge_program` rejects
    // them.
    if ((c >= 0 && c < 0x20) || (c >= 0x7F && c <= 0x9F)) return true;
  }
  return false;
}

bool is_plain_program_name(std::string_view word) {
  // The first character is held to a stricter set: "g++" is a plain name, "-x" and ".x" are not.
  if (word.empty() || !is_name_char(word[0])) return false;
  return std::ranges::all_of(
      word.substr(1), [](char c) { return is_name_char(c) || c == '+' || c == '.' || c == '-'; });
}

std::string ascii_lower(std::string_view word) {
  std::string out(word);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Judges the program word of one simple command; none when it may be named.
std::optional<ConsentRefusal> judge_program(std::string_view w) {
  // The order of the tests picks the reason: "A=/bin/x" is Unclear as an assignment before its
  // slash could make it a Path.
  if (w.empty()) return ConsentRefusal::Unclear;
  if (is_assignment(w)) return ConsentRefusal::Unclear;
  if (w.find_first_of("*?[{}") != std::string_view::npos) return ConsentRefusal::Unclear;
  if (has_control_character(w)) return ConsentRefusal::Unclear;
  if (w.find_first_of("/\\") != std::string_view::npos) return ConsentRefusal::Path;
  // A drive prefix makes a path even without a separator, as in "C:tool".
  if (w.size() >= 2 && is_ascii_letter(w[0]) && w[1] == ':') return ConsentRefusal::Path;
  // Must precede the plain-name test, which would call a lone dot Unclear.
  if (w == ".") return ConsentRefusal::Wrapper; // sources a script
  // Past this test the word is ASCII, so lower-casing it is ASCII lower-casing.
  if (!is_plain_program_name(w) || w.ends_with('.')) return ConsentRefusal::Unclear;
  const std::string stem = internal::strip_executable_extensions(ascii_lower(w));
  // Tested before the builtins because words such as "eval" and "source" are in both lists and
  // would otherwise be reported as Unclear.
  if (internal::is_wrapper_program(stem)) return ConsentRefusal::Wrapper;
  // These five are in the builtin lists as well, so they have to be let through before the next
  // test.
  if (stem == "cd" || stem == "echo" || stem == "false" || stem == "pwd" || stem == "true")
    return std::nullopt;
  if (internal::is_shell_builtin(stem)) return ConsentRefusal::Unclear;
  return std::nullopt;
}

} // namespace

std::string_view json_name(ConsentRefusal refusal) {
  switch (refusal) {
  case ConsentRefusal::Substitution: return "substitution";
  case ConsentRefusal::Redirect: return "redirect";
  case ConsentRefusal::Path: return "path";
  case ConsentRefusal::Wrapper: return "wrapper";
  case ConsentRefusal::Unclear: return "unclear";
  }
  return "unclear";
}

LexedCommand lex_command_line(std::string_view command_line) {
  Splitter splitter(command_line);
  if (auto refusal = splitter.split()) return *refusal;
  std::vector<std::string> programs;
  for (const Words& command : splitter.commands()) {
    if (command.empty()) return ConsentRefusal::Unclear;
    const std::string& program = command.front();
    if (auto refusal = judge_program(program)) return *refusal;
    // Names are kept as written, in order of first use; the lower-cased stem serves only for
    // judging, so "Git" and "git" stay two entries.
    if (std::ranges::find(programs, program) == programs.end()) programs.push_back(program);
  }
  // An empty or blank line gets here, having no command to name.
  if (programs.empty()) return ConsentRefusal::Unclear;
  return programs;
}

} // namespace vorma::app::agent_window
