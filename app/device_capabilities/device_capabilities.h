// What this computer can do, surveyed once at start-up and kept by the
// application state: its memory and processors, and the verdict whether the
// built-in local model can run here, with the sentence that says why not.
//
//   DeviceCapabilities device = device_capabilities_probe();
//   if (!local_llm_supported(device)) show(capability_verdicts(device).reason);
#pragma once

#include <optional>
#include <string>

namespace vorma::app::device {

struct DeviceCapabilities {
  // Total physical memory in GiB (bytes divided by 2^30); 0 when unreadable.
  double total_ram_gb = 0;
  // Logical processors online.
  unsigned cpu_cores = 4;
};

// Whether the built-in local model may be used here, and the user's reason
// when it may not.
struct LocalLlmVerdict {
  bool available = false;
  std::optional<std::string> reason;
};

// Reads the machine's figures and logs them with the local-model verdict.
DeviceCapabilities device_capabilities_probe();

// Below 6.8 GiB the local model is not available; the reason names the
// memory this computer has and the about 7 GB the model needs.
LocalLlmVerdict capability_verdicts(const DeviceCapabilities& device);

// `capability_verdicts`' availability alone.
bool local_llm_supported(const DeviceCapabilities& device);

} // namespace vorma::app::device
