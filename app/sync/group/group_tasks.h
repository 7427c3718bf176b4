// The tick's steps for group changes left unfinished: each stored join task
// is run again, and stored companion tasks are settled against a roster the
// server has just confirmed. The tick holds the engine lock.
//
//   hooks.group_steps.push_back(run_join_tasks);
//   hooks.group_steps.push_back(run_companion_tasks);
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "app/sync/engine/tick_report.h"

namespace vorma::app::sync {

struct SyncEngine;

// Runs every 'join:' task in key order; a task's failure (or the fork
// sentence) goes to the report and the next one runs. Fails only when the
// tasks cannot be read ("sync: read join tasks failed: …").
std::expected<void, std::string> run_join_tasks(SyncEngine& engine, TickReport& report,
                                                std::uint64_t now_ms);

// Reads the 'companion:' tasks and checks them (`check_companions`); a
// roster that could not be confirmed leaves them for the next tick.
std::expected<void, std::string> run_companion_tasks(SyncEngine& engine, TickReport& report,
                                                     std::uint64_t now_ms);

} // namespace vorma::app::sync
