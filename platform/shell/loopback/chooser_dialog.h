// One file dialog as the loopback shell's chooser page shows it: what may be
// chosen (a file, several files, a folder, a place to save), the title, the
// one filter and where it opens.
//
//   ChooserDialog dialog = chooser_dialog(open_dialog, ChooserKind::OpenFiles, home);
//   std::string text = chooser_description(dialog).dump();  // what the page reads
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/shell/shell.h"
#include "vorma-core/json.h"

namespace vorma::shell {

struct ChooserDialog {
  ChooserKind kind = ChooserKind::OpenFile;
  std::string title;
  // The one filter; none when both are empty and `executables_only` is off.
  std::string filter_name;
  std::vector<std::string> filter_extensions; // no dot, any case
  bool executables_only = false;
  // The name a save dialog offers.
  std::string default_name;
  // The folder it opens in (absolute).
  std::filesystem::path start_folder;
  // The user's home folder, the chooser's way back.
  std::filesystem::path home;
  // The window it stands over.
  std::string parent_label;
};

// An open dialog of `kind` (not Save), opening in `home`; untitled, it is
// "Open File" or "Select Folder".
ChooserDialog chooser_dialog(const OpenFileDialog& dialog, ChooserKind kind,
                             const std::filesystem::path& home);
// A save dialog, opening in its folder when that is a folder now, else in `home`.
// It has no title of its own: "Save File" stands, as the platform's own would.
ChooserDialog chooser_dialog(const SaveFileDialog& dialog, const std::filesystem::path& home);

// What the chooser page reads to draw the dialog:
// {"kind":"openFiles","title":…,"filter":{"name":…,"extensions":[…],"executablesOnly":false}|null,
//  "defaultName":…,"folder":…,"home":…}
OrderedJson chooser_description(const ChooserDialog& dialog);

} // namespace vorma::shell
