// The `gtk` backend of the application shell: GTK 3 windows, each showing a
// WebKitGTK web view of the embedded front end served through the "vorma" URI
// scheme, with the channel carried by a script message handler.
//
//   auto shell = vorma::shell::make_gtk_shell(std::move(config));
//   if (shell) return (*shell)->run([&] { open_main_window(**shell); });
#pragma once

#include <memory>

#include "platform/shell/shell.h"
#include "vorma-core/error.h"

namespace vorma::shell {

// Sets what WebKit reads from the environment at its start, and takes out what
// GTK's start would unset (the launch-feedback id, for ShellConfig); called
// while the process runs no threads of its own, as it changes the environment.
// Without a GPU render node pages draw in software (see `run`); WebKit's
// accelerated compositing is then turned off for the whole process and the
// web processes it starts, so that creating the web context skips probing the
// software GL stack (most of its 150–400 ms). Child programs inherit it.
ShellEnvironment prepare_gtk_environment();

// Builds the shell; GTK itself starts in `run`, on the thread that calls it.
vorma::Result<std::unique_ptr<vorma::shell::Shell>>
make_gtk_shell(vorma::shell::ShellConfig config);

} // namespace vorma::shell
