/*
 * Checks the two sweeps directly against folders with set modification times and a test database,
 * then the daily loop with a scheduler worked by hand. A fixed `now` is passed in throughout, so
 * ages are exact and the limits can be hit to the second. The loop's fixture builds on the sweeps'
 * fixture and adds a settings store and the manual scheduler, whose queued timer and job a test
 * releases one round at a time.
 */
#include "app/audio/retention.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "app/database/testing/library_fixture.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-core/ids.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::audio {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr double kNow = 1'800'000'000.0;
constexpr double kDay = 86'400.0;

class Retention : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    // The base class sets up first; the audio folder is then made inside its temporary directory.
    LibraryTest::SetUp();
    fs::create_directories(audio);
  }

  // A folder under the audio folder holding one file, last modified at `modified`.
  fs::path folder(const std::string& name, double modified) {
    const fs::path path = audio / name;
    fs::create_directories(path);
    vorma::testing::write_file(path / "audio_0.mp3", "x");
    // Set after the file is written, because adding an entry to a folder updates the folder's own
    // modification time.
    set_time(path, modified);
    return path;
  }

  // "audio.data" in the folder `name`, last modified at `modified`.
  fs::path data_file(const std::string& name, double modified) {
    const fs::path path = audio / name / "audio.data";
    fs::create_directories(path.parent_path());
    vorma::testing::write_file(path, "x");
    // Here the time goes on the file, since the stray sweep looks at the file's age and not at the
    // folder's.
    set_time(path, modified);
    return path;
  }

  // Takes the opposite way to the sweep's own reading: seconds to the system clock, then to the
  // file clock.
  static void set_time(const fs::path& path, double seconds) {
    const auto at = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(seconds)));
    fs::last_write_time(path, std::chrono::file_clock::from_sys(at));
  }

  // Writes the row directly, so a test can choose any start time and need not go through the app's
  // own way of creating meetings.
  void meeting(const std::string& id, double started_at, bool keep_audio = false) {
    exec(fmt::format("INSERT INTO meeting (id, startedAt, keepAudio) VALUES ('{}', {}, {})", id,
                     started_at, keep_audio ? 1 : 0));
  }

  fs::path audio = dir_.path() / "audio";
};

TEST_F(Retention, MeetingSweepDeletesOnlyOldUnkeptMeetingsWithRows) {
  struct Case {
    const char* name;
    std::optional<double> started_ago; // nothing: no meeting row
    double modified_ago;
    bool keep_audio;
    bool deleted;
  };
  // The first case meets all the conditions for deletion, and each later one breaks a single one
  // of them. The two cut-off cases sit at exactly 30 days, where the strict comparison still keeps
  // the folder.
  const Case cases[] = {
      {"started and modified 31 days ago", 31 * kDay, 31 * kDay, false, true},
      {"the same, marked to keep", 31 * kDay, 31 * kDay, true, false},
      {"modified yesterday", 31 * kDay, 1 * kDay, false, false},
      {"started yesterday", 1 * kDay, 31 * kDay, false, false},
      {"started exactly at the cut-off", 30 * kDay, 31 * kDay, false, false},
      {"modified exactly at the cut-off", 31 * kDay, 30 * kDay, false, false},
      {"no meeting row", std::nullopt, 400 * kDay, false, false},
  };
  std::vector<std::pair<const Case*, std::string>> ids;
  for (const Case& c : cases) {
    const std::string id = new_uuid_v4();
    if (c.started_ago) meeting(id, kNow - *c.started_ago, c.keep_audio);
    folder(id, kNow - c.modified_ago);
    // Keeps the case beside its random id; the pointers stay valid because the array outlives the
    // list.
    ids.emplace_back(&c, id);
  }
  // Folders no meeting id names stay, and are not reported as orphans.
  for (const char* name : {".active_session", ".orphaned-1700000000", "x"})
    folder(name, kNow - 400 * kDay);

  vorma::testing::LogCapture logs;
  // Only the first case may go, so the count is one.
  EXPECT_EQ(sweep_meeting_audio(audio, pool(), 30, kNow), 1u);

  for (const auto& [c, id] : ids)
    EXPECT_EQ(fs::exists(audio / id), !c->deleted) << c->name;
  for (const char* name : {".active_session", ".orphaned-1700000000", "x"})
    EXPECT_TRUE(fs::exists(audio / name)) << name;
  // 31 days are 31 × 86,400 = 2,678,400 seconds.
  EXPECT_TRUE(logs.contains("Audio cleanup: deleted audio for meeting " + ids[0].second +
                            " (started 2678400s ago)"));
  // All orphan lines are gathered and compared as a whole, so a report about one of the specially
  // named folders would fail the test as well. The last case is the one without a row.
  std::vector<std::string> orphans;
  for (const auto& line : logs.lines())
    if (line.message.starts_with("Audio cleanup: skipping orphaned directory "))
      orphans.push_back(line.message);
  EXPECT_EQ(orphans, (std::vector<std::string>{"Audio cleanup: skipping orphaned directory " +
                                               ids.back().second + " (no DB record)"}));
}

TEST_F(Retention, AFailedReadKeepsTheFolder) {
  const std::string id = new_uuid_v4();
  // A row whose start is no time cannot be read.
  exec("INSERT INTO meeting (id, startedAt) VALUES ('" + id + "', 'last spring')");
  // The folder is well past the 30 days, so its age gives no reason to keep it; only the failed
  // read does.
  folder(id, kNow - 100 * kDay);
  vorma::testing::LogCapture logs;
  EXPECT_EQ(sweep_meeting_audio(audio, pool(), 30, kNow), 0u);
  EXPECT_TRUE(fs::exists(audio / id));
  EXPECT_TRUE(logs.contains("Audio cleanup: failed to fetch meeting " + id + ": "));
}

TEST_F(Retention, AnUnlistableAudioFolderCountsNothing) {
  // The missing folder ends the walk before it starts: the sweep returns zero and does not throw.
  EXPECT_EQ(sweep_meeting_audio(dir_.path() / "missing", pool(), 30, kNow), 0u);
}

TEST_F(Retention, StrayDataSweepRemovesOnlyOldDataFilesOfMeetingFolders) {
  struct Case {
    const char* name;
    std::string folder;
    double modified_ago;
    bool removed;
  };
  // None of these folders has a meeting row, since this sweep does not ask the database. The limit
  // of 3600 s is strict, so one second more decides between keeping and removing; a file dated in
  // the future stays.
  const Case cases[] = {
      {"two hours old", new_uuid_v4(), 2 * 3600.0, true},
      {"59 minutes old", new_uuid_v4(), 59 * 60.0, false},
      {"exactly an hour old", new_uuid_v4(), 3600.0, false},
      {"an hour and a second old", new_uuid_v4(), 3601.0, true},
      {"modified in the future", new_uuid_v4(), -3 * 3600.0, false},
      {"the live session's", ".active_session", 5 * 3600.0, false},
      {"a folder no id names", "x", 5 * 3600.0, false},
  };
  for (const Case& c : cases)
    data_file(c.folder, kNow - c.modified_ago);
  vorma::testing::LogCapture logs;
  sweep_stray_audio_data(audio, kNow);
  for (const Case& c : cases) {
    const fs::path path = audio / c.folder / "audio.data";
    EXPECT_EQ(fs::exists(path), !c.removed) << c.name;
    // The log line must appear exactly for the files that went, so a kept file that was reported
    // as removed fails too.
    EXPECT_EQ(logs.contains("Audio cleanup: removed stray " + path.string()), c.removed) << c.name;
  }
}

// Holds the sweep's timers and jobs until the test runs them.
class ManualScheduler {
public:
  std::vector<std::chrono::milliseconds> delays;

  boot::TaskScheduler scheduler() {
    return boot::TaskScheduler{
        [this](std::chrono::milliseconds delay, std::function<void()> task) {
          delays.push_back(delay);
          timers_.push_back(std::move(task));
        },
        [this](std::function<void()> job) { jobs_.push_back(std::move(job)); },
    };
  }
  // Lets the next wait pass and runs the round it hands on.
  void run_next() {
    // One waiting timer, no more and no fewer, shows that the round before scheduled exactly one
    // successor.
    ASSERT_EQ(timers_.size(), 1u);
    auto timer = std::move(timers_.front());
    // Taken off the queue before the round runs, so the timer that round adds is the only one left
    // for the next call.
    timers_.pop_front();
    timer();
    // The timer itself must not sweep, only pass one job to the blocking side.
    ASSERT_EQ(jobs_.size(), 1u);
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    job();
  }

private:
  std::deque<std::function<void()>> timers_;
  std::deque<std::function<void()>> jobs_;
};

class RetentionLoop : public Retention {
protected:
  void SetUp() override {
    Retention::SetUp();
    settings::Settings first = settings::default_settings();
    // An empty value means forever, so the loop starts with the meeting sweep switched off until a
    // test sets a period.
    first.audio_retention_days = std::nullopt;
    store = std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json", first);
  }

  RetentionInputs inputs() {
    // The clock reads the member through `this` at each call, so the fixture has to outlive the
    // loop's rounds.
    return {audio, pool_, store, [this] { return now; }};
  }

  // Goes through the store that the loop already holds, so the next round sees the change in its
  // snapshot.
  void set_days(Json days) {
    auto changed = store->update_settings(Json{{"audioRetentionDays", days}});
    ASSERT_TRUE(changed) << changed.error().message;
  }

  std::shared_ptr<settings::SettingsStore> store;
  ManualScheduler timers;
  double now = kNow;
};

TEST_F(RetentionLoop, RoundsReadTheSettingAnewAndAlwaysSweepStrayData) {
  const std::string id = new_uuid_v4();
  // Old enough to be deleted from the start, so only the retention setting decides in which round
  // it goes.
  meeting(id, kNow - 31 * kDay);
  folder(id, kNow - 31 * kDay);
  const fs::path stray = data_file(new_uuid_v4(), kNow - 2 * 3600.0);

  vorma::testing::LogCapture logs;
  audio_retention_sweep(inputs(), timers.scheduler());
  // Starting the loop only queues the first wait; nothing has been swept yet.
  EXPECT_EQ(timers.delays, (std::vector<std::chrono::milliseconds>{5s}));

  // Forever: the meeting stays, the stray file goes.
  timers.run_next();
  EXPECT_TRUE(fs::exists(audio / id));
  EXPECT_FALSE(fs::exists(stray));
  EXPECT_TRUE(logs.contains("Audio cleanup: skipped (retention: forever)"));
  EXPECT_EQ(timers.delays.back(), 24h);

  set_days(30);
  // Same folder and same clock as in the round before; only the setting has changed.
  timers.run_next();
  EXPECT_FALSE(fs::exists(audio / id));
  EXPECT_TRUE(logs.contains("Audio cleanup: removed audio for 1 meeting(s) (retention: 30 days)"));

  // The folder is already gone, so this round finds nothing and logs the other outcome.
  timers.run_next();
  EXPECT_TRUE(logs.contains("Audio cleanup: nothing to clean (retention: 30 days)"));
  // The first wait is 5 s, and each of the three rounds has added one of a day, whatever its
  // outcome.
  EXPECT_EQ(timers.delays, (std::vector<std::chrono::milliseconds>{5s, 24h, 24h, 24h}));
}

TEST_F(RetentionLoop, AFailedMeetingSweepIsLoggedAndTheRoundGoesOn) {
  set_days(30);
  const fs::path stray = data_file(new_uuid_v4(), kNow - 2 * 3600.0);
  RetentionInputs without_library = inputs();
  // A missing pool makes the meeting sweep throw. The stray file must go all the same and the next
  // round must be scheduled, which shows that the throw stayed inside its own sweep.
  without_library.pool = nullptr;
  vorma::testing::LogCapture logs;
  audio_retention_sweep(std::move(without_library), timers.scheduler());
  timers.run_next();
  EXPECT_TRUE(logs.contains("Audio cleanup task failed: The library database is not open"));
  EXPECT_FALSE(fs::exists(stray));
  EXPECT_EQ(timers.delays.back(), 24h);
}

} // namespace
} // namespace vorma::app::audio
