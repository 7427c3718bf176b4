/*
 * Captures what the computer plays and pushes it into a sample ring from a thread of its own.
 * start_loopback_capture spawns that thread and blocks until loopback_capture_loop reports the
 * first opened route or an error. Stream callbacks add packets to a LoopbackMix and wake the
 * capture thread, which takes the mix, fills the ring and updates the shared cells. When a stream
 * is lost, the loop tries the route list again until something opens or the stop flag is set. The
 * sample rate reported at the start holds for the whole session, whichever route is open later.
 */
#include "app/audio_capture/system_loopback.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "app/audio_capture/output_volume.h"
#include "app/audio_capture/process_loopback.h"
#include "vorma-core/log.h"
#include "vorma-core/wake_signal.h"

namespace vorma::app::audio_capture {

namespace {

constexpr std::string_view kTarget = "audio_capture::loopback";
// Used only for the first opening; a reopened AllApps route takes the session's rate.
constexpr std::uint32_t kAppsFirstRate = 48000;
// Bounds the wait when no packet arrives. stop() sets a flag without waking the thread, so this is
// also how long the streaming loop may take to notice it.
constexpr std::chrono::milliseconds kWakeAtLeastEvery{100};
// Pause between two passes over the route list. The stop flag is read again only after it, so
// stop() can block this long during an outage.
constexpr std::chrono::milliseconds kReopenWait{500};
// The mix input that endpoint packets go to; add_input and add_packet have to name the same one.
constexpr int kEndpointInput = 0;

// What the audio thread tells the capture thread about an open stream.
struct StreamEvents {
  WakeSignal wake;
  std::mutex mutex;
  // Guarded by the mutex. The first text stays, as later failures don't overwrite it.
  std::optional<std::string> lost; // the failure text once the stream failed
};

// One open route: its mix, its stream(s) and what the session is told about it.
struct LoopbackStream {
  std::string label;
  std::optional<std::string> device_id; // the output's id; none for AllApps
  std::uint32_t rate = 0;
  // Callbacks hold this weakly, so one that comes after the stream is gone finds nothing to wake.
  std::shared_ptr<StreamEvents> events = std::make_shared<StreamEvents>();
  // Declared before the streams so that it outlives their callbacks.
  std::unique_ptr<LoopbackMix> mix;
  // An opened route sets either endpoint or apps, and the other stays null; the capture loop tells
  // the two kinds apart by this.
  std::unique_ptr<vorma::audio::RecordStream> endpoint;
  std::unique_ptr<AppsLoopback> apps;

  std::uint64_t latency_us() const {
    if (endpoint) return endpoint->latency_us();
    return apps ? apps->latency_us() : 0;
  }
};

// The order counts too: right before left is not taken as stereo.
bool is_stereo(std::span<const vorma::audio::ChannelPosition> map) {
  return map.size() == 2 && map[0] == vorma::audio::ChannelPosition::FrontLeft &&
         map[1] == vorma::audio::ChannelPosition::FrontRight;
}

// Connects and starts the monitor stream of one output in f32 with the given
// channel positions.
Status init_loopback_stream(vorma::audio::AudioSystem& audio, const std::string& monitor,
                            std::uint32_t rate,
                            std::vector<vorma::audio::ChannelPosition> channel_map,
                            LoopbackStream& stream) {
  vorma::audio::RecordRequest request;
  request.source_id = monitor;
  request.spec = {vorma::audio::SampleFormat::F32, rate,
                  static_cast<std::uint8_t>(channel_map.size())};
  request.channel_map = std::move(channel_map);
  request.stream_name = "loopback";
  // Losing the output must show as a lost stream, not as a silent move.
  request.stay_on_device = true;
  // Read from the request because channel_map has just been moved into it, and before the request
  // itself is moved into open_record.
  std::vector<float> weights = downmix_weights(request.channel_map);
  // A plain pointer works although LoopbackStream is moved around later: the move hands over the
  // owner, and the mix keeps its address.
  LoopbackMix* mix = stream.mix.get();
  std::weak_ptr<StreamEvents> weak = stream.events;
  request.on_data = [mix, weights, weak](const vorma::audio::RecordPacket& packet) {
    // The samples go into the mix before the wake, so the woken thread finds them there.
    mix->add_packet(kEndpointInput, packet, weights);
    if (auto events = weak.lock()) events->wake.notify();
  };
  request.on_failure = [weak](vorma::audio::StreamFailure, const std::string& text) {
    if (auto events = weak.lock()) {
      {
        std::lock_guard lock(events->mutex);
        if (!events->lost) events->lost = text;
      }
      // Outside the lock, so the woken thread doesn't run straight into a mutex still held here.
      events->wake.notify();
    }
  };
  auto opened = audio.open_record(std::move(request));
  if (!opened) return fail("Initialize: {}", opened.error().message);
  if (auto st = (*opened)->start(); !st) return fail("Start: {}", st.error().message);
  // Stored only once started. After a failure the endpoint is still null and the caller can try
  // again with the same LoopbackStream.
  stream.endpoint = std::move(*opened);
  return {};
}

Result<LoopbackStream> open_endpoint_loopback(vorma::audio::AudioSystem& audio,
                                              const vorma::audio::DeviceInfo& sink,
                                              std::string label, bool reopen, std::uint32_t rate) {
  if (sink.monitor_source.empty()) return fail("activate {}: the output has no monitor", sink.id);
  std::vector<vorma::audio::ChannelPosition> map = sink.channel_map;
  // A map that doesn't fit the channel count can't be matched to the samples. With 6 native
  // channels and a 2-entry map, stereo is requested instead.
  if (map.empty() || map.size() != sink.native.channels) map = stereo_channel_map();
  log::info(kTarget, "[loopback] endpoint loopback on {}, {} channels", label, map.size());

  LoopbackStream stream;
  stream.label = std::move(label);
  stream.device_id = sink.id;
  // A reopened stream is requested at the session's rate, not the new output's own. If the session
  // began at 44100 and the next output runs at 48000, it is still opened at 44100.
  stream.rate = reopen ? rate : sink.native.rate;
  stream.mix = std::make_unique<LoopbackMix>(stream.rate);
  stream.mix->add_input(kEndpointInput);
  auto st = init_loopback_stream(audio, sink.monitor_source, stream.rate, map, stream);
  // A refused stereo request isn't repeated, since the second try would be the same. The map was
  // passed by copy above, so it can still be read here.
  if (!st && !is_stereo(map)) {
    log::warn(kTarget, "[loopback] {} channel capture refused ({}), using stereo", map.size(),
              st.error().message);
    st =
        init_loopback_stream(audio, sink.monitor_source, stream.rate, stereo_channel_map(), stream);
  }
  VORMA_TRY(st);
  return stream;
}

std::string device_label(const vorma::audio::DeviceInfo& sink) {
  return sink.description.empty() ? "System default" : sink.description;
}

// The rate counts only when reopen is true; on the first opening each route picks its own.
Result<LoopbackStream> open_capture_route(const std::shared_ptr<vorma::audio::AudioSystem>& audio,
                                          const CaptureRoute& route, bool reopen,
                                          std::uint32_t rate) {
  switch (route.kind) {
  case CaptureRoute::Kind::DefaultEndpoint: {
    auto sink = audio->default_output();
    if (!sink) return fail("device enumerator: {}", sink.error().message);
    // The query can succeed and still find no output, which is a different error from a failed
    // query.
    if (!*sink) return fail("no default render device: the audio server has none");
    return open_endpoint_loopback(*audio, **sink, device_label(**sink), reopen, rate);
  }
  case CaptureRoute::Kind::Pinned: {
    auto sinks = audio->output_devices();
    if (!sinks) return fail("device enumerator: {}", sinks.error().message);
    auto sink = std::ranges::find(*sinks, route.device_id, &vorma::audio::DeviceInfo::id);
    // An unplugged output ends up here, and the error sends open_first_route on to the next route.
    if (sink == sinks->end()) return fail("output {} isn't connected", route.device_id);
    return open_endpoint_loopback(*audio, *sink, device_label(*sink), reopen, rate);
  }
  case CaptureRoute::Kind::AllApps: {
    // No device_id is set, so this route has no volume tracking and never counts as the saved
    // output.
    LoopbackStream stream;
    stream.label = "All apps";
    stream.rate = reopen ? rate : kAppsFirstRate;
    stream.mix = std::make_unique<LoopbackMix>(stream.rate);
    std::weak_ptr<StreamEvents> weak = stream.events;
    VORMA_ASSIGN_OR_RETURN(auto apps, open_apps_loopback(audio, stream.rate, *stream.mix, [weak] {
                             if (auto events = weak.lock()) events->wake.notify();
                           }));
    stream.apps = std::move(apps);
    return stream;
  }
  }
  return fail("no capture route");
}

// Tries the routes in order; the last error is left in `last_error`.
std::optional<LoopbackStream> open_first_route(const LoopbackThreadArgs& args, bool reopen,
                                               std::uint32_t rate, std::string& last_error) {
  // Each pass starts from the top, so a saved output that is back gets picked again, but only once
  // the current stream has been lost.
  for (const CaptureRoute& route : build_route_list(args.saved_output)) {
    auto stream = open_capture_route(args.audio, route, reopen, rate);
    if (stream) return std::move(*stream);
    last_error = stream.error().message;
    log::warn(kTarget, "[loopback] {} failed to open ({}), trying the next route",
              route_display(route), last_error);
  }
  return std::nullopt;
}

void set_latency(const LoopbackThreadArgs& args, std::uint64_t value) {
  if (args.latency_us) args.latency_us->store(value, std::memory_order_relaxed);
}

// Pumps the open stream into the ring until the stop flag is set (nothing) or
// the stream is lost (its error text).
std::optional<std::string> stream_until_lost(LoopbackThreadArgs& args, LoopbackStream& stream) {
  // Local on purpose: tracking has ended by the time the caller resets the boost cell, so it can't
  // write an old value over the reset.
  std::unique_ptr<OutputVolumeTracking> tracking;
  if (stream.endpoint && stream.device_id) {
    auto started =
        start_output_volume_tracking(args.audio, *stream.device_id, args.cells.system_boost_db);
    if (started)
      tracking = std::move(*started);
    else
      log::warn(kTarget, "[loopback] output volume not tracked: {}", started.error().message);
  }
  std::vector<float> samples;
  // clear() keeps this capacity, so takes up to the ring's size need no new allocation.
  samples.reserve(kSampleRingCapacity);
  std::optional<std::string> lost;
  while (!args.stop->load()) {
    stream.events->wake.wait_for(kWakeAtLeastEvery);
    if (stream.apps) {
      // A failed refresh doesn't leave the loop at once; the samples already mixed are still taken
      // and pushed below.
      if (auto st = stream.apps->refresh(); !st) lost = st.error().message;
    }
    samples.clear();
    LoopbackMix::Taken taken = stream.mix->take(samples);
    // The flag is only raised here, never lowered, so an event can't be wiped out by a later pass
    // without one.
    if (taken.discontinuity && args.cells.stream_discontinuity)
      args.cells.stream_discontinuity->store(true);
    args.ring.push_or_count(samples);
    if (tracking) tracking->evaluate(taken.peak);
    set_latency(args, stream.latency_us());
    {
      std::lock_guard lock(stream.events->mutex);
      // Checked after the push, so audio that arrived before the failure still reaches the ring. A
      // refresh error from this pass takes precedence.
      if (!lost && stream.events->lost) lost = stream.events->lost;
    }
    if (lost) return lost;
  }
  return std::nullopt;
}

} // namespace

// The order is the preference: the saved output if there is one, then the default output, then all
// apps. Without a saved output the list has two entries.
std::vector<CaptureRoute> build_route_list(const std::optional<std::string>& saved_output) {
  std::vector<CaptureRoute> routes;
  if (saved_output) routes.push_back({CaptureRoute::Kind::Pinned, *saved_output});
  routes.push_back({CaptureRoute::Kind::DefaultEndpoint, {}});
  routes.push_back({CaptureRoute::Kind::AllApps, {}});
  return routes;
}

std::string route_display(const CaptureRoute& route) {
  switch (route.kind) {
  case CaptureRoute::Kind::Pinned: return fmt::format("Pinned(\"{}\")", route.device_id);
  case CaptureRoute::Kind::DefaultEndpoint: return "DefaultEndpoint";
  case CaptureRoute::Kind::AllApps: return "AllApps";
  }
  return "AllApps";
}

void publish_output_in_use(const SharedText& output_in_use, const SharedOutputHook& output_hook,
                           const std::optional<std::string>& saved_output,
                           const std::optional<std::string>& device_id) {
  if (!output_in_use) return;
  std::optional<std::string> now;
  // Ids are compared, not route kinds. If the saved output couldn't be opened as Pinned but is
  // also the default, it still counts as in use; on another output or AllApps the value is empty.
  if (saved_output && device_id && *saved_output == *device_id) now = saved_output;
  bool changed = false;
  {
    std::lock_guard lock(output_in_use->mutex);
    changed = output_in_use->value != now;
    output_in_use->value = now;
  }
  // Reopening on the same output changes nothing, so the hook isn't called again.
  if (!changed || !output_hook) return;
  std::optional<std::function<void(bool)>> hook;
  {
    std::lock_guard lock(output_hook->mutex);
    // Copied under the lock and called after it, so a hook that takes the same mutex can't
    // deadlock.
    hook = output_hook->hook;
  }
  if (hook && *hook) (*hook)(now.has_value());
}

void loopback_capture_loop(LoopbackThreadArgs args) {
  Sleeper& sleeper = args.sleeper ? *args.sleeper : real_sleeper();
  if (!args.audio || !args.stop) {
    // A report is due on each early return, because start_loopback_capture is waiting for it.
    args.report(fail("no capture route"));
    return;
  }
  std::string last_error = "no capture route";
  std::optional<LoopbackStream> stream = open_first_route(args, false, 0, last_error);
  if (!stream) {
    args.report(fail("{}", last_error));
    return;
  }
  // Done before the report, so the cell is already right when the starter returns.
  publish_output_in_use(args.cells.output_in_use, args.cells.output_hook, args.saved_output,
                        stream->device_id);
  // Fixed here for the session: the caller learns the rate once, and later openings have to match
  // it.
  const std::uint32_t rate = stream->rate;
  args.report(LoopbackReport{stream->label, rate});
  log::info(kTarget, "[loopback] capture started");

  for (;;) {
    std::optional<std::string> lost = stream_until_lost(args, *stream);
    if (!lost) break;
    log::warn(kTarget, "[loopback] lost {} ({}), reopening", stream->label, *lost);
    // The old stream is closed before another is opened, so the two never run side by side.
    stream.reset();
    set_latency(args, 0);
    // AllApps has no tracking to write this cell, so the lost output's last boost would otherwise
    // stay in force.
    if (args.cells.system_boost_db) args.cells.system_boost_db->store(0.0f);
    bool warned = false;
    while (!args.stop->load()) {
      stream = open_first_route(args, true, rate, last_error);
      if (stream) break;
      if (!warned) {
        log::warn(kTarget, "[loopback] no output to reopen yet ({}), retrying", last_error);
        // One such line per outage, not one every half second.
        warned = true;
      }
      sleeper.sleep_for(kReopenWait);
    }
    // Empty only if the stop flag ended the retries.
    if (!stream) break;
    log::info(kTarget, "[loopback] reopened on {}", stream->label);
    publish_output_in_use(args.cells.output_in_use, args.cells.output_hook, args.saved_output,
                          stream->device_id);
    // Samples are missing for the time of the outage, so their count no longer matches the clock.
    if (args.cells.stream_discontinuity) args.cells.stream_discontinuity->store(true);
  }
  log::info(kTarget, "[loopback] capture stopped");
}

LoopbackCapture& LoopbackCapture::operator=(LoopbackCapture&& other) noexcept {
  if (this != &other) {
    // The current thread has to end first. Once its stop flag is replaced, this object could no
    // longer tell it to finish.
    stop();
    route_label_ = std::move(other.route_label_);
    rate_ = other.rate_;
    stop_ = std::move(other.stop_);
    latency_us_ = std::move(other.latency_us_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

LoopbackCapture::~LoopbackCapture() { stop(); }

std::uint64_t LoopbackCapture::latency_us() const {
  return latency_us_ ? latency_us_->load(std::memory_order_relaxed) : 0;
}

void LoopbackCapture::stop() {
  // The flag goes first, as the join would otherwise wait for a loop that nobody ends. A second
  // call, or one on a moved-from object, does nothing.
  if (stop_) stop_->store(true);
  if (thread_.joinable()) thread_.join();
}

Result<LoopbackCapture> start_loopback_capture(LoopbackThreadArgs args) {
  // Shared between starter and thread, since the thread keeps its copy long after the starter has
  // returned.
  struct ReportSlot {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Result<LoopbackReport>> report;
    bool exited = false;
  };
  auto slot = std::make_shared<ReportSlot>();
  // Only missing cells are created, so a caller can pass its own flag and watch or stop the
  // capture through it.
  if (!args.stop) args.stop = std::make_shared<std::atomic<bool>>(false);
  if (!args.latency_us) args.latency_us = std::make_shared<std::atomic<std::uint64_t>>(0);
  args.report = [slot](Result<LoopbackReport> report) {
    std::lock_guard lock(slot->mutex);
    if (!slot->report) slot->report = std::move(report);
    slot->changed.notify_all();
  };

  LoopbackCapture capture;
  // Copied before args moves into the thread, so both sides hold the same flag and latency cell.
  capture.stop_ = args.stop;
  capture.latency_us_ = args.latency_us;
  auto thread = NamedThread::spawn("loopback-capture", [slot, args = std::move(args)]() mutable {
    // Marks the end also when the body ends by an exception.
    struct ExitMark {
      ReportSlot& slot;
      ~ExitMark() {
        std::lock_guard lock(slot.mutex);
        slot.exited = true;
        slot.changed.notify_all();
      }
    } mark{*slot};
    loopback_capture_loop(std::move(args));
  });
  if (!thread) return fail("Failed to start the system audio capture: {}", thread.error().message);
  capture.thread_ = std::move(*thread);

  std::optional<Result<LoopbackReport>> report;
  {
    std::unique_lock lock(slot->mutex);
    // The condition also covers a report or exit that came before the wait began. Without the exit
    // part, a thread that ended early would leave the starter waiting forever.
    slot->changed.wait(lock, [&] { return slot->report.has_value() || slot->exited; });
    report = std::move(slot->report);
  }
  if (!report) {
    capture.stop();
    return fail("capture thread exited before reporting");
  }
  if (!*report) {
    // Joins the thread, which is already on its way out after reporting an error.
    capture.stop();
    return std::unexpected(report->error());
  }
  capture.route_label_ = (*report)->route_label;
  capture.rate_ = (*report)->rate;
  return capture;
}

} // namespace vorma::app::audio_capture
