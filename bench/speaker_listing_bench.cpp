// The people list and a speaker's page over a library of 5,000 speakers and
// 1,000,000 transcript lines in 4,000 meetings: `list_speakers` without a
// search and with a two-word search (statistics, voice-reference counts and
// groups of every speaker listed), and `speaker_meeting_stats` for a speaker
// who speaks in 1,000 of the meetings. The list should take tens of
// milliseconds.
//
// Each meeting has the user on the microphone and five other speakers on the
// system channel, all of them its participants; one speaker joins every
// fourth meeting, the others are drawn at random. 3,000 speakers have three
// voice references (some ambiguous, some reviewed, most with a clip), half
// have an e-mail address, and every third is in one or two of 40 groups.
//
// The library is built on the first run into the bench data folder
// (VORMA_BENCH_DATA_DIR overrides it) in one transaction and reused by later
// runs; a half-built one (no completion mark) is built again. It is not
// analysed: the plans are the ones a user's library gets.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/speaker/store/speaker_listing.h"
#include "bench/bench_library.h"

namespace {

using vorma::bench::check;
using vorma::bench::check_result;
using vorma::bench::fixture_id;

using namespace vorma::app::database;
using namespace vorma::app::speaker::store;

constexpr int kSpeakers = 5000;
constexpr int kMeetings = 4000;
constexpr int kLinesPerMeeting = 250; // 1,000,000 lines
constexpr int kOthersPerMeeting = 5;
constexpr int kRegularEvery = 4; // the regular speaker: 1,000 meetings
constexpr int kWithReferences = 3000;
constexpr int kGroups = 40;

std::string speaker_id(int n) { return fixture_id(3, static_cast<std::uint64_t>(n)); }
const std::string kRegular = speaker_id(0);

void fill(DbPool& pool) {
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<int> anyone(1, kSpeakers - 1);
  std::uniform_int_distribution<int> percent(0, 99);

  auto writer = pool.lock_writer();
  check_result(writer, "writer");
  auto& conn = writer->connection();
  auto tx = conn.begin();
  check_result(tx, "begin");
  auto user = query_value<std::string>(conn, "SELECT id FROM speaker WHERE isUser = 1");
  check_result(user, "user speaker");
  const std::string user_id = user->value();

  auto speaker_row = conn.prepare("INSERT INTO speaker (id, label, color) VALUES (?1, ?2, ?3)");
  auto email_row = conn.prepare("INSERT INTO speaker_email (speakerId, email, source, createdAt) "
                                "VALUES (?1, ?2, 'manual', 1)");
  auto reference_row = conn.prepare(
      "INSERT INTO voice_reference (speakerId, slot, embedding, audioClip, duration, createdAt, "
      "ambiguous, reviewedAt) VALUES (?1, ?2, ?3, ?4, 8, 1, ?5, ?6)");
  auto group_row =
      conn.prepare("INSERT INTO speaker_group (id, name, hue, createdAt) VALUES (?1, ?2, ?3, 1)");
  auto member_row = conn.prepare(
      "INSERT INTO speaker_group_member (groupId, speakerId, addedAt) VALUES (?1, ?2, 1)");
  auto meeting_row = conn.prepare("INSERT INTO meeting (id, title, startedAt, endedAt, state) "
                                  "VALUES (?1, ?2, ?3, ?4, 'ended')");
  auto participant_row = conn.prepare("INSERT OR IGNORE INTO meeting_participant (meetingId, "
                                      "speakerId, addedAt) VALUES (?1, ?2, 1)");
  auto line_row = conn.prepare(
      "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, "
      "createdAt) VALUES (?1, ?2, ?3, ?4, 'words', ?5, ?6, ?7)");
  check_result(speaker_row, "prepare speaker");
  check_result(email_row, "prepare e-mail");
  check_result(reference_row, "prepare reference");
  check_result(group_row, "prepare group");
  check_result(member_row, "prepare member");
  check_result(meeting_row, "prepare meeting");
  check_result(participant_row, "prepare participant");
  check_result(line_row, "prepare segment");

  const std::vector<std::uint8_t> embedding(192 * 4, 1);
  const std::vector<std::uint8_t> clip(4096, 0);
  for (int g = 0; g < kGroups; ++g) {
    check(group_row->bind_all(fixture_id(4, g), fmt::format("Team {}", g), (g * 37) % 360),
          "bind group");
    check_result(group_row->run(), "insert group");
  }
  for (int s = 0; s < kSpeakers; ++s) {
    const std::string id = speaker_id(s);
    check(speaker_row->bind_all(id, fmt::format("Person {}", s), 1 + s % 24), "bind speaker");
    check_result(speaker_row->run(), "insert speaker");
    if (s % 2 == 0) {
      check(email_row->bind_all(id, fmt::format("person{}@example{}.com", s, s % 50)),
            "bind e-mail");
      check_result(email_row->run(), "insert e-mail");
    }
    if (s < kWithReferences) {
      for (int slot = 0; slot < 3; ++slot) {
        const int roll = percent(rng);
        const std::optional<std::vector<std::uint8_t>> with_clip =
            roll < 80 ? std::optional(clip) : std::nullopt;
        const std::optional<double> reviewed = roll % 3 == 0 ? std::optional(2.0) : std::nullopt;
        check(reference_row->bind_all(id, slot, embedding, with_clip, roll < 10 ? 1 : 0, reviewed),
              "bind reference");
        check_result(reference_row->run(), "insert reference");
      }
    }
    if (s % 3 == 0) {
      const int first = s % kGroups;
      for (int g : {first, (first + 1 + (s / 3) % (kGroups - 1)) % kGroups}) {
        check(member_row->bind_all(fixture_id(4, g), id), "bind member");
        check_result(member_row->run(), "insert member");
      }
    }
  }

  std::uint64_t line_number = 0;
  for (int m = 0; m < kMeetings; ++m) {
    const std::string meeting_id = fixture_id(1, m);
    const double start = 1.6e9 + m * 3600.0;
    check(meeting_row->bind_all(meeting_id, fmt::format("Weekly {}", m), start, start + 2400.0),
          "bind meeting");
    check_result(meeting_row->run(), "insert meeting");
    std::vector<std::string> cast = {user_id};
    if (m % kRegularEvery == 0) cast.push_back(kRegular);
    while (cast.size() < 1 + kOthersPerMeeting)
      cast.push_back(speaker_id(anyone(rng)));
    for (const std::string& id : cast) {
      check(participant_row->bind_all(meeting_id, id), "bind participant");
      check_result(participant_row->run(), "insert participant");
    }
    for (int k = 0; k < kLinesPerMeeting; ++k) {
      // Every other line is the user's; the rest go round the others.
      const bool mine = k % 2 == 0;
      const std::string& who = mine ? cast[0] : cast[1 + (k / 2) % (cast.size() - 1)];
      check(line_row->bind_all(fixture_id(2, line_number++), meeting_id, who,
                               mine ? "microphone" : "system", k * 9.0, k * 9.0 + 8.4567,
                               start + k * 9.0),
            "bind segment");
      check_result(line_row->run(), "insert segment");
    }
  }
  check(commit_transaction(*tx), "commit");
  check(conn.execute("PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
}

std::shared_ptr<DbPool> open_library() {
  return vorma::bench::open_built_library(VORMA_BENCH_DATA_DIR, "speaker-listing-v1",
                                          "5,000-speaker, 1,000,000-line library", fill);
}

DbPool& library() {
  static std::shared_ptr<DbPool> pool = open_library();
  return *pool;
}

void run_list(benchmark::State& state, const std::optional<std::string>& search) {
  DbPool& pool = library();
  std::size_t listed = 0;
  for (auto _ : state) {
    auto entries = list_speakers(pool, search);
    if (!entries) {
      state.SkipWithError(entries.error().message.c_str());
      return;
    }
    listed = entries->size();
    benchmark::DoNotOptimize(entries->data());
  }
  state.counters["speakers"] = static_cast<double>(listed);
}

void BM_ListSpeakers(benchmark::State& state) { run_list(state, std::nullopt); }
BENCHMARK(BM_ListSpeakers)->Unit(benchmark::kMillisecond);

void BM_ListSpeakersSearch(benchmark::State& state) { run_list(state, "person example1"); }
BENCHMARK(BM_ListSpeakersSearch)->Unit(benchmark::kMillisecond);

void BM_SpeakerMeetingStats(benchmark::State& state) {
  DbPool& pool = library();
  std::size_t meetings = 0;
  for (auto _ : state) {
    auto detail = speaker_meeting_stats(pool, kRegular);
    if (!detail || !*detail) {
      state.SkipWithError(detail ? "no such speaker" : detail.error().message.c_str());
      return;
    }
    meetings = (*detail)->meetings.size();
    benchmark::DoNotOptimize(meetings);
  }
  state.counters["meetings"] = static_cast<double>(meetings);
}
BENCHMARK(BM_SpeakerMeetingStats)->Unit(benchmark::kMillisecond);

} // namespace
