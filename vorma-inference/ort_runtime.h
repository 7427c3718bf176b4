// The ONNX Runtime that runs every model of the program, loaded as a shared
// library beside the executable.
//
//   std::string v = vorma::inference::onnx_runtime_version();  // "1.29.0"
#pragma once

#include <string>

namespace vorma::inference {

// The version the loaded runtime reports about itself.
std::string onnx_runtime_version();

// The API version the program was built against.
int onnx_api_version();

} // namespace vorma::inference
