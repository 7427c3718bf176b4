#include "vorma-inference/ort_runtime.h"

#include <gtest/gtest.h>
#include <onnxruntime_c_api.h>

namespace vorma::inference {
namespace {

// The headers and the library must be one release: the library's symbols are
// versioned and an older library has no table for a newer API.
TEST(OrtRuntime, LoadedLibraryMatchesTheHeaders) {
  EXPECT_EQ(onnx_runtime_version(), "1.29.0");
  EXPECT_NE(OrtGetApiBase()->GetApi(onnx_api_version()), nullptr);
}

} // namespace
} // namespace vorma::inference
