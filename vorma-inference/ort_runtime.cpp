/*
 * Reports the version the loaded ONNX Runtime gives for itself and the API number compiled in from
 * its headers.
 */
#include "vorma-inference/ort_runtime.h"

#include <onnxruntime_c_api.h>

namespace vorma::inference {

std::string onnx_runtime_version() { return OrtGetApiBase()->GetVersionString(); }

int onnx_api_version() { return ORT_API_VERSION; }

} // namespace vorma::inference
