/*
 * Checks the length first, then looks up every character in a fixed alphabet without I, L, O or U.
 */
#include "vorma-sync-core/pair_label.h"

namespace vorma::sync {

bool is_pair_label(std::string_view text) {
  static constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  if (text.size() != 8) return false;
  for (char c : text)
    if (kAlphabet.find(c) == std::string_view::npos) return false;
  return true;
}

} // namespace vorma::sync
