/*
 * Runs scale_from_resources over a table of resource texts, from a null pointer to malformed DPI
 * values, and compares the results with the expected scales.
 */
#include "platform/screen/x11_resources.h"

#include <gtest/gtest.h>

namespace vorma::screen {
namespace {

TEST(ScaleFromResources, ReadsXftDpiAndFallsBackToOne) {
  // Expected scales are the DPI over 96: 144 gives 1.5 and 120 gives 1.25.
  const struct {
    const char* resources;
    double scale;
  } cases[] = {
      {nullptr, 1.0},
      {"", 1.0},
      {"Xcursor.size:\t24\n", 1.0},
      {"Xft.dpi:\t96\n", 1.0},
      {"Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 1.5},
      {"Xft.dpi: 192", 2.0},
      {"*dpi:\t120\n", 1.25}, // a wildcard entry applies too
      {"Xft.dpi:\tlarge\n", 1.0},
      {"Xft.dpi:\t0\n", 1.0},
      {"Xft.dpi:\t-96\n", 1.0},
      {"Xft.dpi:\t96abc\n", 1.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(scale_from_resources(c.resources), c.scale)
        << (c.resources ? c.resources : "(none)");
  }
}

} // namespace
} // namespace vorma::screen
