// Reading CLIPBOARD as any other program does: a conversion to a property of
// a window of our own connection, with the answer awaited until a deadline.
// Works while this program owns the selection, since the owner thread answers.
//
//   auto reader = SelectionReader::open();
//   auto text = (*reader)->read("UTF8_STRING", Clock::now() + 150ms);
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input/system_clipboard.h"
#include "vorma-core/error.h"

namespace vorma::input::internal {

class SelectionReader {
public:
  // "Failed to connect to the X server: ..." without a display.
  static Result<std::unique_ptr<SelectionReader>> open();
  virtual ~SelectionReader() = default;

  // The owner's targets; empty when nobody owns CLIPBOARD.
  virtual Result<std::vector<std::string>> targets(Clock::time_point deadline) = 0;
  // The bytes of `target`; none when nobody owns CLIPBOARD or the owner refuses.
  virtual Result<std::optional<std::string>> read(std::string_view target,
                                                  Clock::time_point deadline) = 0;
};

} // namespace vorma::input::internal
