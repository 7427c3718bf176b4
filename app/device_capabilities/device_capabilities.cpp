/*
 * Surveys the machine's memory and processor and turns the figures into advice about the local
 * model and the speech model. device_capabilities_probe fills a survey, capabilities_from_survey
 * converts it to the stored form, and verdict_input picks out what capability_verdicts needs. The
 * verdict is not stored, so callers can compute it again once a measured speed is known.
 */
#include "app/device_capabilities/device_capabilities.h"

#include <algorithm>
#include <cmath>

#include <fmt/core.h>

#include "platform/system/processor_info.h"
#include "platform/system/system_info.h"
#include "vorma-core/log.h"

namespace vorma::app::device {

namespace {
constexpr std::string_view kTarget = "vorma_app::device_capabilities";
// This is the limit that is tested, while the message names the rounder 7 below: a computer with
// 6.9 GiB still gets the model.
constexpr double kLocalModelMinimumGb = 6.8;
constexpr int kLocalModelNeedsGb = 7;
constexpr double kLimitedMemoryGb = 12;
constexpr double kSlowSummarySecs = 150;
constexpr double kFullAsrMemoryGb = 16;
constexpr unsigned kCapableCores = 8;
constexpr double kBytesPerGib = 1024.0 * 1024.0 * 1024.0;

std::string quoted_or_none(const std::optional<std::string>& text) {
  return text ? fmt::format("\"{}\"", *text) : std::string("None");
}
} // namespace

// All three conditions must hold to avoid the fast model, so a core count of 0 (unreadable) or
// 15.9 GiB of memory leads to the fast one.
bool recommend_fast_asr(double total_ram_gb, bool vnni, unsigned physical_cores) {
  return !(total_ram_gb >= kFullAsrMemoryGb && vnni && physical_cores >= kCapableCores);
}

// Only the logical count gets a fallback. An unknown physical count stays 0 and so counts as fewer
// than 8 cores in both judgements.
DeviceCapabilities capabilities_from_survey(const DeviceSurvey& survey) {
  return {.total_ram_gb = survey.total_ram_gb,
          .cpu_cores = survey.logical_processors == 0 ? 4 : survey.logical_processors,
          .physical_cores = survey.physical_cores,
          .avx2 = survey.avx2,
          .vnni = survey.vnni,
          .recommend_fast_asr =
              recommend_fast_asr(survey.total_ram_gb, survey.vnni, survey.physical_cores)};
}

DeviceCapabilities device_capabilities_probe() {
  // If the memory status cannot be read, the total stays 0 and the verdict reports the local model
  // as unavailable.
  DeviceSurvey survey;
  if (const auto memory = system::read_memory_status())
    survey.total_ram_gb = static_cast<double>(memory->total_bytes) / kBytesPerGib;
  survey.logical_processors = system::processor_count();
  survey.physical_cores = system::physical_core_count().value_or(0);
  const auto cpu = system::read_cpu_features();
  survey.avx2 = cpu.avx2;
  survey.vnni = cpu.vnni;
  const DeviceCapabilities device = capabilities_from_survey(survey);

  // Computed for the log line only; the returned figures do not include it.
  const LocalLlmVerdict verdict = capability_verdicts(verdict_input(device));
  log::info(kTarget,
            "Device capabilities probed: memory={:.1f}GB cores={} physical_cores={} avx2={} "
            "vnni={} recommend_fast_asr={} local_llm={} note={}",
            device.total_ram_gb, device.cpu_cores, device.physical_cores, device.avx2, device.vnni,
            device.recommend_fast_asr, verdict.available, quoted_or_none(verdict.note));
  return device;
}

VerdictInput verdict_input(const DeviceCapabilities& device, std::optional<double> measured_secs) {
  return {.measured_secs = measured_secs,
          .total_ram_gb = device.total_ram_gb,
          .physical_cores = device.physical_cores,
          .vnni = device.vnni};
}

// The order of the checks decides which note is shown, since the first match returns. With 8 GiB
// and a measured 400 seconds, the limited-memory note wins and the duration appears in speed
// instead.
LocalLlmVerdict capability_verdicts(const VerdictInput& input) {
  // Rounding down keeps the message consistent: 6.75 GiB is shown as 6GB, where ordinary rounding
  // would claim 7GB and still refuse.
  if (input.total_ram_gb < kLocalModelMinimumGb)
    return {.available = false,
            .reason =
                fmt::format("This computer has {:.0f}GB of memory, and vorma needs about "
                            "{}GB to run the local model. You can use a cloud provider "
                            "instead.",
                            std::floor(std::max(input.total_ram_gb, 0.0)), kLocalModelNeedsGb)};

  std::optional<std::string> speed;
  if (input.measured_secs)
    speed = fmt::format("Recent summaries: {} for an hour of meeting.",
                        format_summary_duration(*input.measured_secs));

  if (input.total_ram_gb < kLimitedMemoryGb)
    return {.available = true,
            .note = "This computer has limited memory, so summaries may be slow while a "
                    "recording is running, and dictation clean-up may keep the raw text.",
            .speed = std::move(speed)};
  // Exactly 150 seconds does not count as slow. The speed text is left out here because the note
  // states the same duration.
  if (input.measured_secs && *input.measured_secs > kSlowSummarySecs)
    return {.available = true,
            .note = fmt::format("Summaries on this computer take {} for an hour of meeting, and "
                                "dictation clean-up may keep the raw text.",
                                format_summary_duration(*input.measured_secs))};
  // Reached with an acceptable measured speed, or with none on a capable processor, in which case
  // speed is empty.
  if (input.measured_secs || (input.physical_cores >= kCapableCores && input.vnni))
    return {.available = true, .speed = std::move(speed)};
  return {.available = true,
          .note = "Summaries may take a while on this computer, and dictation clean-up may keep "
                  "the raw text. vorma will check once you have run one."};
}

std::string format_summary_duration(double seconds) {
  if (seconds < 60) return "under a minute";
  // Kept as a double: a huge or unreadable measure must not overflow a cast.
  const double minutes = std::max(1.0, std::round(seconds / 60));
  // 89 seconds still gives one minute, while 90 gives 1.5, which rounds to 2. A NaN also ends
  // here, because std::max keeps its first argument when the comparison is false.
  if (minutes == 1) return "about a minute";
  return fmt::format("about {:.0f} minutes", minutes);
}

// Only the memory check can make a verdict unavailable, so a measured time would not change this
// answer.
bool local_llm_supported(const DeviceCapabilities& device) {
  return capability_verdicts(verdict_input(device)).available;
}

} // namespace vorma::app::device
