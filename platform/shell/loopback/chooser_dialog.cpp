#include "platform/shell/loopback/chooser_dialog.h"

#include <system_error>

#include "vorma-core/utf8.h"

namespace vorma::shell {

namespace {

namespace fs = std::filesystem;

std::string_view kind_name(ChooserKind kind) {
  switch (kind) {
  case ChooserKind::OpenFile: return "openFile";
  case ChooserKind::OpenFiles: return "openFiles";
  case ChooserKind::Folder: return "folder";
  case ChooserKind::Save: return "save";
  }
  return "openFile";
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return path.is_absolute() && fs::is_directory(path, ec);
}

// A folder that cannot be shown as text would not survive the page's round trip.
std::string path_text(const fs::path& path) { return to_valid_utf8(path.native()); }

} // namespace

ChooserDialog chooser_dialog(const OpenFileDialog& dialog, ChooserKind kind, const fs::path& home) {
  ChooserDialog out;
  out.kind = kind;
  // An untitled dialog reads as the platform's own would.
  out.title = !dialog.title.empty()         ? dialog.title
              : kind == ChooserKind::Folder ? "Select Folder"
                                            : "Open File";
  if (kind != ChooserKind::Folder) {
    out.filter_name = dialog.filter_name;
    out.filter_extensions = dialog.filter_extensions;
    out.executables_only = dialog.executables_only;
  }
  out.start_folder = home;
  out.home = home;
  out.parent_label = dialog.parent_label;
  return out;
}

ChooserDialog chooser_dialog(const SaveFileDialog& dialog, const fs::path& home) {
  ChooserDialog out;
  out.kind = ChooserKind::Save;
  out.title = "Save File";
  out.filter_name = dialog.filter_name;
  out.filter_extensions = dialog.filter_extensions;
  out.default_name = dialog.default_name;
  out.start_folder = dialog.folder && is_folder(*dialog.folder) ? *dialog.folder : home;
  out.home = home;
  out.parent_label = dialog.parent_label;
  return out;
}

OrderedJson chooser_description(const ChooserDialog& dialog) {
  OrderedJson filter = nullptr;
  if (!dialog.filter_extensions.empty() || dialog.executables_only) {
    OrderedJson extensions = OrderedJson::array();
    for (const auto& extension : dialog.filter_extensions)
      extensions.push_back(to_valid_utf8(extension));
    filter = OrderedJson{{"name", to_valid_utf8(dialog.filter_name)},
                         {"extensions", std::move(extensions)},
                         {"executablesOnly", dialog.executables_only}};
  }
  return OrderedJson{{"kind", kind_name(dialog.kind)},
                     {"title", to_valid_utf8(dialog.title)},
                     {"filter", std::move(filter)},
                     {"defaultName", to_valid_utf8(dialog.default_name)},
                     {"folder", path_text(dialog.start_folder)},
                     {"home", path_text(dialog.home)}};
}

} // namespace vorma::shell
