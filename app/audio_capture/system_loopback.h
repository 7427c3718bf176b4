// The system-audio loop-back capture: records what the machine plays (the saved
// output, the default output, or every other application's playback mixed),
// downmixes it to mono and pushes it into the system ring, reopening the
// stream at the same rate when it is lost.
//
//   auto capture = start_loopback_capture(std::move(args)); // blocks until it reports
//   if (capture) log("capturing {} at {} Hz", capture->route_label(), capture->rate());
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/audio_capture/capture_types.h" // SampleProducer, SharedText, SharedOutputHook, CaptureCells
#include "platform/audio/audio_system.h"
#include "vorma-core/clock.h"
#include "vorma-core/error.h"
#include "vorma-core/thread.h"

namespace vorma::app::audio_capture {

// One way of capturing system audio, tried in the order of build_route_list.
struct CaptureRoute {
  enum class Kind : std::uint8_t {
    Pinned,          // the monitor of the saved output (sink id in `device_id`)
    DefaultEndpoint, // the monitor of the default output
    AllApps,         // every other application's playback, mixed
  };
  Kind kind = Kind::DefaultEndpoint;
  std::string device_id;
  bool operator==(const CaptureRoute&) const = default;
};

// Pinned (only with a saved output), DefaultEndpoint, AllApps.
std::vector<CaptureRoute> build_route_list(const std::optional<std::string>& saved_output);
// As logged: Pinned("id"), DefaultEndpoint, AllApps.
std::string route_display(const CaptureRoute& route);

// Stores in `output_in_use` the saved output when the opened route's device is
// that output, else nothing; on a change calls the hook with whether capture
// is now on the saved output.
void publish_output_in_use(const SharedText& output_in_use, const SharedOutputHook& output_hook,
                           const std::optional<std::string>& saved_output,
                           const std::optional<std::string>& device_id);

// What the capture thread reports once its first route is open.
struct LoopbackReport {
  std::string route_label; // the output's name ("System default" without one), or "All apps"
  std::uint32_t rate = 0;  // the sample rate of the samples pushed into the ring
};

struct LoopbackThreadArgs {
  std::shared_ptr<vorma::audio::AudioSystem> audio;
  std::optional<std::string> saved_output; // the saved systemAudioOutput id
  CaptureCells cells;  // output_in_use, output_hook, stream_discontinuity, system_boost_db
  SampleProducer ring; // producer half of the 96000-sample system ring (with its overflow counter)
  std::shared_ptr<std::atomic<bool>> stop;
  // Called exactly once: the first route opened, or the last route's error text.
  std::function<void(Result<LoopbackReport>)> report;
  Sleeper* sleeper = nullptr; // tests: the 500 ms reopen wait; null = the real sleeper
  // Set to the open stream's latency in microseconds (0 while unknown) so the
  // session can measure the echo delay; may be null.
  std::shared_ptr<std::atomic<std::uint64_t>> latency_us;
};

// The "loopback-capture" thread body: opens the first route that works, reports,
// then pumps samples until the stop flag is set, reopening on stream loss.
void loopback_capture_loop(LoopbackThreadArgs args);

// Owns the running thread: spawns "loopback-capture" and blocks until it
// reports. Destroying it (or stop()) sets the stop flag and joins.
class LoopbackCapture {
public:
  LoopbackCapture(LoopbackCapture&&) noexcept = default;
  LoopbackCapture& operator=(LoopbackCapture&& other) noexcept;
  ~LoopbackCapture();

  const std::string& route_label() const { return route_label_; }
  std::uint32_t rate() const { return rate_; }
  // The loop-back stream's current latency in microseconds; 0 while unknown.
  std::uint64_t latency_us() const;
  // Sets the stop flag and joins the thread; safe to call more than once.
  void stop();

private:
  friend Result<LoopbackCapture> start_loopback_capture(LoopbackThreadArgs args);
  LoopbackCapture() = default;

  std::string route_label_;
  std::uint32_t rate_ = 0;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::shared_ptr<std::atomic<std::uint64_t>> latency_us_;
  NamedThread thread_;
};

// Starts the capture thread (filling in `report`) and waits for its report. An
// error is the report's text or "capture thread exited before reporting".
Result<LoopbackCapture> start_loopback_capture(LoopbackThreadArgs args);

} // namespace vorma::app::audio_capture
