#include "platform/shell/gtk/internal/rendering.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "vorma-core/testing/temp_dir.h"

namespace vorma::shell::gtk_internal {
namespace {

TEST(GtkRendering, ARenderNodeAloneCountsAsAGpu) {
  struct Case {
    const char* name;
    std::vector<const char*> entries;
    bool gpu;
  };
  const Case cases[] = {
      {"no devices", {}, false},
      {"a display card without a render node", {"card0", "by-path"}, false},
      {"a render node", {"card0", "renderD128"}, true},
  };
  for (const auto& c : cases) {
    vorma::testing::TempFolder dri;
    for (const char* entry : c.entries)
      std::ofstream(dri.path() / entry) << "";
    EXPECT_EQ(has_render_node(dri.path()), c.gpu) << c.name;
  }
  vorma::testing::TempFolder home;
  EXPECT_FALSE(has_render_node(home.path() / "missing"));
}

} // namespace
} // namespace vorma::shell::gtk_internal
