/*
 * Maps a pairing failure to its two texts, a sentence for the user and a line for the log, and
 * builds Broken failures from other errors. A Broken failure's own text reaches only the log line,
 * while the user gets a fixed sentence. A Refused text goes to both.
 */
#include "vorma-sync-core/pairing/pairing_failure.h"


namespace vorma::sync {
namespace {

std::string_view name_of(PairingFailureKind kind) {
  using K = PairingFailureKind;
  switch (kind) {
  case K::WrongCode: return "WrongCode";
  case K::Expired: return "Expired";
  case K::QrExpired: return "QrExpired";
  case K::Cancelled: return "Cancelled";
  case K::Broken: return "Broken";
  case K::Refused: return "Refused";
  }
  // Reached only by a value outside the named kinds, such as one cast from a larger number. It
  // then counts as Broken, matching the fallback in failure_text.
  return "Broken";
}

// Quoted with the quote and the backslash escaped, so a text with either
// still reads back as one value in the log.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Escaping the backslash too keeps a text that ends in one from swallowing the closing quote.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

} // namespace

std::string failure_text(const PairingFailure& failure) {
  using K = PairingFailureKind;
  switch (failure.kind) {
  case K::WrongCode: return "That code didn't work. Check it and try again.";
  case K::Expired: return "That code has expired.";
  case K::QrExpired: return "This pairing has expired.";
  case K::Cancelled: return "Pairing was cancelled.";
  case K::Broken: return "Pairing didn't finish. Try again.";
  case K::Refused: return failure.text;
  }
  return "Pairing didn't finish. Try again.";
}

std::string debug_text(const PairingFailure& failure) {
  // A text set on one of the other kinds is left out of the log line.
  const bool carries = failure.kind == PairingFailureKind::Broken ||
                       failure.kind == PairingFailureKind::Refused;
  if (!carries) return std::string(name_of(failure.kind));
  return std::string(name_of(failure.kind)) + "(" + quoted(failure.text) + ")";
}

PairingFailure core_error_to_failure(const SyncCoreError& error) {
  return {PairingFailureKind::Broken, error.text()};
}

PairingFailure relay_failure(std::string text) {
  return {PairingFailureKind::Broken, std::move(text)};
}

} // namespace vorma::sync
