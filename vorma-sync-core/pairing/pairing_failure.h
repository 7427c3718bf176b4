// How a pairing attempt (desktop or phone) fails, and the sentence the user
// sees for each way. Only `Broken` and `Refused` carry a text: the first for
// the log, the second to show.
//
//   PairingFailure failure = core_error_to_failure(error);
//   show(failure_text(failure));    // "Pairing didn't finish. Try again."
//   log(debug_text(failure));       // Broken("pairing failed: confirmation mismatch")
#pragma once

#include <cstdint>
#include <string>

#include "vorma-sync-core/error.h"

namespace vorma::sync {

// The order is the variant number used in logs and comparisons.
enum class PairingFailureKind : std::uint8_t {
  WrongCode,
  Expired,
  QrExpired,
  Cancelled,
  Broken,
  Refused,
};

struct PairingFailure {
  PairingFailureKind kind;
  std::string text = {}; // Broken: for the log; Refused: the sentence shown

  friend bool operator==(const PairingFailure&, const PairingFailure&) = default;
};

std::string failure_text(const PairingFailure& failure);

// The variant's name, then for Broken and Refused the text quoted in parentheses.
std::string debug_text(const PairingFailure& failure);

// Broken, carrying the error's display text.
PairingFailure core_error_to_failure(const SyncCoreError& error);

// Broken, carrying `text` as it stands (relay and link failures).
PairingFailure relay_failure(std::string text);

// The sync-core error of the pairing steps: displays "pairing failed: " + text.
inline SyncCoreError pairing_error(std::string text) {
  return SyncCoreError{SyncErrorKind::Pairing, std::move(text)};
}

} // namespace vorma::sync
