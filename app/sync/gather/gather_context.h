// What gathering lends to the row diff of one entity: the clock to stamp
// changed fields with, the step's time, and the list of fields found too
// large to travel. A field whose JSON text is over 8 MiB never enters a
// message; its entity is held back and named in the oversize list instead.
//
//   GatherContext context{.clock = engine_clock, .now_ms = now_ms};
//   auto field = field_value_or_oversize(context, "segment", id, "text", value, clock);
//   if (!field) ...   // context.oversize names it now
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vorma-sync-core/exchange/changeset.h"
#include "vorma-sync-core/exchange/hlc.h"

namespace vorma::app::sync {

// The largest JSON text one field value may have.
inline constexpr std::size_t kMaxFieldJsonBytes = 8u << 20;

// A field too large to send: its row and column.
struct OversizeField {
  std::string tbl;
  std::string pk;
  std::string col;
  friend bool operator==(const OversizeField&, const OversizeField&) = default;
};

struct GatherContext {
  vorma::sync::Hlc& clock; // the engine's, under the engine lock
  std::uint64_t now_ms = 0;
  std::vector<OversizeField> oversize{};
};

// Whether the value's compact JSON text is at most 8 MiB; a value that
// cannot be serialised does not fit.
bool value_fits(const nlohmann::json& value);

// The field {value, clock}; none when the value does not fit, and then the
// field is added to the context's oversize list.
std::optional<vorma::sync::FieldValue>
field_value_or_oversize(GatherContext& context, std::string_view table, std::string_view pk,
                        std::string_view column, const nlohmann::json& value,
                        std::string_view clock);

} // namespace vorma::app::sync
