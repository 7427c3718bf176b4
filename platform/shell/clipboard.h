// The desktop's clipboard as the program writes to it: text only. Nothing
// implements it on Linux yet; callers treat a missing clipboard as a failed copy.
//
//   if (auto clipboard = app.managed<shell::Clipboard>()) copied =
//   clipboard->write_text(link).has_value();
#pragma once

#include <string_view>

#include "vorma-core/error.h"

namespace vorma::shell {

class Clipboard {
public:
  virtual ~Clipboard() = default;
  // Replaces the clipboard's content with `text`.
  virtual Status write_text(std::string_view text) = 0;
};

} // namespace vorma::shell
