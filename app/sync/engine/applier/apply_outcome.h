// What applying one inbox message gives the applier: the message's row as the
// pending read found it, the outcome to record in the same transaction, and
// the work that has to wait until that transaction has committed.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "vorma-sync-core/device_id.h"

namespace vorma::app::sync {

// One pending inbox message.
struct InboxRow {
  std::string message_id;
  vorma::sync::DeviceId sender;
  std::uint8_t kind = 0;
  std::optional<std::string> hold_reason;
};

struct Applied {};
struct Hold {
  std::string reason;
};
struct Quarantine {
  std::string reason;
};
using ApplyOutcome = std::variant<Applied, Hold, Quarantine>;
// A failure text rolls the message's transaction back and is counted.
using ApplyResult = std::expected<ApplyOutcome, std::string>;

// A phone recording to hand to the importer.
struct PhoneImportJob {
  std::string meeting_id;
  std::filesystem::path staged_path;
  std::string filename;    // the recording's name on the phone
  std::string device_name; // the sending phone's display name
  std::uint64_t started_at_ms = 0;
  std::uint64_t duration_ms = 0;
  std::string source; // "phone" or "watch"
};

// Filled inside the transaction, acted on only after it committed.
struct PostCommit {
  std::optional<std::filesystem::path> remove_file; // staged audio that is done with
  std::optional<std::filesystem::path> keep_file;   // staged audio of a refused recording
  std::optional<std::string> importer_forget;       // meeting id the importer may forget
  std::optional<PhoneImportJob> submission;
};

} // namespace vorma::app::sync
