/*
 * Turns import refusals and outcomes into text.
 */
#include "app/engine/import/import_types.h"

namespace vorma::app::engine {

std::string admit_error_text(const AdmitError& error) {
  switch (error.kind) {
  case AdmitError::Kind::Busy: return "A recording or import is already in progress.";
  case AdmitError::Kind::ModelsNotReady:
    return "Models aren't ready yet. Finish downloading before importing.";
  case AdmitError::Kind::StartFailed: return "Couldn't start the import.";
  case AdmitError::Kind::Rejected:
  case AdmitError::Kind::Failed: return error.text;
  }
  // Reached only by a value outside the enumerators; leaving out a default label lets compilers
  // warn about a kind without a case.
  return error.text;
}

std::string_view import_outcome_name(ImportOutcome outcome) {
  switch (outcome) {
  case ImportOutcome::Finished: return "imported";
  case ImportOutcome::Failed: return "failed";
  case ImportOutcome::Cancelled: return "cancelled";
  }
  // A value outside the enumerators reads as a failure, not as a success.
  return "failed";
}

} // namespace vorma::app::engine
