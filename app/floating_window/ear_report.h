// What the assistant's ear page reports about its pill (the `report`
// argument of `agent_ear_fit`), tagged by `kind`: the width it wants
// ("wants" {seq, width}), that its pill has settled ("settled" {seq}), and
// that it has moved its pill to a side ("anchoring" {anchor}). The ear window
// applies them (app/agent_window/window/ear.h).
//
//   auto report = decode_ear_report(Json{{"kind", "wants"}, {"seq", 3}, {"width", 120.5}});
//   if (!report) return fail("... {}", report.error().message);   // "missing field `seq`"
#pragma once

#include <cstdint>
#include <variant>

#include "app/agent_window/window/geometry.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::floating_window {

struct EarWants {
  std::uint64_t seq = 0;
  double width = 0; // logical units, as the page measured it
  bool operator==(const EarWants&) const = default;
};
struct EarSettled {
  std::uint64_t seq = 0;
  bool operator==(const EarSettled&) const = default;
};
struct EarAnchoring {
  agent_window::EarSide anchor = agent_window::EarSide::Right;
  bool operator==(const EarAnchoring&) const = default;
};
using EarReport = std::variant<EarWants, EarSettled, EarAnchoring>;

// Other members of a report are ignored; an unknown `kind` or a missing or
// mistyped member is an error that names it.
Result<EarReport> decode_ear_report(const Json& value);

} // namespace vorma::app::floating_window
