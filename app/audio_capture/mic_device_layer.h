// How the microphone module sees an input device: its device type and
// interface type (from the device's form factor, bus and class), the input
// configurations it offers, the choice of one of them, and the conversion of
// delivered buffers to mono f32 samples.
//
//   auto ranges = supported_input_configs(device);
//   MicConfigChoice c = choose_mic_config(ranges, device.native.rate);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/audio_capture/capture_types.h"
#include "platform/audio/audio_system.h"

namespace vorma::app::audio_capture {

// Sample formats, in the device layer's enumeration order.
enum class MicSampleFormat : std::uint8_t {
  I8,
  I16,
  I24,
  I32,
  I64,
  U8,
  U16,
  U24,
  U32,
  U64,
  F32,
  F64,
  DsdU8,
  DsdU16,
  DsdU32
};
std::string_view mic_format_name(MicSampleFormat format);

enum class MicDeviceType : std::uint8_t {
  Speaker,
  Microphone,
  Headphones,
  Headset,
  Handset,
  Unknown
};
enum class MicInterfaceType : std::uint8_t {
  Unknown,
  Network,
  Line,
  Spdif,
  Hdmi,
  DisplayPort,
  Virtual,
  Usb,
  BuiltIn,
  Bluetooth
};

// From the property device.form_factor.
MicDeviceType mic_device_type(std::string_view form_factor);
// Form factor first, then the bus and class; the last rule that applies wins.
MicInterfaceType mic_interface_type(const vorma::audio::DeviceInfo& device);

struct InputConfigRange {
  std::uint16_t channels = 1;
  std::uint32_t min_rate = 0;
  std::uint32_t max_rate = 0;
  MicSampleFormat format = MicSampleFormat::F32;
};

// What the server offers for a source: its own format at its own rate, and f32
// at any rate from 8 kHz to 192 kHz (the server converts).
std::vector<InputConfigRange> supported_input_configs(const vorma::audio::DeviceInfo& device);

struct MicConfigChoice {
  std::size_t range = 0; // index of the chosen range
  std::uint32_t rate = 0;
  std::uint16_t channels = 1;
  MicSampleFormat format = MicSampleFormat::F32;
  std::vector<std::uint32_t> preferred; // the preferred rates, in order
};

// The preferred rates: the nominal rate when at least 16 kHz, then 48, 44.1 and
// 16 kHz (each once); the range with the best key; its first preferred rate, or
// its maximum. `ranges` must not be empty.
MicConfigChoice choose_mic_config(std::span<const InputConfigRange> ranges,
                                  std::optional<std::uint32_t> nominal_rate);

// Converts interleaved samples to f32 and pushes one mono sample per frame (the
// mean of its channels; a short trailing frame is still divided by `channels`).
void push_mono_i16(std::span<const std::byte> bytes, std::uint16_t channels, SampleProducer& out);
void push_mono_u16(std::span<const std::byte> bytes, std::uint16_t channels, SampleProducer& out);
void push_mono_f32(std::span<const std::byte> bytes, std::uint16_t channels, SampleProducer& out);

} // namespace vorma::app::audio_capture
