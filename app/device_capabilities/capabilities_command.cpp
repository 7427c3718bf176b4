/*
 * Answers the device capabilities command with the stored survey figures and a verdict on the
 * local model worked out afresh for each call. The command takes the figures from the application
 * state, tries to read a measured summary speed from the database, and passes both through
 * verdict_input and capability_verdicts. capabilities_report then only shapes the result as JSON.
 */
#include "app/device_capabilities/capabilities_command.h"

#include "app/activity/speed_estimate.h"
#include "app/commands/command_context.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "vorma-core/log.h"

namespace vorma::app::device {

namespace {
constexpr std::string_view kTarget = "vorma_app::device_capabilities";
} // namespace

// Key order is part of the result: a test compares the dumped text. The speed goes beside
// localLlm, not inside it.
OrderedJson capabilities_report(const DeviceCapabilities& device, const LocalLlmVerdict& verdict) {
  OrderedJson system = {{"totalRamGb", device.total_ram_gb},
                        {"cpuCores", device.cpu_cores},
                        {"physicalCores", device.physical_cores},
                        {"avx2", device.avx2},
                        {"vnni", device.vnni}};
  OrderedJson local_llm = {{"available", verdict.available},
                           {"reason", optional_json(verdict.reason)},
                           {"note", optional_json(verdict.note)}};
  return OrderedJson{{"system", std::move(system)},
                     {"localLlm", std::move(local_llm)},
                     {"localLlmSpeed", optional_json(verdict.speed)},
                     {"recommendFastAsr", device.recommend_fast_asr}};
}

CommandResult device_capabilities_get_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  std::optional<double> measured;
  // Without a database the read is skipped and measured stays empty, which gives the same verdict
  // as a failed read.
  if (state->db) {
    auto read = run_blocking<std::optional<double>>(
        call.app(), [db = state->db]() -> Result<std::optional<double>> {
          return activity::local_llm_speed_rows(*db);
        });
    if (read)
      measured = *read;
    else
      log::warn(kTarget, "Local LLM speed read failed, reporting the verdict without it: {}",
                read.error().message);
  }
  const DeviceCapabilities& device = state->capabilities;
  return capabilities_report(device, capability_verdicts(verdict_input(device, measured)));
}

} // namespace vorma::app::device
