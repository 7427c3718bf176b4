#include "app/frame/chooser.h"

#include <utility>

#include "app/frame/runtime.h"

namespace vorma::app {

namespace {

// The shell answers on a thread of its own (the UI thread in `gtk`), which
// must not wait on files or the library: the rest runs as a task.
shell::ChooserDone continue_as_task(AppHandle& app, CommandReply reply, AfterChooser then) {
  return [&app, reply = std::move(reply), then = std::move(then)](shell::ChosenPaths chosen) {
    app.runtime().spawn([reply, then, chosen = std::move(chosen)] {
      reply.guard([&] { reply.answer(then(chosen)); });
    });
  };
}

} // namespace

void answer_after_chooser(AppHandle& app, const shell::OpenFileDialog& dialog,
                          shell::ChooserKind kind, CommandReply reply, AfterChooser then) {
  app.shell().show_open_chooser(dialog, kind,
                                continue_as_task(app, std::move(reply), std::move(then)));
}

void answer_after_chooser(AppHandle& app, const shell::SaveFileDialog& dialog, CommandReply reply,
                          AfterChooser then) {
  app.shell().show_save_chooser(dialog, continue_as_task(app, std::move(reply), std::move(then)));
}

} // namespace vorma::app
