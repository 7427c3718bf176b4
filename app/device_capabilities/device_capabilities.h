// What this computer can do, surveyed once at start-up and kept by the
// application state: its memory, processors and vector instructions, and the
// judgements drawn from them: whether the built-in local model can run here
// (with what to tell the user about it) and whether the faster speech model
// suits this computer better.
//
//   DeviceCapabilities device = device_capabilities_probe();
//   LocalLlmVerdict verdict = capability_verdicts(verdict_input(device, measured_seconds));
//   if (!verdict.available) show(*verdict.reason);
#pragma once

#include <optional>
#include <string>

namespace vorma::app::device {

struct DeviceCapabilities {
  // Total physical memory in GiB (bytes divided by 2^30); 0 when unreadable.
  double total_ram_gb = 0;
  // Logical processors; 4 when the system reports none.
  unsigned cpu_cores = 4;
  // Physical processor cores; 0 when they cannot be read.
  unsigned physical_cores = 0;
  bool avx2 = false;
  // Either VNNI form the processor reports.
  bool vnni = false;
  // See `recommend_fast_asr`.
  bool recommend_fast_asr = true;
};

// What the memory and processor survey read; zeros stand for what could not be read.
struct DeviceSurvey {
  double total_ram_gb = 0;
  unsigned logical_processors = 0;
  unsigned physical_cores = 0;
  bool avx2 = false;
  bool vnni = false;
};

// What the local-model judgement reads.
struct VerdictInput {
  // Seconds the built-in model needs to summarise one hour of meeting, as
  // measured by recent summaries; none before the first.
  std::optional<double> measured_secs = std::nullopt;
  double total_ram_gb = 0;
  unsigned physical_cores = 0;
  bool vnni = false;
};

// Whether the built-in local model may be used here, and what to tell the user.
struct LocalLlmVerdict {
  bool available = false;
  std::optional<std::string> reason = std::nullopt; // why it is not available
  std::optional<std::string> note = std::nullopt;   // a caution beside an available model
  std::optional<std::string> speed = std::nullopt;  // the measured speed in words
};

// Only a computer with at least 16 GiB, VNNI and 8 physical cores runs the
// full speech model comfortably; every other one is steered to the fast one.
bool recommend_fast_asr(double total_ram_gb, bool vnni, unsigned physical_cores);

// The stored figures from a survey (no logical processors counts as 4).
DeviceCapabilities capabilities_from_survey(const DeviceSurvey& survey);

// Reads this machine's figures and logs them with the local-model verdict
// (without a measured speed). Never fails: what cannot be read counts as 0.
DeviceCapabilities device_capabilities_probe();

// The verdict's input from the stored figures and an optional measured time.
VerdictInput verdict_input(const DeviceCapabilities& device,
                           std::optional<double> measured_secs = std::nullopt);

// Below 6.8 GiB the model is not available; otherwise it is, with a note on
// limited memory, on a measured slow speed or on an unknown speed of a
// smaller processor, and the measured speed when it is known.
LocalLlmVerdict capability_verdicts(const VerdictInput& input);

// "under a minute", "about a minute", "about N minutes" (rounded half away
// from zero).
std::string format_summary_duration(double seconds);

// `capability_verdicts`' availability for the stored figures without a
// measured time: whether the built-in model is supported on this computer.
bool local_llm_supported(const DeviceCapabilities& device);

} // namespace vorma::app::device
