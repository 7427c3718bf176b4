/*
 * Writes JSON on one line and counts UTF-8 characters by skipping continuation bytes (10xxxxxx),
 * so the two bytes C3 A9 count once.
 */
#include "vorma-sync-core/pairing/message_text.h"

namespace vorma::sync {

std::string compact_json_text(const OrderedJson& message) {
  return message.dump(-1, ' ', /*ensure_ascii=*/false, OrderedJson::error_handler_t::replace);
}

std::size_t scalar_value_count(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) ++count;
  return count;
}

} // namespace vorma::sync
