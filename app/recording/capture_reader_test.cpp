/*
 * Checks the retry rules, then the enumerator over a fake audio system, then the PulseAudio
 * connector against a running test server. ScriptedDetection replaces both connection and clock: a
 * connect takes the next scripted answer and a pause is recorded instead of slept, so the retry
 * tests do not wait. The enumerator tests use an empty process table, which leaves the stream's
 * binary as the source of the id. The last test starts real recording children and is skipped when
 * no test server is found.
 */
#include "app/recording/capture_reader.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "platform/audio/testing/fake_audio_system.h"
#include "platform/audio/testing/pulse_test_env.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/prerequisite.h"
#include "vorma-core/testing/temp_dir.h"

// posix_spawnp takes the child's environment as an argument; passing this one gives the recorder
// the test's own.
extern char** environ;

namespace vorma::app::recording {
namespace {

using namespace std::chrono_literals;
using vorma::log::Level;

// One scripted answer per attempt: a connection failure, a whole-read
// failure or a reading.
struct Attempt {
  // When set, the connect itself fails and `read` is not used.
  std::optional<std::string> connect_error;
  Result<CaptureRead> read;
};

Attempt reading(CaptureRead read) { return {std::nullopt, std::move(read)}; }
Attempt read_failure(std::string text) { return {std::nullopt, fail(std::move(text))}; }
Attempt connect_failure(std::string text) { return {std::move(text), CaptureRead{}}; }

// mic-b has an empty set, not a missing one, so this reading counts as complete although nobody
// records there.
const CaptureRead kComplete = {{"mic-a", std::set<std::string>{"zoom"}, {}},
                               {"mic-b", std::set<std::string>{}, {}}};
// Two endpoints failed, to pin down which one the log names: the first in order, so "stream list
// refused" is expected and "later failure" is not.
const CaptureRead kPartial = {{"mic-a", std::set<std::string>{"zoom"}, {}},
                              {"mic-b", std::nullopt, "stream list refused"},
                              {"mic-c", std::nullopt, "later failure"}};

class ScriptedEnumerator final : public CaptureEnumerator {
public:
  explicit ScriptedEnumerator(Result<CaptureRead> answer) : answer_(std::move(answer)) {}
  Result<CaptureRead> read(std::set<std::string>* logged) override {
    // read_once passes null, so a retried reading leaves no per-application lines in the log.
    EXPECT_EQ(logged, nullptr) << "retried reads log no ids";
    return answer_;
  }

private:
  Result<CaptureRead> answer_;
};

// A detection that plays `attempts` in turn and records every pause.
struct ScriptedDetection {
  explicit ScriptedDetection(std::vector<Attempt> attempts)
      : script(std::make_shared<std::vector<Attempt>>(std::move(attempts))) {}

  // Both functions hold a pointer to this object, so it must outlive the detection it returns and
  // must not be moved meanwhile.
  MicDetection detection() {
    return {[this]() -> Result<std::unique_ptr<CaptureEnumerator>> {
              // An attempt beyond the script makes at() throw, and read_once turns that into a
              // failed attempt. The counter has already gone up by then, so comparing `connects`
              // with the script's size still reveals the extra attempt.
              const auto& next = script->at(connects++);
              if (next.connect_error) return fail(*next.connect_error);
              return std::make_unique<ScriptedEnumerator>(next.read);
            },
            [this](std::chrono::milliseconds pause) { pauses.push_back(pause); }};
  }

  std::shared_ptr<std::vector<Attempt>> script;
  std::size_t connects = 0;
  std::vector<std::chrono::milliseconds> pauses;
};

// Keeps just the line that reports an incomplete result, so other logging cannot upset the count.
std::vector<vorma::testing::LogCapture::Line> retry_lines(const vorma::testing::LogCapture& logs) {
  std::vector<vorma::testing::LogCapture::Line> out;
  for (const auto& line : logs.lines())
    if (line.message.find("no complete capture-session read") != std::string::npos)
      out.push_back(line);
  return out;
}

TEST(ReadWithRetry, CompletePartialAndFailedReads) {
  const std::string kWarning = "Call probe: no complete capture-session read, starting from ";
  struct Case {
    const char* name;
    std::vector<Attempt> script;
    int attempts;
    CaptureRead expected;
    std::size_t pauses;
    std::optional<Level> level; // of the no-complete-read line, when logged
    std::string message;
  };
  // In the case where a partial reading outlives later failures, attempt 1 supplies the returned
  // reading and attempt 3 supplies the logged text, "no server". With one attempt the same outcome
  // is logged at Debug instead of Warn.
  const Case cases[] = {
      {"complete at once", {reading(kComplete)}, 3, kComplete, 0, std::nullopt, ""},
      {"complete after a partial read",
       {reading(kPartial), reading(kComplete)},
       3,
       kComplete,
       1,
       std::nullopt,
       ""},
      {"complete after failures",
       {connect_failure("no server"), read_failure("lost"), reading(kComplete)},
       3,
       kComplete,
       2,
       std::nullopt,
       ""},
      {"partial three times",
       {reading(kPartial), reading(kPartial), reading(kPartial)},
       3,
       kPartial,
       2,
       Level::Warn,
       kWarning + "a partial read: endpoint mic-b: stream list refused"},
      {"the partial read outlives later failures",
       {reading(kPartial), read_failure("server went away"), connect_failure("no server")},
       3,
       kPartial,
       2,
       Level::Warn,
       kWarning + "a partial read: no server"},
      {"one failed attempt",
       {read_failure("Failed to list the audio inputs: gone")},
       1,
       {},
       0,
       Level::Debug,
       kWarning + "nothing: Failed to list the audio inputs: gone"},
      {"one partial attempt",
       {reading(kPartial)},
       1,
       kPartial,
       0,
       Level::Debug,
       kWarning + "a partial read: endpoint mic-b: stream list refused"},
  };
  for (const auto& c : cases) {
    vorma::testing::LogCapture logs;
    ScriptedDetection scripted(c.script);
    const auto read = read_with_retry(scripted.detection(), "Call probe", c.attempts, 2s);
    EXPECT_EQ(read, c.expected) << c.name;
    // Equal counts show that each attempt connected anew and that none followed a complete
    // reading.
    EXPECT_EQ(scripted.connects, c.script.size()) << c.name;
    // Builds the expected list as `pauses` copies of 2 s; a script of three attempts gives two.
    EXPECT_EQ(scripted.pauses, std::vector<std::chrono::milliseconds>(c.pauses, 2s)) << c.name;
    const auto lines = retry_lines(logs);
    if (!c.level) {
      EXPECT_TRUE(lines.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0].level, *c.level) << c.name;
    EXPECT_EQ(lines[0].message, c.message) << c.name;
  }
}

TEST(ProbeCaptureSessions, UsersOfTheBestReadOrNothing) {
  {
    ScriptedDetection scripted({reading(kPartial), reading(kPartial), reading(kPartial)});
    const auto users = probe_capture_sessions(scripted.detection(), 3);
    // zoom on mic-a is enough for an answer even though mic-b and mic-c could not be read.
    ASSERT_TRUE(users);
    EXPECT_EQ(users->ids, std::set<std::string>{"zoom"});
    EXPECT_EQ(scripted.pauses, (std::vector<std::chrono::milliseconds>{2s, 2s}));
  }
  {
    ScriptedDetection scripted({read_failure("gone")});
    EXPECT_FALSE(probe_capture_sessions(scripted.detection(), 1));
  }
  {
    // One scripted answer serves three allowed attempts, because an endpoint with an empty set is
    // complete and ends the loop at once.
    ScriptedDetection scripted({reading({{"mic-a", std::set<std::string>{}, {}}})});
    EXPECT_FALSE(probe_capture_sessions(scripted.detection(), 3)) << "nobody on the microphone";
  }
}

// The enumerator over an audio system, with a process table that knows no
// process, so every stream's binary names it.
class AudioEnumeratorTest : public ::testing::Test {
protected:
  static constexpr pid_t kOwnPid = 4242;

  // The monitor sits between the two microphones, so source numbers and positions in the reading
  // differ: source 3 becomes entry 1. Code that mixed up the two would put its streams in the
  // wrong place.
  AudioEnumeratorTest() {
    audio_->inputs = {source(1, "alsa_input.usb", false), source(2, "output.monitor", true),
                      source(3, "alsa_input.pci", false)};
  }

  static vorma::audio::DeviceInfo source(std::uint32_t index, std::string id, bool monitor) {
    auto d = audio::testing::fake_source(std::move(id), "", monitor ? "" : "microphone");
    d.index = index;
    d.is_monitor = monitor;
    return d;
  }
  static vorma::audio::ClientStream record(std::uint32_t device, std::int64_t pid,
                                           std::string binary, bool corked = false) {
    vorma::audio::ClientStream s;
    s.device_index = device;
    s.process_id = pid;
    s.binary = std::move(binary);
    s.corked = corked;
    return s;
  }
  // The folder stays empty, so no pid is found in it and neither owner nor package is looked up.
  // The fake audio system is shared with the fixture, so a test can set its streams before
  // reading.
  std::unique_ptr<CaptureEnumerator> enumerator() {
    return audio_capture_enumerator(audio_, ProcessIdentifier(folder_.path(), kOwnPid, ::getuid()));
  }

  vorma::testing::TempFolder folder_{"vorma-proc"};
  std::shared_ptr<audio::testing::FakeAudioSystem> audio_ =
      std::make_shared<audio::testing::FakeAudioSystem>();
};

TEST_F(AudioEnumeratorTest, EndpointsAreSourcesThatAreNoMonitors) {
  // Of the seven streams three remain: zoom on sources 1 and 3, and Chrome on 3, lower-cased. The
  // others drop out because source 2 is a monitor, slack is corked, one pid is this program's, and
  // source 9 is not listed.
  audio_->recording = {record(1, 500, "zoom"),        record(3, 500, "zoom"),
                       record(3, 501, "Chrome"),      record(2, 502, "obs"),
                       record(1, 503, "slack", true), record(1, kOwnPid, "vorma"),
                       record(9, 504, "discord")};
  const auto read = enumerator()->read(nullptr);
  ASSERT_TRUE(read) << read.error().message;
  const CaptureRead expected = {{"alsa_input.usb", std::set<std::string>{"zoom"}, {}},
                                {"alsa_input.pci", std::set<std::string>{"chrome", "zoom"}, {}}};
  EXPECT_EQ(*read, expected);
  const auto users = mic_users_from_read(*read);
  // An application on two microphones is listed under both, in the order of the reading.
  EXPECT_EQ(users.endpoints_of.at("zoom"),
            (std::vector<std::string>{"alsa_input.usb", "alsa_input.pci"}));
}

TEST_F(AudioEnumeratorTest, NewIdsAreLoggedOncePerLoggedSet) {
  audio_->recording = {record(1, 500, "zoom"), record(3, 500, "zoom")};
  vorma::testing::LogCapture logs;
  std::set<std::string> logged;
  auto reader = enumerator();
  // Three readings of two zoom streams meet the id six times. The first sighting logs it, the set
  // silences the next three, and the last reading has no set and so logs nothing.
  ASSERT_TRUE(reader->read(&logged));
  ASSERT_TRUE(reader->read(&logged));
  ASSERT_TRUE(reader->read(nullptr));
  std::vector<std::string> lines;
  for (const auto& line : logs.lines())
    if (line.message.starts_with("[session-monitor]")) {
      EXPECT_EQ(line.level, Level::Info);
      lines.push_back(line.message);
    }
  EXPECT_EQ(lines, std::vector<std::string>{"[session-monitor] (500, zoom, none) -> zoom"});
  EXPECT_EQ(logged, std::set<std::string>{"zoom"});
}

TEST_F(AudioEnumeratorTest, AServerThatDoesNotAnswerFailsTheWholeRead) {
  audio_->fail_enumeration = true;
  const auto read = enumerator()->read(nullptr);
  ASSERT_FALSE(read);
  // Inputs are listed before streams, so their error is the one that comes back, unchanged.
  EXPECT_EQ(read.error().message, "Failed to list the audio inputs: fake");
}

// A recording child posing as another program; ended by its pid.
class PosingRecorder {
public:
  PosingRecorder(const std::string& binary, const std::string& source) {
    // The property replaces the binary name the server reports, so the stream claims `binary`
    // while the process is really parecord.
    std::vector<std::string> args = {"parecord",
                                     "--client-name=Zoom",
                                     "--property=application.process.binary=" + binary,
                                     "--raw",
                                     "-d",
                                     source,
                                     "/dev/null"};
    // These pointers lead into the strings of `args`, which must stay unchanged until the spawn
    // call returns.
    std::vector<char*> argv;
    for (auto& a : args)
      argv.push_back(a.data());
    // The argument list has to end with a null pointer.
    argv.push_back(nullptr);
    // A failed spawn leaves the pid unspecified, so it is set to -1 for the destructor and the
    // test to recognise.
    if (posix_spawnp(&pid_, "parecord", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~PosingRecorder() {
    // Needed before the kill: a pid of -1 would signal every process this user may signal, and 0
    // the test's own process group.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // Waiting reaps the child, so no zombie remains and the recorder has ended before the
    // destructor returns.
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  // A copy would signal and wait for the same pid a second time, when it might already belong to
  // another process.
  PosingRecorder(const PosingRecorder&) = delete;
  PosingRecorder& operator=(const PosingRecorder&) = delete;
  pid_t pid() const { return pid_; }

private:
  pid_t pid_ = -1;
};

TEST(PulseCaptureReader, AnotherProgramOnTheMicrophoneIsReadByItsBinary) {
  auto env = audio::testing::PulseTestEnv::find();
  if (!env) VORMA_SKIP_MISSING("no test PulseAudio server");
  // The first call makes the connector, the second one connects.
  auto connected = pulse_capture_connector()();
  ASSERT_TRUE(connected) << connected.error().message; // the server is there
  // Refers into `connected`, which has to live as long as the readings go on. One connection
  // serves them all here, unlike in the retry loop.
  auto& reader = **connected;

  PosingRecorder zoom("zoom", env->mic_source);
  // PulseAudio names the monitor source of a sink by adding ".monitor" to the sink's name.
  PosingRecorder from_output("monitorzoom", env->system_sink + ".monitor");
  ASSERT_GT(zoom.pid(), 0);
  ASSERT_GT(from_output.pid(), 0);

  // The children connect in their own time: read until the microphone shows zoom.
  CaptureRead read;
  // Looks at `read` by reference, so it judges the newest reading whenever it is called.
  const auto on_mic = [&] {
    for (const auto& entry : read)
      if (entry.endpoint_id == env->mic_source && entry.apps && entry.apps->contains("zoom"))
        return true;
    return false;
  };
  // A steady clock keeps the 10 s limit right even if the system time is changed.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto next = reader.read(nullptr);
    ASSERT_TRUE(next) << next.error().message;
    read = std::move(*next);
    if (on_mic()) break;
    std::this_thread::sleep_for(100ms);
  }
  // The loop also ends when time runs out, so the condition is tested once more.
  ASSERT_TRUE(on_mic()) << "zoom never appeared on " << env->mic_source;

  // The monitor recorder is connected too (its stream is listed), yet the
  // system output is no endpoint.
  auto audio = vorma::audio::connect_pulse("vorma-tests");
  ASSERT_TRUE(audio) << audio.error().message;
  bool monitor_stream = false;
  // Up to 100 looks with 100 ms between them give the second child about 10 s to connect.
  for (int i = 0; i < 100 && !monitor_stream; ++i) {
    auto streams = (*audio)->source_outputs();
    ASSERT_TRUE(streams) << streams.error().message;
    // A stream without a process id compares unequal to the pid, so it needs no separate check.
    for (const auto& s : *streams)
      monitor_stream |= s.process_id == from_output.pid();
    if (!monitor_stream) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(monitor_stream);
  // A new reading is needed: an earlier one may predate the monitor stream, and its absence there
  // would prove nothing.
  auto final_read = reader.read(nullptr);
  ASSERT_TRUE(final_read) << final_read.error().message;
  for (const auto& entry : *final_read) {
    EXPECT_NE(entry.endpoint_id, env->system_sink + ".monitor");
    // Must hold before the next line looks inside the set; it also shows that no endpoint failed.
    ASSERT_TRUE(entry.apps) << entry.endpoint_id;
    EXPECT_FALSE(entry.apps->contains("monitorzoom")) << entry.endpoint_id;
  }
}

} // namespace
} // namespace vorma::app::recording
