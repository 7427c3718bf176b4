// Why a pending inbox message waits, and whether that still holds at the
// start of its turn in a later pass. A lifted hold makes the applier try the
// message again; the reason itself is replaced by whatever that try gives.
//
//   auto holds = hold_still_holds(conn, *row.hold_reason, row.sender, now_ms, first_pass);
//   if (!holds) return fail(holds.error());
//   if (*holds) { ++report.held; continue; }
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "vorma-sync-core/device_id.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

inline constexpr std::string_view kImportRetryPrefix = "import_retry:";
inline constexpr std::string_view kLiveMeetingPrefix = "live_meeting:";
inline constexpr std::string_view kNewerSchemaPrefix = "newer_schema:";
inline constexpr std::string_view kProfileUnknown = "profile_unknown";

// The Unix ms after "import_retry:": decimal digits with an optional leading
// '+', fitting 64 bits; none for anything else.
std::optional<std::uint64_t> parse_import_retry(std::string_view reason);

// Whether `reason` still keeps the message back. A retry time holds until it
// has come; a "live_meeting:" hold while that meeting exists and is not
// ended; a "newer_schema:" hold except in the first pass after the engine
// opened; "profile_unknown" until the sender has a stored profile. Every
// other reason is lifted. The reads' failures are returned.
std::expected<bool, std::string> hold_still_holds(database::Connection& conn,
                                                  std::string_view reason,
                                                  const vorma::sync::DeviceId& sender,
                                                  std::uint64_t now_ms, bool first_pass);

} // namespace vorma::app::sync
