/*
 * Lets the page open the native file chooser through a deferred command. The arguments are checked
 * first, and a bad one is answered with an error before any dialog exists. Otherwise
 * open_file_dialog shows the chooser and returns at once; on_response later turns the user's
 * choice into JSON and passes it to the waiting reply.
 */
#include "platform/gtk/folder_dialog.h"

#include <memory>

#include "platform/gtk/gobject_ptr.h"
#include "shell/command_table.h"

namespace daon::gtk {

namespace {

// Belongs to the "response" handler once the dialog is shown, and is freed when that handler
// returns.
struct PendingDialog {
  GObjectPtr<GtkFileChooserNative> chooser;
  bool multiple = false;
  std::function<void(Json)> done;
};

// Files without a local path are left out. If none remain the answer is null, even with
// `multiple`; one file chosen with `multiple` is still a list of one.
Json chosen_paths(GtkFileChooser* chooser, bool multiple) {
  Json paths = Json::array();
  GSList* files = gtk_file_chooser_get_files(chooser);
  for (GSList* item = files; item != nullptr; item = item->next) {
    GCharPtr path(g_file_get_path(G_FILE(item->data)));
    if (path) paths.push_back(std::string(path.get()));
  }
  g_slist_free_full(files, g_object_unref);
  if (paths.empty()) return nullptr;
  if (multiple) return paths;
  return paths.front();
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  Json answer = nullptr;
  // Any other response, such as cancelling or closing the dialog, leaves the answer null. The
  // paths must be read before the dialog is destroyed.
  if (response == GTK_RESPONSE_ACCEPT)
    answer = chosen_paths(GTK_FILE_CHOOSER(dialog), pending->multiple);
  // Destroying a native dialog does not drop the reference in `pending`; that one goes at the end
  // of this function.
  gtk_native_dialog_destroy(dialog);
  pending->done(std::move(answer));
}

}  // namespace

Result<DialogOptions> read_dialog_options(const Json& args) {
  shell::ArgReader reader(kFolderDialogCommand, args);
  DialogOptions options;
  auto directory = reader.flag("directory", false);
  if (!directory) return fail(directory.error());
  auto multiple = reader.flag("multiple", false);
  if (!multiple) return fail(multiple.error());
  options.directory = *directory;
  options.multiple = *multiple;
  // A missing or null title is accepted and stays empty, which open_file_dialog turns into GTK's
  // default title.
  if (args.is_object() && args.contains("title") && !args["title"].is_null()) {
    auto title = reader.text("title");
    if (!title) return fail(title.error());
    options.title = *title;
  }
  return options;
}

void open_file_dialog(GtkWindow* parent, const DialogOptions& options,
                      std::function<void(Json answer)> done) {
  GtkFileChooserAction action =
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  auto pending = std::make_unique<PendingDialog>();
  pending->chooser.reset(gtk_file_chooser_native_new(
      options.title.empty() ? nullptr : options.title.c_str(), parent, action, nullptr, nullptr));
  pending->multiple = options.multiple;
  pending->done = std::move(done);

  // Taken before `pending` is released to the signal handler below, after which `pending` is
  // empty.
  GtkFileChooserNative* chooser = pending->chooser.get();
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), options.multiple);
  // Limits the choice to local files, since the answer consists of file system paths.
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
  // Folders to watch are the user's own; the home folder is where to start looking.
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), g_get_home_dir());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  g_signal_connect(chooser, "response", G_CALLBACK(&on_response), pending.release());
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// `parent` is captured as a plain pointer, so the window must outlive the command. The reply is
// copied into the dialog's callback because the command returns before the user has chosen.
void add_folder_dialog_command(shell::CommandTable& table, GtkWindow* parent) {
  table.add_deferred(
      std::string(kFolderDialogCommand),
      [parent](const Json& args, shell::CommandContext&, shell::CommandTable::Reply reply) {
        auto options = read_dialog_options(args);
        if (!options) return reply(fail(std::move(options.error())));
        open_file_dialog(parent, *options, [reply](Json answer) { reply(std::move(answer)); });
      });
}

}  // namespace daon::gtk
