#include "app/sync/gather/gather_context.h"

#include <exception>

namespace vorma::app::sync {

bool value_fits(const nlohmann::json& value) {
  try {
    return value.dump().size() <= kMaxFieldJsonBytes;
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<vorma::sync::FieldValue>
field_value_or_oversize(GatherContext& context, std::string_view table, std::string_view pk,
                        std::string_view column, const nlohmann::json& value,
                        std::string_view clock) {
  if (!value_fits(value)) {
    context.oversize.push_back({std::string(table), std::string(pk), std::string(column)});
    return std::nullopt;
  }
  return vorma::sync::FieldValue{.v = value, .hlc = std::string(clock)};
}

} // namespace vorma::app::sync
