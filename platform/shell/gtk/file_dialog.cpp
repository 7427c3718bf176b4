#include "platform/shell/gtk/internal/file_dialog.h"

#include <memory>
#include <string>
#include <system_error>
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
      dialog, "destroy", +[](GtkWidget*, gpointer data) { pending_of(data).answer(std::nullopt); },
      pending);
  gtk_widget_show(dialog);
}

std::filesystem::path dialog_start_folder(const std::optional<std::filesystem::path>& asked,
                                          const std::filesystem::path& home) {
  std::error_code ec;
  if (asked && !asked->empty() && std::filesystem::is_directory(*asked, ec)) return *asked;
  return home;
}

std::string any_case_extension_glob(std::string_view extension) {
  std::string glob = "*.";
  for (const char c : extension) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter) {
      // Glob's own characters stand for themselves inside a bracket.
      glob += '[';
      glob += c;
      glob += ']';
      continue;
    }
    const char lower = static_cast<char>(c | 0x20);
    glob += '[';
    glob += lower;
    glob += static_cast<char>(lower & ~0x20);
    glob += ']';
  }
  return glob;
}

namespace {

// Lives as long as the dialog object: dropping it unanswered (the dialog went
// with its parent window) breaks the asker's wait instead of leaving it hanging.
struct PendingNative {
  std::function<void(NativeDialogAnswer)> done;
  NativeChoice choice = NativeChoice::Files;
  GtkWidget* parent = nullptr;
  gulong parent_handler = 0;

  void forget_parent() {
    if (parent != nullptr && parent_handler != 0)
      g_signal_handler_disconnect(parent, parent_handler);
    parent_handler = 0;
  }
};

void drop_pending(gpointer data) {
  auto* pending = static_cast<PendingNative*>(data);
  pending->forget_parent();
  delete pending;
}

constexpr const char* kPendingKey = "vorma-pending";

std::vector<std::filesystem::path> native_choice(GtkFileChooser* chooser, NativeChoice choice) {
  std::vector<std::filesystem::path> chosen;
  if (choice != NativeChoice::Files) {
    gchar* filename = gtk_file_chooser_get_filename(chooser);
    chosen.push_back(filename != nullptr ? std::filesystem::path(filename)
                                         : std::filesystem::path());
    g_free(filename);
    return chosen;
  }
  GSList* filenames = gtk_file_chooser_get_filenames(chooser);
  for (GSList* it = filenames; it != nullptr; it = it->next)
    chosen.emplace_back(static_cast<const char*>(it->data));
  g_slist_free_full(filenames, g_free);
  return chosen;
}

void on_native_response(GtkNativeDialog* self, gint response, gpointer) {
  auto* pending = static_cast<PendingNative*>(g_object_get_data(G_OBJECT(self), kPendingKey));
  if (pending == nullptr || !pending->done) return;
  std::vector<std::filesystem::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT)
    chosen = native_choice(GTK_FILE_CHOOSER(self), pending->choice);
  auto done = std::move(pending->done);
  pending->done = nullptr;
  pending->forget_parent();
  done(std::move(chosen));
  g_object_unref(self);
}

// The dialog goes with its parent and counts as cancelled. The asker is
// answered here: a chooser still busy (checking a typed name, say) may keep
// the dialog object alive past our reference.
void on_parent_destroyed(GtkWidget*, gpointer native) {
  auto* pending = static_cast<PendingNative*>(g_object_get_data(G_OBJECT(native), kPendingKey));
  if (pending == nullptr || !pending->done) return;
  pending->parent_handler = 0; // the parent is going: nothing to disconnect
  auto done = std::move(pending->done);
  pending->done = nullptr;
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(native));
  g_object_unref(native);
  done(std::vector<std::filesystem::path>{});
}

void add_extension_filter(GtkFileChooser* chooser, const std::string& name,
                          const std::vector<std::string>& extensions) {
  if (extensions.empty()) return;
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, name.c_str());
  for (const std::string& extension : extensions)
    gtk_file_filter_add_pattern(filter, any_case_extension_glob(extension).c_str());
  gtk_file_chooser_add_filter(chooser, filter);
}

// Shows `native` modal over `parent` and answers `done` once.
void show_native(GtkFileChooserNative* native, GtkWindow* parent, NativeChoice choice,
                 std::function<void(NativeDialogAnswer)> done) {
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(native), TRUE);
  auto* pending = new PendingNative{std::move(done), choice, GTK_WIDGET(parent), 0};
  g_object_set_data_full(G_OBJECT(native), kPendingKey, pending, drop_pending);
  if (parent != nullptr)
    pending->parent_handler =
        g_signal_connect(parent, "destroy", G_CALLBACK(on_parent_destroyed), native);
  // Our reference keeps the dialog until it answers (or its parent goes).
  g_signal_connect(native, "response", G_CALLBACK(on_native_response), nullptr);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

} // namespace

void show_native_file_dialog(GtkWindow* parent, const OpenFileDialog& options, NativeChoice choice,
                             std::function<void(NativeDialogAnswer)> done) {
  const GtkFileChooserAction action = choice == NativeChoice::Folder
                                          ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(options.title.c_str(), parent, action, "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_select_multiple(chooser, choice == NativeChoice::Files ? TRUE : FALSE);
  if (choice == NativeChoice::Files)
    add_extension_filter(chooser, options.filter_name, options.filter_extensions);
  const std::string folder = dialog_start_folder(options.folder, g_get_home_dir()).string();
  gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  show_native(native, parent, choice, std::move(done));
}

void show_native_save_dialog(GtkWindow* parent, const SaveFileDialog& options,
                             std::function<void(NativeDialogAnswer)> done) {
  GtkFileChooserNative* native = gtk_file_chooser_native_new(
      nullptr, parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  // The caller writes over the chosen file, so the user is asked first.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_extension_filter(chooser, options.filter_name, options.filter_extensions);
  // Unplaced, the chooser would open in the program's working folder, which
  // is no place the user chose; their home folder is.
  const std::string folder = options.folder ? options.folder->string() : g_get_home_dir();
  gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  gtk_file_chooser_set_current_name(chooser, options.default_name.c_str());
  show_native(native, parent, NativeChoice::Save, std::move(done));
}

} // namespace vorma::shell::gtk_internal
