/*
 * Builds the sentence shown when an agent's command-line run fails. Both functions pass raw output
 * through detail_of, which trims it and keeps its end, and fall back to fixed advice when nothing
 * but whitespace is left.
 */
#include "app/agent_window/cli_errors.h"

#include <fmt/core.h>

namespace vorma::app::agent_window {

namespace {

constexpr std::size_t kDetailBytes = 400;

// The trimmed text's last 400 bytes, starting at a character; none when empty.
std::optional<std::string_view> detail_of(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return std::nullopt;
  // A first non-space character exists here, so find_last_not_of finds one too and the length is
  // at least 1.
  text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
  if (text.size() > kDetailBytes) {
    std::size_t start = text.size() - kDetailBytes;
    // Bytes of the form 10xxxxxx continue a UTF-8 character. With 402 bytes the cut falls at 2; if
    // that byte is a continuation, start moves to 3 and 399 bytes remain.
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
      ++start;
    text.remove_prefix(start);
  }
  return text;
}

} // namespace

std::string cli_no_output_error(std::string_view label, std::string_view stderr_text) {
  if (const auto detail = detail_of(stderr_text))
    return fmt::format("{} produced no output: {}", label, *detail);
  return fmt::format("{} produced no output. Check that it runs from your terminal.", label);
}

std::string cli_stopped_error(std::string_view label, const std::optional<std::string>& error_text,
                              std::string_view stderr_text, bool has_exit_code, int exit_code) {
  auto detail = error_text ? detail_of(*error_text) : std::nullopt;
  // A blank reported error counts as no detail, just like an absent one.
  if (!detail) detail = detail_of(stderr_text);
  if (detail) return fmt::format("{} couldn't finish: {}", label, *detail);
  if (has_exit_code)
    return fmt::format("{} couldn't finish (exit code {}). Check that it runs from your terminal.",
                       label, exit_code);
  return fmt::format(
      "{} couldn't finish (it stopped unexpectedly). Check that it runs from your terminal.",
      label);
}

} // namespace vorma::app::agent_window
