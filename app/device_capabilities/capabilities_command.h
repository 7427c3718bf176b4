// The settings and onboarding screens' view of this computer: the stored
// survey, the built-in model's verdict with the speed recent summaries
// measured, and the speech-model recommendation.
//
//   {"device_capabilities_get", 35, Async, device::device_capabilities_get_command},
#pragma once

#include <optional>

#include "app/commands/command_result.h"
#include "app/device_capabilities/device_capabilities.h"

namespace vorma::app {
class CommandContext;
}

namespace vorma::app::device {

// {"system":{totalRamGb, cpuCores, physicalCores, avx2, vnni},
//  "localLlm":{available, reason, note}, "localLlmSpeed", "recommendFastAsr"};
// absent texts are null.
OrderedJson capabilities_report(const DeviceCapabilities& device, const LocalLlmVerdict& verdict);

// No arguments. Reads the measured summary speed on the blocking pool; a read
// that fails is logged and the verdict goes without it. Fails only without
// the application state.
CommandResult device_capabilities_get_command(CommandContext& call);

} // namespace vorma::app::device
