// The sync status of a busy computer: a group of 16 devices (this one, 12
// other computers and 3 phones) with profiles, 10,000 meetings owed to the
// other computers, 1,000 received messages (pending, held for the roster,
// importing, quarantined), received meetings, notices and oversize records.
// `compute_status` holds the library's writer throughout, so it must stay
// under the pool's 20 ms hold warning; the time per computation is reported.
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include "app/database/pool.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/real/sync_core.h"
#include "app/sync/status/compute_status.h"
#include "app/sync/status/notices.h"
#include "app/sync/store/stored_roster.h"
#include "app/sync/store/sync_state.h"
#include "bench/bench_library.h"
#include "vorma-sync-core/exchange/hlc.h"
#include "vorma-sync-core/exchange/profile_message.h"
#include "vorma-sync-core/testing/opening_fixture.h"

namespace {

using namespace vorma::app;
namespace vs = vorma::sync;
namespace vt = vorma::sync::testing;

// Times `compute_status` on a library filled once, outside the measured loop. `make_group` builds
// the signed roster in memory, `fill` writes it and the sync tables in one transaction, and
// `BM_ComputeStatus` wraps the same pool in an engine and a `SyncCore`. Some of the state exists
// only in the engine's collector, so it is added after the engine is made. Every stored time
// derives from this fixed clock, and the loop passes the same value, so ages do not drift between
// iterations.
constexpr std::uint64_t kNowMs = 1'800'000'000'000;
constexpr double kNowS = kNowMs / 1000.0;
// With this computer these make 12 + 3 + 1 = 16 devices, a number also written out in the loop's
// check and the devices counter, so change them together. The collector holds further down index
// the first 8 other devices.
constexpr int kComputers = 12;
constexpr int kPhones = 3;
constexpr int kOwedRows = 10'000;
constexpr int kInboxRows = 1'000;

using vorma::bench::check;
using vorma::bench::check_result;

// The sync store's steps report a text.
void need(const std::expected<void, std::string>& done, const char* what) {
  if (done) return;
  std::fprintf(stderr, "%s: %s\n", what, done.error().c_str());
  std::abort();
}

// `others` leaves out this computer, `member_a`. An index below `kComputers` is a computer, which
// `fill` relies on when it picks peers by remainder.
struct Group {
  vs::Roster roster;
  std::vector<vt::Member> others; // computers first, then phones
};

Group make_group() {
  Group group;
  group.roster =
      vs::check_genesis(vs::make_roster_record(vt::member_a().identity.keys, vt::group_one(), 0, {},
                                               vs::RosterAction::Genesis, vt::member_a().record,
                                               std::nullopt))
          .value();
  for (int i = 0; i < kComputers + kPhones; ++i) {
    const auto role = i < kComputers ? vs::DeviceRole::Desktop : vs::DeviceRole::Phone;
    // Computers take numbers 60 to 71 and phones 72 to 74, so each member is made from its own
    // number. The push must come before `signer` is bound, because growing the vector could leave
    // a reference to its first element dangling.
    group.others.push_back(vt::member_of(static_cast<std::uint8_t>(60 + i), role));
    // The first computer adds the phones, as a phone joins through a computer.
    const vt::Member& signer = i < kComputers ? vt::member_a() : group.others.front();
    (void)vs::verify_roster_append(group.roster,
                                   vt::add_member(group.roster, signer, group.others.back()))
        .value();
  }
  return group;
}

// The writer lock lasts until this returns, so it is free again before the first status is
// computed, which needs the same writer.
void fill(database::DbPool& pool, const Group& group) {
  auto writer = pool.lock_writer();
  check_result(writer, "writer");
  database::Connection& conn = writer->connection();
  auto tx = conn.begin();
  check_result(tx, "begin");
  need(sync::init_roster(conn, group.roster.group_id, group.roster.records), "roster");
  const auto store_profile_of = [&](const vs::DeviceId& id, const std::string& name) {
    // Each device stamps its own profile, one second before the benchmark's clock, so no profile
    // comes from the future.
    const vs::Hlc at{.node = id, .wall_ms = kNowMs - 1000, .counter = 0};
    need(sync::write_sync_state(
             conn, "profile:" + vs::to_string(id),
             vs::write_profile({.name = name, .kind = "linux", .hlc = vs::format_hlc(at)})),
         "profile");
  };
  store_profile_of(vt::member_a().record.id, "This computer");
  for (std::size_t i = 0; i < group.others.size(); ++i)
    store_profile_of(group.others[i].record.id, fmt::format("Device {}", i));

  auto owed = conn.prepare("INSERT INTO sync_owed (peer, meetingId) VALUES (?1, ?2)");
  check_result(owed, "prepare owed");
  // The remainder reaches only the first 12 entries, so phones are owed nothing. 10,000 rows over
  // 12 computers give the first four 834 each and the others 833. No meeting rows are written for
  // these ids.
  for (int i = 0; i < kOwedRows; ++i) {
    const auto& peer = group.others[static_cast<std::size_t>(i % kComputers)].record.id;
    check(owed->bind_all(vs::to_string(peer), vorma::bench::fixture_id(7, i)), "bind owed");
    check_result(owed->run(), "owed");
  }

  auto inbox = conn.prepare("INSERT INTO sync_inbox (message_id, sender, kind, payload, state, "
                            "hold_reason, received_at) VALUES (?1, ?2, ?3, X'00', ?4, ?5, ?6)");
  check_result(inbox, "prepare inbox");
  for (int i = 0; i < kInboxRows; ++i) {
    const auto& sender = group.others[static_cast<std::size_t>(i % group.others.size())].record.id;
    // Ten of the 1,000 rows are quarantined. Every multiple of 100 is also a multiple of 4, so
    // those rows have no hold reason. The remainders by 4 split the rows into four groups of 250:
    // no hold, roster, importing and import retry. The row number in the roster and retry texts
    // makes each reason distinct.
    const bool quarantined = i % 100 == 0;
    std::optional<std::string> hold;
    if (i % 4 == 1) hold = fmt::format("roster:{}", i);
    if (i % 4 == 2) hold = "importing";
    if (i % 4 == 3) hold = fmt::format("import_retry:{}", i);
    // Phones send too, as the sender is taken from all 15 other devices. Arrival times run from
    // 3,600 s to 2,601 s before now, one second apart.
    check(inbox->bind_all(fmt::format("{:032x}", i), vs::to_string(sender), i % 7 == 0 ? 5 : 1,
                          quarantined ? "quarantined" : "pending", hold, kNowS - 3600 + i),
          "bind inbox");
    check_result(inbox->run(), "inbox");
  }

  // Origins are computers only, and the times run from 100 s to about 80 s before now in steps of
  // 0.1 s.
  for (int i = 0; i < 200; ++i)
    check_result(
        database::run_statement(
            conn, "INSERT INTO sync_sent (meetingId, origin, at) VALUES (?1, ?2, ?3)",
            vorma::bench::fixture_id(8, i),
            vs::to_string(group.others[static_cast<std::size_t>(i % kComputers)].record.id),
            kNowS - 100 + i * 0.1),
        "sent");
  for (std::size_t i = 0; i < group.others.size(); ++i)
    need(sync::record_notice(conn, group.others[i].record.id, vt::member_a().record.id, kNowMs),
         "notice");
  need(sync::write_sync_state(
           conn, "problem:oversize",
           R"([{"kind":"meeting","id":"m1","tbl":"segment","pk":"s1","col":"text"},)"
           R"({"kind":"meeting","id":"m2","tbl":"meeting","pk":"m2","col":""}])"),
       "oversize");
  // The state table takes text, so the count is stored as a string, just as the oversize list is
  // stored as JSON.
  need(sync::write_sync_state(conn, "problem:partial", "12"), "partial");
  check(database::commit_transaction(*tx), "commit");
}

void BM_ComputeStatus(benchmark::State& state) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vorma-status-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  const std::filesystem::path dir = pattern;
  {
    auto opened = database::open_library_database(dir);
    check_result(opened, "open library");
    auto pool = *opened;
    const Group group = make_group();
    fill(*pool, group);

    // Shared because the core's `open_engine` callback keeps a copy and hands out this prepared
    // engine instead of opening another, so the holds added below are the ones the status sees.
    auto engine = std::make_shared<sync::SyncEngine>();
    engine->db = pool;
    engine->device_id = vt::member_a().record.id;
    engine->clock.node = engine->device_id;
    {
      // A few deliveries collection keeps waiting in memory.
      std::lock_guard lock(engine->collector.mutex);
      // Filling the whole id with `i` gives eight distinct message ids, each held for a different
      // computer. The enclosing block drops the collector's lock before the core is created.
      for (std::uint8_t i = 0; i < 8; ++i) {
        sync::CollectorState::MessageId id{};
        id.fill(i);
        engine->collector.holds[id] =
            sync::CollectHold{sync::HoldKind::ForRoster, 0, group.others[i].record.id};
      }
    }
    auto core = sync::SyncCore::create(
        {.db = pool, .open_engine = [engine](bool) -> sync::EngineOpen { return engine; }});

    std::size_t problems = 0;
    for (auto _ : state) {
      const sync::SyncStatus status = sync::compute_status(*core, kNowMs);
      problems = status.problems.size();
      // A computation that fails early could look fast, so the run is reported as an error unless
      // there is no failure text and all 16 devices are present. The loop has to be left after
      // `SkipWithError`.
      if (status.problem == sync::kStatusFailedText || status.devices.size() != 16) {
        const std::string why = fmt::format("the status failed with {} devices: {}",
                                            status.devices.size(), status.problem.value_or(""));
        state.SkipWithError(why.c_str());
        break;
      }
      benchmark::DoNotOptimize(status);
    }
    state.counters["devices"] = 16;
    state.counters["problems"] = static_cast<double>(problems);
    // Shut down while the pool is still alive. The core, engine and pool are then released at the
    // end of this block, before the directory holding the database is removed.
    core->shutdown();
  }
  std::filesystem::remove_all(dir);
}

} // namespace

// Goal: under 20 ms per computation (the writer's hold warning).
BENCHMARK(BM_ComputeStatus)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
