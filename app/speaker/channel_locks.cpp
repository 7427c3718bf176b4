/*
 * Keeps a meeting's lock flags in step with its channel rosters. One function clears locks whose
 * roster is empty and reports which ones; the other takes those flags back later and sets a lock
 * again if its roster has filled. Both return at the first failure, so an update already made for
 * "mic" is undone only if the caller rolls the transaction back.
 */
#include "app/speaker/channel_locks.h"

#include <utility>

#include <fmt/format.h>

#include "app/database/connection.h"
#include "app/speaker/store/channels.h"

namespace vorma::app::speaker {
namespace {

// Column names cannot be bound as SQL parameters, so they are formatted into the statement text
// from this fixed table; the meeting id is bound. The order of the rows is the order of
// processing.
constexpr std::pair<std::string_view, std::string_view> kChannels[] = {
    {"mic", "micLocked"},
    {"system", "systemLocked"},
};

} // namespace

// With both channels locked, an empty "mic" roster and one speaker on "system", the result is mic
// true and system false.
Result<ReleasedChannelLocks> recompute_channel_locks(database::Connection& conn,
                                                     std::string_view meeting_id) {
  ReleasedChannelLocks released;
  for (const auto& [channel, column] : kChannels) {
    const auto read_failed = [&](const Error& e) {
      return fail("Failed to read channel lock ({}, {}): {}", meeting_id, channel, e.message);
    };
    auto read = conn.prepare_cached(fmt::format("SELECT {} FROM meeting WHERE id = ?1", column));
    if (!read) return read_failed(read.error());
    if (auto bound = read->bind_all(meeting_id); !bound) return read_failed(bound.error());
    auto row = read->step();
    if (!row) return read_failed(row.error());
    // A meeting that does not exist is an error here, not an unlocked channel.
    if (!*row) return read_failed(Error{"Query returned no rows"});
    auto locked = read->get<bool>(0);
    if (!locked) return read_failed(locked.error());
    // Ends the read before the roster query and the update use the same connection.
    read->reset();
    if (!*locked) continue;

    VORMA_ASSIGN_OR_RETURN(auto roster, store::channel_roster_on(conn, meeting_id, channel));
    if (!roster.empty()) continue;

    // The test for a non-zero column makes the count of changed rows mean a real release, which is
    // what the flag below reports.
    auto clear = conn.prepare_cached(
        fmt::format("UPDATE meeting SET {0} = 0 WHERE id = ?1 AND {0} != 0", column));
    if (!clear)
      return fail("Failed to set channel lock ({}, {}): {}", meeting_id, channel,
                  clear.error().message);
    if (auto bound = clear->bind_all(meeting_id); !bound)
      return fail("Failed to set channel lock ({}, {}): {}", meeting_id, channel,
                  bound.error().message);
    auto changed = clear->run();
    if (!changed)
      return fail("Failed to set channel lock ({}, {}): {}", meeting_id, channel,
                  changed.error().message);
    if (*changed > 0) (channel == "mic" ? released.mic : released.system) = true;
  }
  return released;
}

Status relock_channels(database::Connection& conn, std::string_view meeting_id, bool mic,
                       bool system) {
  for (const auto& [channel, column] : kChannels) {
    // The flags are normally the ones recompute_channel_locks returned; an unflagged channel is
    // skipped before its roster is read.
    if (!(channel == "mic" ? mic : system)) continue;
    VORMA_ASSIGN_OR_RETURN(auto roster, store::channel_roster_on(conn, meeting_id, channel));
    // An empty roster is not an error: the channel stays unlocked and the loop goes on.
    if (roster.empty()) continue;
    const auto failed = [&](const Error& e) {
      return fail("Failed to re-lock channel ({}, {}): {}", meeting_id, channel, e.message);
    };
    auto lock = conn.prepare_cached(fmt::format("UPDATE meeting SET {} = 1 WHERE id = ?1", column));
    if (!lock) return failed(lock.error());
    if (auto bound = lock->bind_all(meeting_id); !bound) return failed(bound.error());
    if (auto done = lock->run(); !done) return failed(done.error());
  }
  return {};
}

} // namespace vorma::app::speaker
