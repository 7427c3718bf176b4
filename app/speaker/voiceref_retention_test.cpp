/*
 * Checks which voice-reference files a sweep removes and how the sweeps follow each other. The
 * sweep tests write files with set ages around a fixed present, run one pass and compare the
 * counts with what is left on disk. The task tests replace the runtime by a scheduler that stores
 * timers and jobs, so days pass without waiting and each step runs in the test's own thread. Log
 * lines serve as evidence of what a background sweep did.
 */
#include "app/speaker/voiceref_retention.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/boot/tasks.h"
#include "app/database/testing/library_fixture.h"
#include "app/speaker/testing/voiceref_audio_fixture.h"
#include "vorma-core/ids.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::speaker {
namespace {
namespace fs = std::filesystem;
namespace fx = testing::voiceref_audio;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// A fixed present makes the ages exact, which the cases one second past the limit depend on.
const Clock::time_point kNow = Clock::time_point(1'800'000'000s);
constexpr auto kWeek = 7 * 24h;

class VoicerefRetention : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    LibraryTest::SetUp();
    fs::create_directories(voicerefs);
    exec("INSERT INTO meeting (id, startedAt) VALUES ('" + kept + "', 1)");
  }
  // A file in the folder last written `age` before now.
  fs::path file(const std::string& name, Clock::duration age) {
    const fs::path path = voicerefs / name;
    vorma::testing::write_file(path, "x");
    // Set after the write, because writing would bring the modification time back to the real
    // present.
    fx::set_modified(path, kNow - age);
    return path;
  }

  fs::path voicerefs = dir_.path() / "voicerefs";
  std::string kept = new_uuid_v4(); // has a meeting row
  std::string gone = new_uuid_v4(); // has none
};

TEST_F(VoicerefRetention, AgeFirstThenTheMeetingRow) {
  struct Case {
    std::string name;
    Clock::duration age;
    bool stays;
  } cases[] = {
      {kept + ".0.mixed.data", kWeek - 1h, true},
      {kept + ".1.mixed.data", kWeek, true}, // exactly seven days is not older
      {kept + ".2.mixed.data", kWeek + 1s, false},
      {kept + ".mic.data", 1h, true},
      {kept + ".system.data", kWeek + 1s, false},
      {kept + ".3.mixed.data", -1h, true}, // written in the future: age 0
      {gone + ".0.mixed.data", 1h, false},
      {gone + ".1.mixed.data", kWeek + 1h, false},
      {gone + ".system.data", 1s, false},
      {gone + ".4.mixed.data", -1h, false},
      {"notes.txt", 30 * kWeek, true},
      {gone + ".other.data", 30 * kWeek, true},
      {gone + ".data", 30 * kWeek, true},
      {".mic.data", 30 * kWeek, true},
      {gone + ".x.mixed.data", 30 * kWeek, true},
  };
  for (const Case& c : cases)
    file(c.name, c.age);
  fs::create_directories(voicerefs / (gone + ".5.mixed.data")); // a folder is no file

  vorma::testing::LogCapture logs;
  // Aged are `kept` 2, `kept` system and `gone` 1; orphans are `gone` 0, `gone` system and `gone`
  // 4. `gone` 1 meets both conditions but counts as aged, since age is checked first.
  EXPECT_EQ(sweep_voicerefs(voicerefs, pool(), kNow), (RetentionSweep{.aged = 3, .orphans = 3}));
  for (const Case& c : cases)
    EXPECT_EQ(fs::exists(voicerefs / c.name), c.stays) << c.name;
  EXPECT_TRUE(fs::exists(voicerefs / (gone + ".5.mixed.data")));
  // One week is 604800 s, and the file is one second older.
  EXPECT_TRUE(logs.contains("voiceref cleanup: expired " + kept + ".2.mixed.data (604801s old)"));
  EXPECT_TRUE(
      logs.contains("voiceref cleanup: orphaned " + gone + ".0.mixed.data (no meeting row)"));
}

TEST_F(VoicerefRetention, AnUnreadableLibraryKeepsYoungFiles) {
  const std::string broken = new_uuid_v4();
  // A row whose start is no time cannot be read.
  exec("INSERT INTO meeting (id, startedAt) VALUES ('" + broken + "', 'last spring')");
  const fs::path young = file(broken + ".0.mixed.data", 1h);
  const fs::path old = file(broken + ".1.mixed.data", kWeek + 1s);
  // The failed read protects only the young file; the old one goes by age without asking for the
  // row.
  EXPECT_EQ(sweep_voicerefs(voicerefs, pool(), kNow), (RetentionSweep{.aged = 1, .orphans = 0}));
  EXPECT_TRUE(fs::exists(young));
  EXPECT_FALSE(fs::exists(old));
  // A missing folder gives zero counts and no error.
  EXPECT_EQ(sweep_voicerefs(dir_.path() / "missing", pool(), kNow), RetentionSweep{});
}

// Holds the task's timers and jobs until the test runs them.
class ManualScheduler {
public:
  // Keeps each requested delay even after its timer has run, so a test can check the whole
  // schedule at its end.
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
  // Lets the next wait pass and runs the sweep it hands on.
  void run_next() {
    // Exactly one timer may be pending: none would mean that the chain broke, two that sweeps
    // could overlap.
    ASSERT_EQ(timers_.size(), 1u);
    auto timer = std::move(timers_.front());
    // Taken out before anything runs, because the job below sets the next timer in this same
    // queue.
    timers_.pop_front();
    timer();
    ASSERT_EQ(jobs_.size(), 1u);
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    job();
  }

private:
  std::deque<std::function<void()>> timers_;
  std::deque<std::function<void()>> jobs_;
};

TEST_F(VoicerefRetention, TheTaskSweepsAfterStartAndThenDaily) {
  const fs::path orphan = file(gone + ".0.mixed.data", 1h);
  const fs::path young = file(kept + ".0.mixed.data", 1h);
  ManualScheduler timers;
  Clock::time_point now = kNow;
  vorma::testing::LogCapture logs;
  // The clock captures `now` by reference, so moving the variable later changes the time the next
  // sweep sees.
  start_voiceref_retention(timers.scheduler(), voicerefs, pool_, [&] { return now; });
  EXPECT_EQ(timers.delays, (std::vector<std::chrono::milliseconds>{5s}));

  // The orphan goes and the young file stays, as only `kept` has a row.
  timers.run_next();
  EXPECT_FALSE(fs::exists(orphan));
  EXPECT_TRUE(fs::exists(young));
  EXPECT_TRUE(logs.contains("voiceref cleanup: removed 0 expired + 1 orphaned files"));

  logs.clear();
  timers.run_next();
  // Other code may log during the sweep, so only lines with this task's target are counted.
  std::vector<vorma::testing::LogCapture::Line> own;
  for (auto& line : logs.lines())
    if (line.target == "vorma_app::voiceref_retention") own.push_back(line);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].level, log::Level::Debug);
  EXPECT_EQ(own[0].message, "voiceref cleanup: nothing to clean");

  // The clock the task was given decides the ages.
  now += kWeek;
  timers.run_next();
  EXPECT_FALSE(fs::exists(young));
  EXPECT_TRUE(logs.contains("voiceref cleanup: removed 1 expired + 0 orphaned files"));
  // One delay from the start and one after each of the three sweeps make four.
  EXPECT_EQ(timers.delays, (std::vector<std::chrono::milliseconds>{5s, 24h, 24h, 24h}));
}

TEST_F(VoicerefRetention, AFailedSweepIsLoggedAndTheNextDayComes) {
  ManualScheduler timers;
  vorma::testing::LogCapture logs;
  // The null pool makes the sweep throw before it looks at a file.
  start_voiceref_retention(timers.scheduler(), voicerefs, nullptr, [] { return kNow; });
  timers.run_next();
  EXPECT_TRUE(logs.contains("voiceref cleanup task failed: The library database is not open"));
  // The next wait is a full day, so a failure causes neither a quick retry nor an end to the
  // sweeps.
  EXPECT_EQ(timers.delays.back(), 24h);
}

} // namespace
} // namespace vorma::app::speaker
