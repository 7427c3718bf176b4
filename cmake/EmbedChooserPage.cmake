# Writes the C++ source that embeds the loopback shell's chooser page: run as
#   cmake -DDIR=<chooser folder> -DNAMES="chooser.html|chooser.js" -DOUT=<file.cpp> -P EmbedChooserPage.cmake
# Each file becomes a char array, so any byte of it survives as it is.
string(REPLACE "|" ";" NAMES "${NAMES}")
set(arrays "")
set(entries "")
set(index 0)
foreach(name IN LISTS NAMES)
  file(READ "${DIR}/${name}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "char(0x\\1)," bytes "${hex}")
  string(APPEND arrays "const char kFile${index}[] = {${bytes} 0};\n")
  string(APPEND entries "      {\"${name}\", std::string_view(kFile${index}, ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()
set(text "// Generated from platform/shell/loopback/chooser by cmake/EmbedChooserPage.cmake.
#include \"platform/shell/loopback/chooser_page.h\"

namespace vorma::shell {

namespace {
${arrays}} // namespace

std::span<const ChooserPageFile> chooser_page_files() {
  static const ChooserPageFile kFiles[] = {
${entries}  };
  return kFiles;
}

} // namespace vorma::shell
")
# Rewritten only when the text changes, so an unchanged page recompiles nothing.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${text}")
