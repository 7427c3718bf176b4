/*
 * Decides from the text of a hold reason, with the clock and the database where needed, whether a
 * message stays back. hold_still_holds tries the retry time first, then lets short reasons go,
 * then tests the prefixes and the unknown profile; text that matches none of them is lifted.
 */
#include "app/sync/engine/applier/hold_reasons.h"

#include <algorithm>
#include <charconv>

#include "app/sync/store/library_reads.h"
#include "app/sync/store/profiles.h"
#include "vorma-core/error.h"

namespace vorma::app::sync {

namespace {

// Reasons this short ("importing") never wait on anything the applier can
// test, so they are lifted before the prefix tests.
constexpr std::size_t kAlwaysLiftedLength = 12;

} // namespace

std::optional<std::uint64_t> parse_import_retry(std::string_view reason) {
  if (!reason.starts_with(kImportRetryPrefix)) return std::nullopt;
  std::string_view digits = reason.substr(kImportRetryPrefix.size());
  // from_chars takes no plus sign, so one is cut off here: "+5" reads as 5, while "++5" fails the
  // digit test.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t at = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), at);
  // A number past 64 bits, such as 18446744073709551616, gives none, so hold_still_holds finds no
  // retry time and lifts the reason.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return at;
}

std::expected<bool, std::string> hold_still_holds(database::Connection& conn,
                                                  std::string_view reason,
                                                  const vorma::sync::DeviceId& sender,
                                                  std::uint64_t now_ms, bool first_pass) {
  if (auto retry_at = parse_import_retry(reason)) return now_ms < *retry_at;
  if (reason.size() <= kAlwaysLiftedLength) return false;
  // Both prefixes tested against head have 13 characters, so one cut serves the two.
  const std::string_view head = reason.substr(0, kLiveMeetingPrefix.size());
  if (head == kLiveMeetingPrefix) {
    VORMA_ASSIGN_OR_RETURN(auto ended,
                           meeting_is_ended(conn, reason.substr(kLiveMeetingPrefix.size())));
    // A meeting deleted meanwhile no longer holds anything back.
    return ended.has_value() && !*ended;
  }
  if (head == kNewerSchemaPrefix) return !first_pass;
  if (reason == kProfileUnknown) {
    VORMA_ASSIGN_OR_RETURN(auto profiles, read_profiles(conn));
    return !profiles.contains(sender);
  }
  return false;
}

} // namespace vorma::app::sync
