// Shows a folder in the desktop's file browser, the program the desktop has
// chosen for folders, and opens web addresses in the desktop's browser. The
// launch does not wait for the program.
//
//   auto opener = vorma::shell::desktop_opener();
//   if (auto shown = opener->reveal_folder(media_dir); !shown) return shown;
//   if (auto opened = opener->open_url("https://example.com/"); !opened) warn(opened);
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "vorma-core/error.h"

namespace vorma::shell {

class Opener {
public:
  virtual ~Opener() = default;
  // Starts the file browser on `folder`; the error is the desktop's reason
  // when no program could be started.
  virtual Status reveal_folder(const std::filesystem::path& folder) = 0;
  // Starts the desktop's handler for web addresses on `url`.
  virtual Status open_url(const std::string& url) {
    (void)url;
    return fail("this opener cannot open web addresses");
  }
};

// The desktop's own handler for folders (through GIO).
std::shared_ptr<Opener> desktop_opener();

} // namespace vorma::shell
