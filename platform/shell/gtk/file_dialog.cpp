#include "platform/shell/gtk/internal/file_dialog.h"

#include <memory>
#include <string>
#include <utility>

namespace vorma::shell::gtk_internal {

namespace {

// Answered once: by the response, or by the dialog's destruction.
struct PendingDialog {
  std::function<void(FileDialogAnswer)> done;
  void answer(FileDialogAnswer outcome) {
    if (!done) return;
    auto call = std::move(done);
    done = nullptr;
    call(std::move(outcome));
  }
};

using PendingHolder = std::shared_ptr<PendingDialog>;

template <class Handler>
void connect(gpointer instance, const char* signal, Handler handler, const PendingHolder& pending) {
  g_signal_connect_data(
      instance, signal, G_CALLBACK(handler), new PendingHolder(pending),
      [](gpointer data, GClosure*) { delete static_cast<PendingHolder*>(data); }, GConnectFlags{});
}

PendingDialog& pending_of(gpointer data) { return **static_cast<PendingHolder*>(data); }

gboolean keeps_executable(const GtkFileFilterInfo* info, gpointer) {
  return executable_filter_keeps(info->filename) ? TRUE : FALSE;
}

} // namespace

bool executable_filter_keeps(const char* filename) {
  return filename != nullptr && g_file_test(filename, G_FILE_TEST_IS_REGULAR) &&
         g_file_test(filename, G_FILE_TEST_IS_EXECUTABLE);
}

void show_open_file_dialog(GtkWindow* parent, const OpenFileDialog& options,
                           std::function<void(FileDialogAnswer)> done) {
  // A dialog rather than the portal chooser: portals do not run custom filters.
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      options.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL,
      "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  if (!options.filter_name.empty() || options.executables_only) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, options.filter_name.c_str());
    if (options.executables_only)
      gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_FILENAME, keeps_executable, nullptr,
                                 nullptr);
    else
      gtk_file_filter_add_pattern(filter, "*");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
  }

  auto pending = std::make_shared<PendingDialog>(PendingDialog{std::move(done)});
  connect(
      dialog, "response",
      +[](GtkDialog* self, gint response, gpointer data) {
        std::optional<std::filesystem::path> chosen;
        if (response == GTK_RESPONSE_ACCEPT) {
          gchar* filename = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(self));
          chosen = filename != nullptr ? std::filesystem::path(filename) : std::filesystem::path();
          g_free(filename);
        }
        pending_of(data).answer(std::move(chosen));
        gtk_widget_destroy(GTK_WIDGET(self));
      },
      pending);
  connect(
      dialog, "destroy",
      +[](GtkWidget*, gpointer data) { pending_of(data).answer(std::nullopt); }, pending);
  gtk_widget_show(dialog);
}

} // namespace vorma::shell::gtk_internal
