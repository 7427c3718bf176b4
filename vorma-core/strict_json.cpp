// Placeholder until this module is built.
#include "vorma-core/strict_json.h"

namespace vorma {

Result<Json> parse_strict_json(std::string_view text, StrictJsonLimits) {
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return fail("invalid JSON");
  return value;
}

} // namespace vorma
