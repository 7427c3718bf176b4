#include "app/audio_capture/mic_device_layer.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace vorma::app::audio_capture {

std::string_view mic_format_name(MicSampleFormat format) {
  static constexpr std::string_view kNames[] = {"I8",  "I16", "I24",   "I32",    "I64",
                                                "U8",  "U16", "U24",   "U32",    "U64",
                                                "F32", "F64", "DsdU8", "DsdU16", "DsdU32"};
  return kNames[static_cast<std::size_t>(format)];
}

MicDeviceType mic_device_type(std::string_view form_factor) {
  if (form_factor == "speaker") return MicDeviceType::Speaker;
  // A webcam's input is its microphone.
  if (form_factor == "microphone" || form_factor == "webcam") return MicDeviceType::Microphone;
  if (form_factor == "headphone") return MicDeviceType::Headphones;
  if (form_factor == "headset" || form_factor == "hands-free") return MicDeviceType::Headset;
  if (form_factor == "handset") return MicDeviceType::Handset;
  return MicDeviceType::Unknown; // internal, hifi, portable, tv, car, computer, none
}

MicInterfaceType mic_interface_type(const vorma::audio::DeviceInfo& device) {
  MicInterfaceType type = MicInterfaceType::Unknown;
  if (device.form_factor == "tv") type = MicInterfaceType::Hdmi;
  const std::string_view bus = device.bus;
  if (bus == "usb") type = MicInterfaceType::Usb;
  if (bus == "pci" || bus == "isa" || bus == "platform") type = MicInterfaceType::BuiltIn;
  if (bus == "bluetooth") type = MicInterfaceType::Bluetooth;
  if (bus == "network") type = MicInterfaceType::Network;
  // A sink's monitor is a loop-back, not a microphone.
  if (device.is_monitor || device.device_class == "monitor") type = MicInterfaceType::Virtual;
  return type;
}

namespace {
MicSampleFormat mic_format(vorma::audio::SampleFormat format) {
  switch (format) {
  case vorma::audio::SampleFormat::U8: return MicSampleFormat::U8;
  case vorma::audio::SampleFormat::I16: return MicSampleFormat::I16;
  case vorma::audio::SampleFormat::I24: return MicSampleFormat::I24;
  case vorma::audio::SampleFormat::I32: return MicSampleFormat::I32;
  case vorma::audio::SampleFormat::F32: return MicSampleFormat::F32;
  }
  return MicSampleFormat::F32;
}
} // namespace

std::vector<InputConfigRange> supported_input_configs(const vorma::audio::DeviceInfo& device) {
  const std::uint16_t channels = std::max<std::uint16_t>(device.native.channels, 1);
  return {
      {channels, device.native.rate, device.native.rate, mic_format(device.native.format)},
      {channels, 8000, 192000, MicSampleFormat::F32},
  };
}

MicConfigChoice choose_mic_config(std::span<const InputConfigRange> ranges,
                                  std::optional<std::uint32_t> nominal_rate) {
  MicConfigChoice choice;
  if (nominal_rate && *nominal_rate >= 16000) choice.preferred.push_back(*nominal_rate);
  for (std::uint32_t rate : {48000u, 44100u, 16000u})
    if (std::find(choice.preferred.begin(), choice.preferred.end(), rate) == choice.preferred.end())
      choice.preferred.push_back(rate);

  auto first_preferred = [&](const InputConfigRange& r) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < choice.preferred.size(); ++i)
      if (choice.preferred[i] >= r.min_rate && choice.preferred[i] <= r.max_rate) return i;
    return std::nullopt;
  };
  auto key = [&](const InputConfigRange& r) {
    auto hit = first_preferred(r);
    std::uint64_t score = hit ? choice.preferred.size() - *hit : r.max_rate;
    return std::tuple(hit.has_value(), score, r.format == MicSampleFormat::F32);
  };
  std::size_t best = 0;
  for (std::size_t i = 1; i < ranges.size(); ++i)
    if (key(ranges[i]) >= key(ranges[best])) best = i; // a full tie goes to the later range

  const InputConfigRange& r = ranges[best];
  auto hit = first_preferred(r);
  choice.range = best;
  choice.rate = hit ? choice.preferred[*hit] : r.max_rate;
  choice.channels = r.channels;
  choice.format = r.format;
  return choice;
}

namespace {
template <class Sample, class Convert>
void push_mono(std::span<const std::byte> bytes, std::uint16_t channels, SampleProducer& out,
               Convert convert) {
  const std::size_t count = bytes.size() / sizeof(Sample);
  auto sample_at = [&](std::size_t i) {
    Sample s;
    std::memcpy(&s, bytes.data() + i * sizeof(Sample), sizeof(Sample));
    return convert(s);
  };
  if (channels <= 1) {
    for (std::size_t i = 0; i < count; ++i)
      out.push_one_or_count(sample_at(i));
    return;
  }
  for (std::size_t frame = 0; frame < count; frame += channels) {
    float sum = 0.0f;
    const std::size_t end = std::min<std::size_t>(frame + channels, count);
    for (std::size_t i = frame; i < end; ++i)
      sum += sample_at(i);
    out.push_one_or_count(sum / static_cast<float>(channels));
  }
}
} // namespace

void push_mono_i16(std::span<const std::byte> bytes, std::uint16_t channels, SampleProducer& out) {
  push_mono<std::int16_t>(bytes, channels, out,
                          [](std::int16_t v) { return static_cast<float>(v) / 32768.0f; });
}

void push_mono_u16(std::span<const std::byte> bytes, std::uint16_t channels, SampleProducer& out) {
  push_mono<std::uint16_t>(bytes, channels, out, [](std::uint16_t v) {
    return static_cast<float>(static_cast<int>(v) - 32768) / 32768.0f;
  });
}

void push_mono_f32(std::span<const std::byte> bytes, std::uint16_t channels, SampleProducer& out) {
  push_mono<float>(bytes, channels, out, [](float v) { return v; });
}

} // namespace vorma::app::audio_capture
