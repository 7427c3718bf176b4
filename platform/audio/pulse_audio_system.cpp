// AudioSystem over PulseAudio's threaded main loop. Every blocking operation
// takes the loop's lock, starts a server operation and waits on the loop until
// its callback has signalled the end.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

#include "platform/audio/audio_system.h"
#include "vorma-core/log.h"

namespace vorma::audio {

// Turns PulseAudio's callback interface into blocking calls. connect_pulse builds a Core with a
// loop thread and a context, and PulseAudioSystem runs its queries against it: under the loop's
// lock a query starts an operation whose callback fills a struct on the caller's stack and
// signals, while wait_op sleeps until the operation ends. Streams connect corked, begin to flow
// after start and then run through static callbacks on the loop thread. The system, its streams
// and its subscriptions share the Core, so the connection lasts until the last of them is gone.
std::string_view sample_format_name(SampleFormat format) {
  switch (format) {
  case SampleFormat::U8: return "u8";
  case SampleFormat::I16: return "s16le";
  case SampleFormat::I24: return "s24le";
  case SampleFormat::I32: return "s32le";
  case SampleFormat::F32: return "float32le";
  }
  return "?";
}

// I24 counts three bytes because to_pa picks the packed S24LE, not the variant padded to 32 bits.
// The return after the switch is reached only by a value outside the enum.
std::size_t bytes_per_sample(SampleFormat format) {
  switch (format) {
  case SampleFormat::U8: return 1;
  case SampleFormat::I16: return 2;
  case SampleFormat::I24: return 3;
  case SampleFormat::I32: return 4;
  case SampleFormat::F32: return 4;
  }
  return 1;
}

namespace {

constexpr std::string_view kTarget = "vorma_platform::audio";

pa_sample_format_t to_pa(SampleFormat format) {
  switch (format) {
  case SampleFormat::U8: return PA_SAMPLE_U8;
  case SampleFormat::I16: return PA_SAMPLE_S16LE;
  case SampleFormat::I24: return PA_SAMPLE_S24LE;
  case SampleFormat::I32: return PA_SAMPLE_S32LE;
  case SampleFormat::F32: return PA_SAMPLE_FLOAT32LE;
  }
  return PA_SAMPLE_FLOAT32LE;
}

// Formats without an exact counterpart map to the nearest wider one.
SampleFormat from_pa(pa_sample_format_t format) {
  // Byte order is dropped, so a big-endian device reports the same format as a little-endian one,
  // and to_pa need not give back the server's original format. A-law and mu-law count as I16,
  // since their 8-bit codes expand to more than 8 bits. The default takes both float orders.
  switch (format) {
  case PA_SAMPLE_U8: return SampleFormat::U8;
  case PA_SAMPLE_S16LE:
  case PA_SAMPLE_S16BE:
  case PA_SAMPLE_ALAW:
  case PA_SAMPLE_ULAW: return SampleFormat::I16;
  case PA_SAMPLE_S24LE:
  case PA_SAMPLE_S24BE: return SampleFormat::I24;
  case PA_SAMPLE_S32LE:
  case PA_SAMPLE_S32BE:
  case PA_SAMPLE_S24_32LE:
  case PA_SAMPLE_S24_32BE: return SampleFormat::I32;
  default: return SampleFormat::F32;
  }
}

ChannelPosition from_pa(pa_channel_position_t position) {
  switch (position) {
  case PA_CHANNEL_POSITION_MONO: return ChannelPosition::Mono;
  case PA_CHANNEL_POSITION_FRONT_LEFT: return ChannelPosition::FrontLeft;
  case PA_CHANNEL_POSITION_FRONT_RIGHT: return ChannelPosition::FrontRight;
  case PA_CHANNEL_POSITION_FRONT_CENTER: return ChannelPosition::FrontCenter;
  case PA_CHANNEL_POSITION_LFE: return ChannelPosition::Lfe;
  case PA_CHANNEL_POSITION_REAR_LEFT: return ChannelPosition::RearLeft;
  case PA_CHANNEL_POSITION_REAR_RIGHT: return ChannelPosition::RearRight;
  case PA_CHANNEL_POSITION_REAR_CENTER: return ChannelPosition::RearCenter;
  case PA_CHANNEL_POSITION_SIDE_LEFT: return ChannelPosition::SideLeft;
  case PA_CHANNEL_POSITION_SIDE_RIGHT: return ChannelPosition::SideRight;
  case PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER: return ChannelPosition::FrontLeftOfCenter;
  case PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER: return ChannelPosition::FrontRightOfCenter;
  default: return ChannelPosition::Other;
  }
}

std::vector<ChannelPosition> from_pa(const pa_channel_map& map) {
  std::vector<ChannelPosition> out;
  for (std::uint8_t c = 0; c < map.channels; ++c)
    out.push_back(from_pa(map.map[c]));
  return out;
}

// Other positions have no single counterpart: the n-th one becomes AUXn.
pa_channel_map to_pa(const std::vector<ChannelPosition>& positions) {
  pa_channel_map map{};
  // The full count is kept although the loop fills at most PA_CHANNELS_MAX entries. A list of 40
  // thus yields a map of 40 channels, which the connect functions refuse. An empty list yields
  // zero channels, and they then pass no map at all.
  map.channels = static_cast<std::uint8_t>(positions.size());
  int aux = 0;
  for (std::size_t c = 0; c < positions.size() && c < PA_CHANNELS_MAX; ++c) {
    pa_channel_position_t p = PA_CHANNEL_POSITION_AUX0;
    switch (positions[c]) {
    case ChannelPosition::Mono: p = PA_CHANNEL_POSITION_MONO; break;
    case ChannelPosition::FrontLeft: p = PA_CHANNEL_POSITION_FRONT_LEFT; break;
    case ChannelPosition::FrontRight: p = PA_CHANNEL_POSITION_FRONT_RIGHT; break;
    case ChannelPosition::FrontCenter: p = PA_CHANNEL_POSITION_FRONT_CENTER; break;
    case ChannelPosition::Lfe: p = PA_CHANNEL_POSITION_LFE; break;
    case ChannelPosition::RearLeft: p = PA_CHANNEL_POSITION_REAR_LEFT; break;
    case ChannelPosition::RearRight: p = PA_CHANNEL_POSITION_REAR_RIGHT; break;
    case ChannelPosition::RearCenter: p = PA_CHANNEL_POSITION_REAR_CENTER; break;
    case ChannelPosition::SideLeft: p = PA_CHANNEL_POSITION_SIDE_LEFT; break;
    case ChannelPosition::SideRight: p = PA_CHANNEL_POSITION_SIDE_RIGHT; break;
    case ChannelPosition::FrontLeftOfCenter: p = PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER; break;
    case ChannelPosition::FrontRightOfCenter: p = PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER; break;
    case ChannelPosition::Other:
      // Only Other entries advance the counter: front left, Other, Other becomes front left, AUX0,
      // AUX1. With at most 32 entries handled, the result stays within AUX0 to AUX31.
      p = static_cast<pa_channel_position_t>(PA_CHANNEL_POSITION_AUX0 + aux++);
      break;
    }
    map.map[c] = p;
  }
  return map;
}

SampleSpec from_pa(const pa_sample_spec& spec) {
  return {from_pa(spec.format), spec.rate, spec.channels};
}

// A null list, a missing key and an empty value all give "", so callers cannot tell them apart.
// The value is copied because the property list belongs to PulseAudio and is gone after the
// callback.
std::string prop(const pa_proplist* props, const char* key) {
  const char* value = props ? pa_proplist_gets(props, key) : nullptr;
  return value ? value : "";
}

std::optional<std::int64_t> prop_int(const pa_proplist* props, const char* key) {
  std::string text = prop(props, key);
  if (text.empty()) return std::nullopt;
  try {
    std::size_t used = 0;
    long long value = std::stoll(text, &used);
    // stoll stops at the first character that is no digit, so the length check rejects trailing
    // text: "123abc" parses as 123 with 3 of 6 characters used and counts as unknown.
    if (used != text.size()) return std::nullopt;
    return value;
  } catch (...) {
    return std::nullopt; // not a number: treated as unknown
  }
}

// Decides whether a stream's failure is reported as DeviceLost; any code not listed here is
// reported as Failed.
bool is_lost(int error) {
  return error == PA_ERR_KILLED || error == PA_ERR_NOENTITY ||
         error == PA_ERR_CONNECTIONTERMINATED || error == PA_ERR_CONNECTIONREFUSED;
}

// The loop, its context and the subscribers; shared by the system and its streams.
struct Core {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  // Guards next_subscriber and subscribers. The loop thread takes it while it already holds the
  // loop's lock, so no thread may wait for the loop's lock while holding this mutex.
  std::mutex subscribers_mutex;
  std::uint64_t next_subscriber = 1;
  std::vector<std::pair<std::uint64_t, std::function<void(const DeviceEvent&)>>> subscribers;
  // Set under the loop's lock once the server has accepted the event subscription, which all
  // subscribers then share.
  bool subscribed = false;

  ~Core() {
    // The thread stops first so that no callback runs while the context is torn down, and the loop
    // is freed last because the context uses it. The null checks cover an early return from
    // connect_pulse. Stopping joins the loop thread, so the last reference to the Core must not be
    // dropped on that thread or with the loop's lock held.
    if (loop) pa_threaded_mainloop_stop(loop);
    if (context) {
      pa_context_disconnect(context);
      pa_context_unref(context);
    }
    if (loop) pa_threaded_mainloop_free(loop);
  }

  // The context keeps a single error code, so read it right after the failing call, before another
  // call replaces it.
  std::string last_error() const { return pa_strerror(pa_context_errno(context)); }
};

// Holds the loop's lock for a scope. The loop thread holds the same lock while it runs callbacks,
// so code under a Lock cannot overlap with them; pa_threaded_mainloop_wait gives the lock up while
// it sleeps. The loop's own thread must not construct one.
class Lock {
public:
  explicit Lock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~Lock() { pa_threaded_mainloop_unlock(loop_); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

private:
  pa_threaded_mainloop* loop_;
};

// Waits (lock held) until the operation is no longer running.
Status wait_op(Core& core, pa_operation* op, std::string_view what) {
  // PulseAudio returns a null operation when the request could not even be started, so callers can
  // pass the result of the call straight in.
  if (!op) return fail("Failed to {}: {}", what, core.last_error());
  // A signal wakes waiters whatever it was sent for, so the state is checked again after each
  // wake-up. Returning while the operation still runs would leave its callback writing into a
  // struct on the caller's stack that no longer exists. A lost connection cancels the operation,
  // which ends the loop too.
  while (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
    pa_threaded_mainloop_wait(core.loop);
  // The other outcome is a cancelled operation. DONE says that the server's answer was handled,
  // not that the server did what was asked; where that matters the callback must keep the success
  // flag, as set_sink_mute does.
  bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
  pa_operation_unref(op);
  if (!done) return fail("Failed to {}: {}", what, core.last_error());
  return {};
}

// Must come before the lock in every blocking call. On the loop thread the wait could never end,
// because the signal it waits for is sent by that same thread.
Status usable(const Core& core) {
  if (pa_threaded_mainloop_in_thread(core.loop))
    return fail("Failed to reach the audio server: called from its own thread");
  return {};
}

// Collects list entries of one introspection call.
template <class T> struct Collect {
  // A callback receives one user pointer, so the Core travels with the results to let it signal
  // the loop.
  Core* core;
  // Filled on the loop thread while the caller sleeps in wait_op, so it needs no lock of its own.
  std::vector<T> items;
};

// Copies every string, since the info struct is valid only during the callback. is_default stays
// false here; input_devices sets it by comparing ids with the server's defaults.
DeviceInfo source_entry(const pa_source_info& info) {
  DeviceInfo d;
  d.index = info.index;
  d.id = info.name ? info.name : "";
  d.description = info.description ? info.description : "";
  // Sink index 0 is valid, so "not a monitor" is marked by PA_INVALID_INDEX and not by zero.
  d.is_monitor = info.monitor_of_sink != PA_INVALID_INDEX;
  d.monitor_of = info.monitor_of_sink_name ? info.monitor_of_sink_name : "";
  d.form_factor = prop(info.proplist, PA_PROP_DEVICE_FORM_FACTOR);
  d.bus = prop(info.proplist, PA_PROP_DEVICE_BUS);
  d.device_class = prop(info.proplist, PA_PROP_DEVICE_CLASS);
  d.hardware = (info.flags & PA_SOURCE_HARDWARE) != 0;
  d.hardware_volume = (info.flags & PA_SOURCE_HW_VOLUME_CTRL) != 0;
  d.native = from_pa(info.sample_spec);
  d.channel_map = from_pa(info.channel_map);
  return d;
}

// The counterpart of source_entry. is_monitor and monitor_of keep their defaults, since they
// describe sources, and output_devices fills in is_default.
DeviceInfo sink_entry(const pa_sink_info& info) {
  DeviceInfo d;
  d.index = info.index;
  d.id = info.name ? info.name : "";
  d.description = info.description ? info.description : "";
  d.monitor_source = info.monitor_source_name ? info.monitor_source_name : "";
  d.form_factor = prop(info.proplist, PA_PROP_DEVICE_FORM_FACTOR);
  d.bus = prop(info.proplist, PA_PROP_DEVICE_BUS);
  d.device_class = prop(info.proplist, PA_PROP_DEVICE_CLASS);
  d.hardware = (info.flags & PA_SINK_HARDWARE) != 0;
  d.hardware_volume = (info.flags & PA_SINK_HW_VOLUME_CTRL) != 0;
  d.native = from_pa(info.sample_spec);
  d.channel_map = from_pa(info.channel_map);
  return d;
}

// Serves sink inputs and source outputs alike, whose info structs share these field names. They
// differ in the device field, sink or source, so the caller passes that index in.
template <class Info> ClientStream client_entry(const Info& info, std::uint32_t device) {
  ClientStream s;
  s.index = info.index;
  s.device_index = device;
  s.name = info.name ? info.name : "";
  s.application = prop(info.proplist, PA_PROP_APPLICATION_NAME);
  s.process_id = prop_int(info.proplist, PA_PROP_APPLICATION_PROCESS_ID);
  s.binary = prop(info.proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
  s.corked = info.corked != 0;
  s.spec = from_pa(info.sample_spec);
  return s;
}

struct ServerDefaults {
  std::string source;
  std::string sink;
};

Result<ServerDefaults> server_defaults(Core& core) {
  struct Out {
    Core* core;
    ServerDefaults d;
  } out{&core, {}};
  auto cb = [](pa_context*, const pa_server_info* info, void* user) {
    auto* o = static_cast<Out*>(user);
    // This callback comes once, with null info on failure. The names then stay empty, and the
    // signal below is still sent so that the waiter wakes.
    if (info) {
      o->d.source = info->default_source_name ? info->default_source_name : "";
      o->d.sink = info->default_sink_name ? info->default_sink_name : "";
    }
    pa_threaded_mainloop_signal(o->core->loop, 0);
  };
  VORMA_TRY(wait_op(core, pa_context_get_server_info(core.context, cb, &out),
                    "read the audio server's defaults"));
  return out.d;
}

Result<std::vector<DeviceInfo>> list_sources(Core& core) {
  Collect<DeviceInfo> out{&core, {}};
  auto cb = [](pa_context*, const pa_source_info* info, int eol, void* user) {
    auto* o = static_cast<Collect<DeviceInfo>*>(user);
    // The server calls once per source with eol 0 and then once more with a nonzero eol and no
    // entry. Only that closing call signals, so the caller sleeps through the entries.
    if (eol == 0 && info)
      o->items.push_back(source_entry(*info));
    else
      pa_threaded_mainloop_signal(o->core->loop, 0);
  };
  VORMA_TRY(wait_op(core, pa_context_get_source_info_list(core.context, cb, &out),
                    "list the audio inputs"));
  // The explicit move is needed because a member of a local struct is not moved implicitly on
  // return.
  return std::move(out.items);
}

// Lock held, as for the other free list functions. The lock is given up during the wait, so two
// lists read in a row may describe slightly different moments.
Result<std::vector<DeviceInfo>> list_sinks(Core& core) {
  Collect<DeviceInfo> out{&core, {}};
  auto cb = [](pa_context*, const pa_sink_info* info, int eol, void* user) {
    auto* o = static_cast<Collect<DeviceInfo>*>(user);
    if (eol == 0 && info)
      o->items.push_back(sink_entry(*info));
    else
      pa_threaded_mainloop_signal(o->core->loop, 0);
  };
  VORMA_TRY(wait_op(core, pa_context_get_sink_info_list(core.context, cb, &out),
                    "list the audio outputs"));
  return std::move(out.items);
}

// A free function because both sink_inputs and monitor_of_sink_input need it, each under its own
// lock.
Result<std::vector<ClientStream>> list_sink_inputs(Core& core) {
  Collect<ClientStream> out{&core, {}};
  auto cb = [](pa_context*, const pa_sink_input_info* info, int eol, void* user) {
    auto* o = static_cast<Collect<ClientStream>*>(user);
    if (eol == 0 && info)
      o->items.push_back(client_entry(*info, info->sink));
    else
      pa_threaded_mainloop_signal(o->core->loop, 0);
  };
  VORMA_TRY(wait_op(core, pa_context_get_sink_input_info_list(core.context, cb, &out),
                    "list the playback streams"));
  return std::move(out.items);
}

// Lock held. Waits until a connecting stream is ready; `what` names it in the
// error ("the audio input").
Status wait_stream_ready(Core& core, pa_stream* stream, std::string_view what) {
  for (;;) {
    // The state is read before the first wait, so a stream that is already ready or failed returns
    // at once. Later changes arrive through the stream's on_state, which signals on each of them;
    // without that signal this loop would sleep on.
    auto state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) return {};
    if (!PA_STREAM_IS_GOOD(state)) return fail("Failed to open {}: {}", what, core.last_error());
    pa_threaded_mainloop_wait(core.loop);
  }
}

// Uncorks a stream opened corked and waits for the server's answer.
Status uncork_stream(Core& core, pa_stream* stream, std::string_view what) {
  // Unlike the connect functions, this one takes the lock itself, so call it without the lock.
  if (auto st = usable(core); !st) return st;
  Lock lock(core.loop);
  auto cb = [](pa_stream*, int, void* user) {
    pa_threaded_mainloop_signal(static_cast<Core*>(user)->loop, 0);
  };
  // The argument 0 uncorks. The formatted text lives until the end of this statement, which is
  // long enough for the string_view that wait_op takes.
  return wait_op(core, pa_stream_cork(stream, 0, cb, &core), fmt::format("start {}", what));
}

// Owns one entry in the Core's subscriber list, found by its id, and keeps the Core and with it
// the connection alive.
class PulseSubscription final : public Subscription {
public:
  PulseSubscription(std::shared_ptr<Core> core, std::uint64_t id)
      : core_(std::move(core)), id_(id) {}
  // on_subscription holds the same mutex while it runs the callbacks, so this waits for a running
  // round to finish and no callback comes after it returns. For the same reason a callback must
  // not destroy a subscription.
  ~PulseSubscription() override {
    std::lock_guard lock(core_->subscribers_mutex);
    std::erase_if(core_->subscribers, [&](const auto& s) { return s.first == id_; });
  }

private:
  std::shared_ptr<Core> core_;
  std::uint64_t id_;
};

// Created empty, then connected under the loop's lock by open_record, then started. PulseAudio
// keeps the raw pointer to this object for its callbacks, so the object must stay at one address,
// and request_ must live as long as the stream because it holds the client's functions.
class PulseRecordStream final : public RecordStream {
public:
  PulseRecordStream(std::shared_ptr<Core> core, RecordRequest request)
      : core_(std::move(core)), request_(std::move(request)) {}

  ~PulseRecordStream() override {
    // Null when connect failed before it created the stream; there is nothing to undo then.
    if (!stream_) return;
    Lock lock(core_->loop);
    // With the lock held no callback is running, and clearing both first keeps the disconnect from
    // calling into an object that is being destroyed. The lock is released at the end of this
    // body, before core_ goes, since dropping the last Core stops the loop.
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }

  // Lock held. Connects and waits for the stream to be ready.
  Status connect(const std::string& source) {
    pa_sample_spec spec{to_pa(request_.spec.format), request_.spec.rate, request_.spec.channels};
    if (!pa_sample_spec_valid(&spec))
      return fail("Failed to open the audio input: invalid format {} Hz, {} ch", request_.spec.rate,
                  request_.spec.channels);
    pa_channel_map map = to_pa(request_.channel_map);
    const bool has_map = !request_.channel_map.empty();
    // Refuses, for example, two positions for a mono stream before anything is created on the
    // server. Without a map PulseAudio picks its default for the channel count.
    if (has_map && (map.channels != spec.channels || !pa_channel_map_valid(&map)))
      return fail("Failed to open the audio input: a channel map of {} positions for {} channels",
                  request_.channel_map.size(), request_.spec.channels);
    stream_ = pa_stream_new(core_->context, request_.stream_name.c_str(), &spec,
                            has_map ? &map : nullptr);
    if (!stream_) return fail("Failed to open the audio input: {}", core_->last_error());
    // Has to precede the connect call, because the choice of a single sink input is part of the
    // connect request.
    if (request_.monitor_sink_input &&
        pa_stream_set_monitor_stream(stream_, *request_.monitor_sink_input) < 0)
      return fail("Failed to open the audio input: {}", core_->last_error());
    // Installed before connecting, because wait_stream_ready depends on the signal that on_state
    // sends.
    pa_stream_set_state_callback(stream_, &PulseRecordStream::on_state, this);
    pa_stream_set_read_callback(stream_, &PulseRecordStream::on_read, this);

    pa_buffer_attr attr{};
    // The value -1 leaves a field to the server. Only maxlength and fragsize matter for recording;
    // the three fields set together below apply to playback.
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    // Converts the fragment time to bytes: 20 ms of mono float32 at 48000 Hz is 960 frames or 3840
    // bytes.
    attr.fragsize = static_cast<std::uint32_t>(
        pa_usec_to_bytes(static_cast<pa_usec_t>(request_.fragment_ms) * 1000, &spec));
    // START_CORKED holds delivery back until start. ADJUST_LATENCY lets the server tune the
    // source's own latency to the fragment size, and the two timing flags keep the data fresh that
    // latency_us reads without a round trip.
    auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED |
                                       PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
    // Recording a single playback stream works through the monitor of one particular sink, so it
    // is pinned to that source even when stay_on_device is off.
    if (request_.monitor_sink_input || request_.stay_on_device)
      flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream_, source.empty() ? nullptr : source.c_str(), &attr, flags) <
        0)
      return fail("Failed to open the audio input: {}", core_->last_error());
    VORMA_TRY(wait_stream_ready(*core_, stream_, "the audio input"));
    // Set only after the stream is ready, so a failure while connecting is reported by the
    // returned error and not through on_failure as well.
    connected_ = true;
    if (const pa_sample_spec* actual = pa_stream_get_sample_spec(stream_)) spec_ = from_pa(*actual);
    if (const char* name = pa_stream_get_device_name(stream_)) device_ = name;
    return {};
  }

  Status start() override { return uncork_stream(*core_, stream_, "the audio input"); }

  SampleSpec spec() const override { return spec_; }
  std::string device_id() const override { return device_; }

  // A failed query, as before the first timing update, and a negative latency both give 0. It
  // takes the loop's lock without looking at the thread, so it must not be called from the
  // stream's callbacks; played_frames, by contrast, allows that.
  std::uint64_t latency_us() const override {
    Lock lock(core_->loop);
    pa_usec_t usec = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream_, &usec, &negative) < 0 || negative) return 0;
    return usec;
  }

private:
  static void on_state(pa_stream* s, void* user) {
    auto* self = static_cast<PulseRecordStream*>(user);
    auto state = pa_stream_get_state(s);
    // failed_ limits on_failure to one call, and connected_ keeps it silent while connect is still
    // waiting.
    if (state == PA_STREAM_FAILED && self->connected_ && !self->failed_) {
      self->failed_ = true;
      int error = pa_context_errno(self->core_->context);
      std::string text = pa_strerror(error);
      log::warn(kTarget, "[audio] record stream on {} failed: {}", self->device_, text);
      if (self->request_.on_failure)
        self->request_.on_failure(
            is_lost(error) ? StreamFailure::DeviceLost : StreamFailure::Failed, text);
    }
    // Sent on every change, not just on failure, because wait_stream_ready must also notice READY.
    pa_threaded_mainloop_signal(self->core_->loop, 0);
  }

  static void on_read(pa_stream* s, std::size_t, void* user) {
    auto* self = static_cast<PulseRecordStream*>(user);
    for (;;) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      // One callback may find several fragments queued, so the loop drains them until peek reports
      // zero bytes. Zero bytes means an empty buffer, which must not be dropped.
      if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
      // Null data with a nonzero size is a gap in the recording. It is passed on with its length
      // so that the receiver can keep its timing.
      RecordPacket packet{static_cast<const std::byte*>(data), bytes, data == nullptr};
      if (self->request_.on_data) self->request_.on_data(packet);
      // Needed for gaps as well as for data, or the next peek would return the same fragment. It
      // also ends the life of the packet's data, so on_data must copy what it wants to keep.
      pa_stream_drop(s);
    }
  }

  std::shared_ptr<Core> core_;
  RecordRequest request_;
  pa_stream* stream_ = nullptr;
  bool connected_ = false;
  bool failed_ = false;
  SampleSpec spec_;
  std::string device_;
};

// The playback counterpart of PulseRecordStream, with the same order of connect, then start, and
// the same need for a fixed address. In addition it keeps a clock of frames played, read through
// played_frames.
class PulsePlaybackStream final : public PlaybackStream {
public:
  PulsePlaybackStream(std::shared_ptr<Core> core, PlaybackRequest request)
      : core_(std::move(core)), request_(std::move(request)) {}

  // Callbacks are cleared under the lock before the disconnect, as in the record stream. Nothing
  // drains here, so sound still buffered is not played to its end.
  ~PulsePlaybackStream() override {
    if (!stream_) return;
    Lock lock(core_->loop);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }

  // Lock held. Connects and waits for the stream to be ready.
  Status connect() {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, request_.spec.rate, request_.spec.channels};
    // on_write hands the server's buffer out as floats, so any other requested format has to be
    // refused here.
    if (request_.spec.format != SampleFormat::F32)
      return fail("Failed to open the audio output: only float32 samples are played");
    if (!pa_sample_spec_valid(&spec))
      return fail("Failed to open the audio output: invalid format {} Hz, {} ch",
                  request_.spec.rate, request_.spec.channels);
    pa_channel_map map = to_pa(request_.channel_map);
    const bool has_map = !request_.channel_map.empty();
    if (has_map && (map.channels != spec.channels || !pa_channel_map_valid(&map)))
      return fail("Failed to open the audio output: a channel map of {} positions for {} channels",
                  request_.channel_map.size(), request_.spec.channels);
    stream_ = pa_stream_new(core_->context, request_.stream_name.c_str(), &spec,
                            has_map ? &map : nullptr);
    if (!stream_) return fail("Failed to open the audio output: {}", core_->last_error());
    // Kept for played_frames, which turns the server's time into frames at the rate on_write
    // fills.
    rate_ = spec.rate;
    pa_stream_set_state_callback(stream_, &PulsePlaybackStream::on_state, this);
    pa_stream_set_write_callback(stream_, &PulsePlaybackStream::on_write, this);

    // Everything but the target length is the server's choice; with
    // ADJUST_LATENCY the target covers the sink's own latency too.
    pa_buffer_attr attr{};
    attr.maxlength = attr.prebuf = attr.minreq = attr.fragsize = static_cast<std::uint32_t>(-1);
    // The default 80 ms at 48000 Hz gives 3840 frames, which for mono float32 is 15360 bytes.
    attr.tlength = static_cast<std::uint32_t>(
        pa_usec_to_bytes(static_cast<pa_usec_t>(request_.latency_ms) * 1000, &spec));
    auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED |
                                       PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
    if (request_.stay_on_device)
      flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE);
    const char* sink = request_.sink_id.empty() ? nullptr : request_.sink_id.c_str();
    // The two nulls leave the volume to the server and tie the stream to no other stream for
    // synchronised playback.
    if (pa_stream_connect_playback(stream_, sink, &attr, flags, nullptr, nullptr) < 0)
      return fail("Failed to open the audio output: {}", core_->last_error());
    VORMA_TRY(wait_stream_ready(*core_, stream_, "the audio output"));
    connected_ = true;
    if (const pa_sample_spec* actual = pa_stream_get_sample_spec(stream_)) spec_ = from_pa(*actual);
    if (const char* name = pa_stream_get_device_name(stream_)) device_ = name;
    // With ADJUST_LATENCY the target length is all that stands between a
    // written frame and the loudspeaker: the stream's buffer and the sink's.
    const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream_);
    // A granted target of 15360 bytes with 4-byte frames becomes 3840 frames. When the server
    // names no target length, buffer_ stays empty and buffer() returns nothing.
    const std::size_t frame = pa_frame_size(&spec);
    if (granted != nullptr && frame > 0 && granted->tlength != static_cast<std::uint32_t>(-1))
      buffer_ = PlaybackBuffer{granted->tlength / frame, spec_.rate};
    return {};
  }

  // Needs no lock, since buffer_ is written only in connect, before the caller receives the
  // stream.
  std::optional<PlaybackBuffer> buffer() const override { return buffer_; }

  Status start() override {
    VORMA_TRY(uncork_stream(*core_, stream_, "the audio output"));
    // Set after uncork_stream has released the loop's lock, hence atomic: played_frames may read
    // it on the audio thread at the same moment. Until then played_frames reports 0, even if
    // on_write has already run.
    started_ = true;
    return {};
  }

  SampleSpec spec() const override { return spec_; }
  std::string device_id() const override { return device_; }

  std::uint64_t played_frames() const override {
    // The audio thread already holds the loop's lock.
    std::optional<Lock> lock;
    if (!pa_threaded_mainloop_in_thread(core_->loop)) lock.emplace(core_->loop);
    pa_usec_t usec = 0;
    // Before the first start the server's clock may already run a few
    // milliseconds ahead by interpolation: nothing has been played yet.
    if (started_ && !failed_ && pa_stream_get_state(stream_) == PA_STREAM_READY &&
        pa_stream_get_time(stream_, &usec) >= 0) {
      // Microseconds to frames, with the fraction cut off: 500000 us at 48000 Hz is 24000 frames.
      const auto frames = static_cast<std::uint64_t>(static_cast<double>(usec) * rate_ / 1e6);
      // Keeps the result from decreasing when a later reading is lower. After a failure, or while
      // the time is unavailable, the last value is returned.
      played_ = std::max(played_, frames);
    }
    return played_;
  }

private:
  static void on_state(pa_stream* s, void* user) {
    auto* self = static_cast<PulsePlaybackStream*>(user);
    auto state = pa_stream_get_state(s);
    // Once failed_ is set, played_frames stops asking the server and holds its last value.
    if (state == PA_STREAM_FAILED && self->connected_ && !self->failed_) {
      self->failed_ = true;
      int error = pa_context_errno(self->core_->context);
      std::string text = pa_strerror(error);
      log::warn(kTarget, "[audio] playback stream on {} failed: {}", self->device_, text);
      if (self->request_.on_failure)
        self->request_.on_failure(
            is_lost(error) ? StreamFailure::DeviceLost : StreamFailure::Failed, text);
    }
    pa_threaded_mainloop_signal(self->core_->loop, 0);
  }

  static void on_write(pa_stream* s, std::size_t wanted, void* user) {
    auto* self = static_cast<PulsePlaybackStream*>(user);
    // wanted is in bytes and the server may lend a smaller buffer than asked for, so the loop goes
    // on until less than one frame is missing.
    const std::size_t frame = sizeof(float) * self->request_.spec.channels;
    while (wanted >= frame) {
      void* data = nullptr;
      std::size_t bytes = wanted;
      if (pa_stream_begin_write(s, &data, &bytes) < 0 || !data) return;
      // Keeps whole frames only. For stereo, with 8 bytes a frame, a buffer of 4100 bytes is cut
      // to 4096; the 4 bytes left in wanted then end the loop.
      bytes -= bytes % frame;
      if (bytes == 0) {
        // begin_write has lent out a buffer; when nothing is written, it has to be given back.
        pa_stream_cancel_write(s);
        return;
      }
      std::span<float> samples(static_cast<float*>(data), bytes / sizeof(float));
      // A missing on_write, or one that fills only part of the span, thus yields silence and not
      // old memory.
      std::fill(samples.begin(), samples.end(), 0.0f);
      if (self->request_.on_write) self->request_.on_write(samples);
      // No free callback is passed because the memory came from begin_write. Offset 0 with
      // PA_SEEK_RELATIVE appends right after the previous write.
      if (pa_stream_write(s, data, bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
      // The server may lend more than was wanted; without the min the unsigned count would wrap
      // round and the loop would keep writing.
      wanted -= std::min(wanted, bytes);
    }
  }

  std::shared_ptr<Core> core_;
  PlaybackRequest request_;
  pa_stream* stream_ = nullptr;
  bool connected_ = false;
  bool failed_ = false; // loop's lock
  std::uint32_t rate_ = 0;
  // Mutable because the const played_frames stores its highest reading here.
  mutable std::uint64_t played_ = 0; // loop's lock
  std::atomic<bool> started_ = false;
  SampleSpec spec_;
  std::string device_;
  std::optional<PlaybackBuffer> buffer_;
};

// Public calls that reach the server check usable first and take the lock after it; the default_
// methods inherit this from the list methods they call. A new blocking method must keep that
// order.
class PulseAudioSystem final : public AudioSystem {
public:
  explicit PulseAudioSystem(std::shared_ptr<Core> core) : core_(std::move(core)) {}

  Result<std::vector<DeviceInfo>> input_devices(bool include_monitors) override {
    VORMA_TRY(usable(*core_));
    Lock lock(core_->loop);
    VORMA_ASSIGN_OR_RETURN(auto defaults, server_defaults(*core_));
    auto sources = list_sources(*core_);
    if (!sources) return sources;
    std::vector<DeviceInfo> out;
    for (auto& d : *sources) {
      // With monitors left out, a default source that is itself a monitor disappears, and then no
      // entry has is_default set.
      if (d.is_monitor && !include_monitors) continue;
      d.is_default = d.id == defaults.source;
      out.push_back(std::move(d));
    }
    return out;
  }

  Result<std::vector<DeviceInfo>> output_devices() override {
    VORMA_TRY(usable(*core_));
    Lock lock(core_->loop);
    VORMA_ASSIGN_OR_RETURN(auto defaults, server_defaults(*core_));
    auto sinks = list_sinks(*core_);
    if (!sinks) return sinks;
    for (auto& d : *sinks)
      d.is_default = d.id == defaults.sink;
    return sinks;
  }

  Result<std::optional<DeviceInfo>> default_input() override {
    // Asks for monitors too, so that a default source which is a sink's monitor is still found.
    VORMA_ASSIGN_OR_RETURN(auto all, input_devices(true));
    for (auto& d : all)
      if (d.is_default) return std::optional<DeviceInfo>(std::move(d));
    return std::optional<DeviceInfo>();
  }

  Result<std::optional<DeviceInfo>> default_output() override {
    VORMA_ASSIGN_OR_RETURN(auto all, output_devices());
    for (auto& d : all)
      if (d.is_default) return std::optional<DeviceInfo>(std::move(d));
    return std::optional<DeviceInfo>();
  }

  Result<std::string> default_output_monitor() override {
    VORMA_ASSIGN_OR_RETURN(auto out, default_output());
    // A missing default sink and a sink without a monitor name both become an error here, whereas
    // default_output reports a missing sink as an empty optional.
    if (!out || out->monitor_source.empty()) return fail("No default audio output");
    return out->monitor_source;
  }

  Result<std::vector<ClientStream>> sink_inputs() override {
    VORMA_TRY(usable(*core_));
    Lock lock(core_->loop);
    return list_sink_inputs(*core_);
  }

  Result<std::vector<ClientStream>> source_outputs() override {
    VORMA_TRY(usable(*core_));
    Lock lock(core_->loop);
    // Works like the free list functions, but passes the source as the device that client_entry
    // records.
    Collect<ClientStream> out{core_.get(), {}};
    auto cb = [](pa_context*, const pa_source_output_info* info, int eol, void* user) {
      auto* o = static_cast<Collect<ClientStream>*>(user);
      if (eol == 0 && info)
        o->items.push_back(client_entry(*info, info->source));
      else
        pa_threaded_mainloop_signal(o->core->loop, 0);
    };
    VORMA_TRY(wait_op(*core_, pa_context_get_source_output_info_list(core_->context, cb, &out),
                      "list the recording streams"));
    return std::move(out.items);
  }

  Result<SinkVolume> sink_volume(const std::string& sink_id) override {
    VORMA_TRY(usable(*core_));
    Lock lock(core_->loop);
    struct Out {
      Core* core;
      std::optional<SinkVolume> volume;
    } out{core_.get(), {}};
    auto cb = [](pa_context*, const pa_sink_info* info, int eol, void* user) {
      auto* o = static_cast<Out*>(user);
      if (eol == 0 && info) {
        SinkVolume v;
        // PulseAudio's software volume scale is cubic: PA_VOLUME_NORM is 0 dB, and half of it is
        // 0.125 in amplitude, about -18 dB.
        for (std::uint8_t c = 0; c < info->volume.channels; ++c)
          v.channel_db.push_back(pa_sw_volume_to_dB(info->volume.values[c]));
        v.muted = info->mute != 0;
        v.hardware_volume = (info->flags & PA_SINK_HW_VOLUME_CTRL) != 0;
        o->volume = std::move(v);
      } else {
        pa_threaded_mainloop_signal(o->core->loop, 0);
      }
    };
    VORMA_TRY(wait_op(*core_,
                      pa_context_get_sink_info_by_name(core_->context, sink_id.c_str(), cb, &out),
                      "read the output volume"));
    // For an unknown name the callback gets only the closing call, so the operation ends as DONE
    // without a volume. This check turns that into an error.
    if (!out.volume) return fail("Failed to read the output volume: output {} not found", sink_id);
    return std::move(*out.volume);
  }

  Status set_sink_mute(const std::string& sink_id, bool mute) override {
    VORMA_TRY(usable(*core_));
    Lock lock(core_->loop);
    struct Out {
      Core* core;
      bool done = false;
    } out{core_.get()};
    auto cb = [](pa_context*, int success, void* user) {
      auto* o = static_cast<Out*>(user);
      o->done = success != 0;
      pa_threaded_mainloop_signal(o->core->loop, 0);
    };
    VORMA_TRY(wait_op(
        *core_,
        pa_context_set_sink_mute_by_name(core_->context, sink_id.c_str(), mute ? 1 : 0, cb, &out),
        "set the output mute"));
    // wait_op has only shown that an answer came; the success flag kept by the callback tells
    // whether the server changed the mute.
    if (!out.done) return fail("Failed to set the output mute: {}", core_->last_error());
    return {};
  }

  // Registers the callback first and then makes sure that the server sends events, so none is lost
  // in between. Later subscribers reuse the first one's server subscription.
  Result<std::unique_ptr<Subscription>>
  subscribe(std::function<void(const DeviceEvent&)> on_event) override {
    VORMA_TRY(usable(*core_));
    std::uint64_t id;
    {
      // The mutex is released before the loop's lock is taken. on_subscription takes the two in
      // the opposite order, so holding both here could deadlock.
      std::lock_guard lock(core_->subscribers_mutex);
      id = core_->next_subscriber++;
      core_->subscribers.emplace_back(id, std::move(on_event));
    }
    // Created before the request that can fail: on an error return its destructor takes the
    // callback off the list again.
    auto handle = std::make_unique<PulseSubscription>(core_, id);
    Lock lock(core_->loop);
    if (!core_->subscribed) {
      auto mask = static_cast<pa_subscription_mask_t>(
          PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
          PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT |
          PA_SUBSCRIPTION_MASK_SERVER);
      auto cb = [](pa_context*, int, void* user) {
        pa_threaded_mainloop_signal(static_cast<Core*>(user)->loop, 0);
      };
      VORMA_TRY(wait_op(*core_, pa_context_subscribe(core_->context, mask, cb, core_.get()),
                        "follow the audio devices"));
      // Left false when the request fails, so the next subscriber tries again.
      core_->subscribed = true;
    }
    return std::unique_ptr<Subscription>(std::move(handle));
  }

  Result<std::unique_ptr<RecordStream>> open_record(RecordRequest request) override {
    VORMA_TRY(usable(*core_));
    // Copied now because request is moved into the stream below. A given source_id wins, and the
    // sink input's monitor is looked up only when it is empty.
    std::string source = request.source_id;
    if (source.empty() && request.monitor_sink_input) {
      VORMA_ASSIGN_OR_RETURN(auto monitor, monitor_of_sink_input(*request.monitor_sink_input));
      source = monitor;
    }
    // Declared outside the lock's scope, so after a failed connect the lock is released before the
    // stream's destructor takes it again. open_playback is built the same way.
    auto stream = std::make_unique<PulseRecordStream>(core_, std::move(request));
    {
      Lock lock(core_->loop);
      VORMA_TRY(stream->connect(source));
    }
    return std::unique_ptr<RecordStream>(std::move(stream));
  }

  Result<std::unique_ptr<PlaybackStream>> open_playback(PlaybackRequest request) override {
    VORMA_TRY(usable(*core_));
    auto stream = std::make_unique<PulsePlaybackStream>(core_, std::move(request));
    {
      Lock lock(core_->loop);
      VORMA_TRY(stream->connect());
    }
    return std::unique_ptr<PlaybackStream>(std::move(stream));
  }

private:
  // Goes from the playback stream to its sink and on to that sink's monitor: input 7 playing to
  // sink 2 gives the monitor_source of sink 2. It takes the lock itself, so open_record calls it
  // before locking. A sink missing from the second list ends in the same error as an unknown
  // input.
  Result<std::string> monitor_of_sink_input(std::uint32_t index) {
    Lock lock(core_->loop);
    VORMA_ASSIGN_OR_RETURN(auto inputs, list_sink_inputs(*core_));
    VORMA_ASSIGN_OR_RETURN(auto sinks, list_sinks(*core_));
    for (const auto& input : inputs) {
      if (input.index != index) continue;
      for (const auto& sink : sinks)
        if (sink.index == input.device_index) return sink.monitor_source;
    }
    return fail("Failed to open the audio input: playback stream {} not found", index);
  }

  std::shared_ptr<Core> core_;
};

// Only wakes the waiters, which read the state themselves: connect_pulse while connecting, and
// wait_op when the connection breaks off.
void on_context_state(pa_context*, void* user) {
  pa_threaded_mainloop_signal(static_cast<Core*>(user)->loop, 0);
}

// Runs on the loop thread. The event code packs the kind of object and the kind of change into
// separate bits, so it is masked twice: 0x22 is a sink input (2) that was removed (0x20). Kinds
// without a DeviceKind are dropped.
void on_subscription(pa_context*, pa_subscription_event_type_t type, std::uint32_t index,
                     void* user) {
  auto* core = static_cast<Core*>(user);
  DeviceEvent event{};
  event.index = index;
  switch (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) {
  case PA_SUBSCRIPTION_EVENT_SINK: event.kind = DeviceKind::Sink; break;
  case PA_SUBSCRIPTION_EVENT_SOURCE: event.kind = DeviceKind::Source; break;
  case PA_SUBSCRIPTION_EVENT_SINK_INPUT: event.kind = DeviceKind::SinkInput; break;
  case PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT: event.kind = DeviceKind::SourceOutput; break;
  case PA_SUBSCRIPTION_EVENT_SERVER: event.kind = DeviceKind::Server; break;
  default: return;
  }
  switch (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) {
  case PA_SUBSCRIPTION_EVENT_NEW: event.change = DeviceChange::Added; break;
  case PA_SUBSCRIPTION_EVENT_REMOVE: event.change = DeviceChange::Removed; break;
  default: event.change = DeviceChange::Changed; break;
  }
  // Held for the whole round of callbacks, which lets a subscription's destructor wait for them. A
  // slow callback therefore delays the other subscribers and the audio thread itself.
  std::lock_guard lock(core->subscribers_mutex);
  for (const auto& [id, callback] : core->subscribers)
    callback(event);
}

} // namespace

Result<std::shared_ptr<AudioSystem>> connect_pulse(std::string client_name, std::string server) {
  auto core = std::make_shared<Core>();
  core->loop = pa_threaded_mainloop_new();
  if (!core->loop) return fail("Failed to reach the audio server: no main loop");
  pa_threaded_mainloop_set_name(core->loop, "pulse-audio");
  core->context = pa_context_new(pa_threaded_mainloop_get_api(core->loop), client_name.c_str());
  if (!core->context) return fail("Failed to reach the audio server: no context");
  // The callbacks get a raw pointer, since a shared one would keep the Core alive for ever. That
  // works because ~Core stops the loop before it takes anything down.
  pa_context_set_state_callback(core->context, &on_context_state, core.get());
  pa_context_set_subscribe_callback(core->context, &on_subscription, core.get());
  // NOAUTOSPAWN means that a server which is not running is reported as a failure and not started.
  // A null name leaves the choice of server to PulseAudio's own lookup.
  if (pa_context_connect(core->context, server.empty() ? nullptr : server.c_str(),
                         PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return fail("Failed to reach the audio server: {}", core->last_error());
  // The thread starts only after the callbacks are set and the connection is begun, so the steps
  // above need no lock.
  if (pa_threaded_mainloop_start(core->loop) < 0)
    return fail("Failed to reach the audio server: the main loop did not start");
  {
    // On an error return this lock is released before core is destroyed, as ~Core needs in order
    // to stop the thread.
    Lock lock(core->loop);
    for (;;) {
      auto state = pa_context_get_state(core->context);
      if (state == PA_CONTEXT_READY) break;
      // Good states are the steps still on the way to READY; a refused or ended connection leaves
      // them and gives up here.
      if (!PA_CONTEXT_IS_GOOD(state))
        return fail("Failed to reach the audio server: {}", core->last_error());
      pa_threaded_mainloop_wait(core->loop);
    }
  }
  log::debug(kTarget, "[audio] connected to {}", pa_context_get_server(core->context));
  return std::shared_ptr<AudioSystem>(std::make_shared<PulseAudioSystem>(std::move(core)));
}

} // namespace vorma::audio
