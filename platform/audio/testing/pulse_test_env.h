// Helpers for tests against the test PulseAudio daemon that scripts/test starts
// (tests/services/start-pulse.sh): device names, a tone player, a tone meter and
// pactl for loading and unloading test devices.
//
//   auto env = vorma::audio::testing::PulseTestEnv::find();
//   if (!env) VORMA_SKIP_MISSING("no test PulseAudio server");  // vorma-core/testing
//   auto audio = connect_pulse("vorma-tests");
//   ASSERT_TRUE(audio);  // the server is there: failing to reach it is a fault
//   TonePlayer tone(env->mic_feed_sink, 1000.0);
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <vector>

extern char** environ;

namespace vorma::audio::testing {

struct PulseTestEnv {
  std::string system_sink;
  std::string mic_feed_sink;
  std::string mic_source;
  // Held while the env lives: the tests share the daemon's sinks and the
  // microphone feed, so one test's tone would reach another's meter.
  std::shared_ptr<const int> daemon_lock;

  // The test daemon's device names, or nothing when no test server was
  // started: the one reason for an audio test to skip. Waits until no other
  // test process holds the daemon.
  static std::optional<PulseTestEnv> find() {
    const char* server = std::getenv("PULSE_SERVER");
    const char* sys = std::getenv("VORMA_TEST_SYSTEM_SINK");
    const char* feed = std::getenv("VORMA_TEST_MIC_FEED_SINK");
    const char* mic = std::getenv("VORMA_TEST_MIC_SOURCE");
    if (!server || !sys || !feed || !mic) return std::nullopt;
    return PulseTestEnv{sys, feed, mic, lock_daemon(server)};
  }

private:
  // An exclusive lock on a file beside the daemon's socket ("unix:/dir/native").
  static std::shared_ptr<const int> lock_daemon(std::string server) {
    if (server.starts_with("unix:")) server.erase(0, 5);
    const std::size_t slash = server.rfind('/');
    const std::string dir = slash == std::string::npos ? "/tmp" : server.substr(0, slash);
    const int fd = ::open((dir + "/vorma-tests.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    return std::shared_ptr<const int>(new int(fd), [](const int* held) {
      ::close(*held); // releases the lock
      delete held;
    });
  }
};

// Plays a sine tone (mono, 48 kHz, s16le, amplitude 0.5) into a sink with
// paplay for `seconds`, looping nothing; stops it on destruction.
class TonePlayer {
public:
  TonePlayer(const std::string& sink, double hz, double seconds = 10.0) {
    char pattern[] = "/tmp/vorma-tone-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0) return;
    ::close(fd);
    path_ = pattern;
    {
      std::ofstream out(path_, std::ios::binary);
      const int n = static_cast<int>(48000 * seconds);
      for (int i = 0; i < n; ++i) {
        auto v = static_cast<std::int16_t>(16384.0 *
                                           std::sin(2.0 * std::numbers::pi * hz * i / 48000.0));
        out.write(reinterpret_cast<const char*>(&v), sizeof v);
      }
    }
    std::string device = "--device=" + sink;
    std::vector<std::string> args = {
        "paplay",       "--raw", "--format=s16le",           "--rate=48000",
        "--channels=1", device,  "--client-name=vorma-tone", path_};
    std::vector<char*> argv;
    for (auto& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "paplay", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~TonePlayer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TonePlayer(const TonePlayer&) = delete;
  TonePlayer& operator=(const TonePlayer&) = delete;

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

private:
  std::string path_;
  pid_t pid_ = -1;
};

// The output of `pactl` with a fixed argument line (never outside input), trimmed.
inline std::string pactl(const std::string& args) {
  std::string out;
  if (FILE* pipe = ::popen(("pactl " + args).c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
      out += buffer;
    ::pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
    out.pop_back();
  return out;
}

// Power of one frequency in a signal (Goertzel), normalised by its length.
inline double tone_power(std::span<const float> samples, double hz, double rate) {
  const double w = 2.0 * std::numbers::pi * hz / rate;
  const double coeff = 2.0 * std::cos(w);
  double s1 = 0.0, s2 = 0.0;
  for (float x : samples) {
    const double s0 = x + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  const double n = samples.empty() ? 1.0 : static_cast<double>(samples.size());
  return power / (n * n);
}

} // namespace vorma::audio::testing
