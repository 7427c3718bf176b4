// The shell's text clipboard (copying a link) over the desktop's clipboard,
// so that the program has one owner of CLIPBOARD.
//
//   app.manage<shell::Clipboard>(input::shell_clipboard_over(system_clipboard));
#pragma once

#include <memory>

#include "platform/input/system_clipboard.h"
#include "platform/shell/clipboard.h"

namespace vorma::input {

// Each copy is an eager write of the text alone, kept in clipboard history.
std::shared_ptr<shell::Clipboard> shell_clipboard_over(std::shared_ptr<SystemClipboard> clipboard);

} // namespace vorma::input
