// Shows a folder in the desktop's file browser, shows a file selected in its
// folder, opens a file in the program the desktop has chosen for its type, and
// opens web addresses in the desktop's browser and the desktop settings'
// microphone privacy page. No launch waits for the program, and none goes
// through a shell command line.
//
//   auto opener = vorma::shell::desktop_opener();
//   if (auto shown = opener->reveal_folder(media_dir); !shown) return shown;
//   if (auto shown = opener->reveal_file(saved_pdf); !shown) return shown;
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
  // Shows `file` selected in the file browser; where the browser cannot
  // select, shows the folder that holds it.
  virtual Status reveal_file(const std::filesystem::path& file) {
    (void)file;
    return fail("this opener cannot show files");
  }
  // Opens `file` in the desktop's default program for its type.
  virtual Status open_file(const std::filesystem::path& file) {
    (void)file;
    return fail("this opener cannot open files");
  }
  // Starts the desktop's handler for web addresses on `url`.
  virtual Status open_url(const std::string& url) {
    (void)url;
    return fail("this opener cannot open web addresses");
  }
  // Opens the desktop settings' page for microphone privacy (or, lacking one,
  // its sound page); the error says when the desktop has no such page.
  virtual Status open_privacy_settings() { return fail("this opener cannot open settings"); }
  // Whether a desktop is there to show what this opener starts: false in a
  // session without a display, where a file manager or viewer could not appear.
  virtual bool has_desktop() const { return true; }
};

// The desktop's own handlers (through GIO); files are shown selected through
// the file manager's D-Bus interface (org.freedesktop.FileManager1); settings
// pages are the settings program's own (see privacy_settings.h).
std::shared_ptr<Opener> desktop_opener();

} // namespace vorma::shell
