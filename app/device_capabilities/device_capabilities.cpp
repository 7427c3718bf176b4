#include "app/device_capabilities/device_capabilities.h"

#include <algorithm>
#include <cmath>

#include <fmt/core.h>

#include "platform/system/system_info.h"
#include "vorma-core/log.h"

namespace vorma::app::device {

namespace {
constexpr std::string_view kTarget = "vorma_app::device_capabilities";
constexpr double kLocalModelMinimumGb = 6.8;
constexpr int kLocalModelNeedsGb = 7;
constexpr double kBytesPerGib = 1024.0 * 1024.0 * 1024.0;
} // namespace

DeviceCapabilities device_capabilities_probe() {
  DeviceCapabilities device;
  if (const auto memory = system::read_memory_status())
    device.total_ram_gb = static_cast<double>(memory->total_bytes) / kBytesPerGib;
  const unsigned cores = system::processor_count();
  device.cpu_cores = cores == 0 ? 4 : cores;
  log::info(kTarget, "Device capabilities probed: memory={:.1f}GB cores={} local_llm={}",
            device.total_ram_gb, device.cpu_cores, local_llm_supported(device));
  return device;
}

LocalLlmVerdict capability_verdicts(const DeviceCapabilities& device) {
  if (device.total_ram_gb < kLocalModelMinimumGb)
    return {.available = false,
            .reason =
                fmt::format("This computer has {:.0f}GB of memory, and vorma needs about "
                            "{}GB to run the local model. You can use a cloud provider "
                            "instead.",
                            std::floor(std::max(device.total_ram_gb, 0.0)), kLocalModelNeedsGb)};
  return {.available = true, .reason = std::nullopt};
}

bool local_llm_supported(const DeviceCapabilities& device) {
  return capability_verdicts(device).available;
}

} // namespace vorma::app::device
