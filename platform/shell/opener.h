// Shows a folder in the desktop's file browser, the program the desktop has
// chosen for folders. The launch does not wait for the browser.
//
//   auto opener = vorma::shell::desktop_opener();
//   if (auto shown = opener->reveal_folder(media_dir); !shown) return shown;
#pragma once

#include <filesystem>
#include <memory>

#include "vorma-core/error.h"

namespace vorma::shell {

class Opener {
public:
  virtual ~Opener() = default;
  // Starts the file browser on `folder`; the error is the desktop's reason
  // when no program could be started.
  virtual Status reveal_folder(const std::filesystem::path& folder) = 0;
};

// The desktop's own handler for folders (through GIO).
std::shared_ptr<Opener> desktop_opener();

} // namespace vorma::shell
