// A test fixture whose tests share one set of installed faces per test
// suite, so that fontconfig ranks the faces once for the suite, not once a test.
//
//   class PdfBreakLines : public SharedInstalledFonts {};
//   TEST_F(PdfBreakLines, Wraps) { break_lines(runs, 11, false, 170, fonts()); }
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "app/export/pdf/installed_fonts.h"

namespace vorma::app::exports {

class SharedInstalledFonts : public ::testing::Test {
protected:
  static void SetUpTestSuite() { fonts_ = std::make_unique<InstalledFonts>(); }
  static void TearDownTestSuite() { fonts_.reset(); }
  static InstalledFonts& fonts() { return *fonts_; }

private:
  static inline std::unique_ptr<InstalledFonts> fonts_;
};

} // namespace vorma::app::exports
