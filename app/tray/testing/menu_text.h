// A tray menu as lines of text, for comparing whole menus in tests: "---" for
// a separator, else "<id>: <label>", then " [x]" or " [ ]" for a check item
// and " (off)" for a disabled one.
//
//   EXPECT_EQ(menu_text(menu), (Lines{"status: vorma is ready (off)", "---", ...}));
#pragma once

#include <string>
#include <vector>

#include "platform/shell/shell.h"

namespace vorma::app::tray::testing {

using Lines = std::vector<std::string>;

inline Lines menu_text(const std::vector<shell::TrayMenuItem>& menu) {
  Lines out;
  for (const auto& item : menu) {
    if (item.separator) {
      out.emplace_back("---");
      continue;
    }
    std::string line = item.id + ": " + item.label;
    if (item.checkable) line += item.checked ? " [x]" : " [ ]";
    if (!item.enabled) line += " (off)";
    out.push_back(std::move(line));
  }
  return out;
}

} // namespace vorma::app::tray::testing
