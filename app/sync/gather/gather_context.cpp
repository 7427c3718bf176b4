/*
 * Decides whether one column value may go into a message and pairs it with its clock if so; a
 * value that may not is recorded in the caller's context instead.
 */
#include "app/sync/gather/gather_context.h"

#include <exception>

#include "vorma-core/utf8.h"

namespace vorma::app::sync {

bool value_fits(const nlohmann::json& value) {
  // Numbers, null and short texts fit without being written: an escaped
  // character takes at most six bytes.
  if (value.is_null() || value.is_boolean() || value.is_number()) return true;
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    // The 2 is for the quotes: 1,398,101 bytes * 6 + 2 is exactly 8,388,608. UTF-8 is still
    // checked, because dump() throws on invalid text.
    if (text.size() * 6 + 2 <= kMaxFieldJsonBytes) return vorma::is_valid_utf8(text);
  }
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
