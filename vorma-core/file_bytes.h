// Whole-file reads and plain (non-atomic) writes with the system's reason on
// failure.
//
//   VORMA_ASSIGN_OR_RETURN(std::string bytes, read_file_bytes(path));  // error: strerror text
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma {

// The file's whole content; the error is the system's reason alone
// ("No such file or directory"), for the caller to put in context.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

// Creates or truncates `path` and writes `bytes`; the error is the system's reason alone.
Status write_file_bytes(const std::filesystem::path& path, std::string_view bytes);

} // namespace vorma
