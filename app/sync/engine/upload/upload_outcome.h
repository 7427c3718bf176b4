// What became of one outbox entry in an upload step, and what that means for
// the tick: a count, a problem, or the end of the step.
//
//   UploadOutcome outcome = ...;
//   if (!note_upload_outcome(outcome, report)) return {};   // the step ends here
#pragma once

#include <string>
#include <variant>

#include "app/sync/engine/tick_report.h"

namespace vorma::app::sync {

struct UploadSent {};    // posted and removed from the outbox
struct UploadDropped {}; // removed, or found removed, without a post
struct UploadSetAside {  // marked 'failed'; it is never taken again
  std::string reason;
};
struct UploadDeferred { // left queued (with its envelope) for a later tick
  std::string reason;
};
struct UploadStopped {}; // the roster flow stopped sync

using UploadOutcome =
    std::variant<UploadSent, UploadDropped, UploadSetAside, UploadDeferred, UploadStopped>;

// Counts a sent entry and appends a set-aside or deferred reason to the
// report's problems. True when the step goes on with the next entry.
inline bool note_upload_outcome(const UploadOutcome& outcome, TickReport& report) {
  if (std::holds_alternative<UploadSent>(outcome)) ++report.sent;
  if (const auto* aside = std::get_if<UploadSetAside>(&outcome))
    report.problems.push_back(aside->reason);
  if (const auto* deferred = std::get_if<UploadDeferred>(&outcome)) {
    report.problems.push_back(deferred->reason);
    return false;
  }
  return !std::holds_alternative<UploadStopped>(outcome);
}

} // namespace vorma::app::sync
