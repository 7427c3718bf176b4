// The files of the loopback shell's chooser page (the chooser/ folder beside
// this header), embedded into the program when it is built.
//
//   for (const ChooserPageFile& file : chooser_page_files()) serve(file.name, file.text);
#pragma once

#include <span>
#include <string_view>

namespace vorma::shell {

struct ChooserPageFile {
  std::string_view name; // "chooser.html"
  std::string_view text;
};

std::span<const ChooserPageFile> chooser_page_files();

} // namespace vorma::shell
