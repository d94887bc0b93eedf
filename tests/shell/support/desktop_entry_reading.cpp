/*
 * Reads desktop entries through GLib, so tests compare what a launcher would get and not the raw
 * text. An entry that does not parse fails the test, yet the functions still return, with an empty
 * result.
 */
#include "support/desktop_entry_reading.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace daon::test {

std::vector<std::string> launcher_argv(const std::string& entry_text) {
  GKeyFile* file = g_key_file_new();
  EXPECT_TRUE(g_key_file_load_from_data(file, entry_text.data(), entry_text.size(), G_KEY_FILE_NONE,
                                        nullptr));
  // A newly allocated copy, so the key file can be freed at once; null when the key is missing.
  gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
  g_key_file_free(file);
  gint argc = 0;
  gchar** argv = nullptr;
  std::vector<std::string> arguments;
  if (exec != nullptr && g_shell_parse_argv(exec, &argc, &argv, nullptr)) {
    for (gint i = 0; i < argc; ++i) {
      std::string argument = argv[i];
      // Resuming one past the kept "%" makes each pair yield one: "%%%%" becomes "%%%", then "%%".
      // Searching from the start again would shrink it to "%".
      for (size_t at = argument.find("%%"); at != std::string::npos;
           at = argument.find("%%", at + 1)) {
        argument.erase(at, 1);
      }
      arguments.push_back(argument);
    }
    g_strfreev(argv);
  }
  g_free(exec);
  return arguments;
}

std::string desktop_entry_value(const std::string& entry_text, const std::string& key) {
  GKeyFile* file = g_key_file_new();
  EXPECT_TRUE(g_key_file_load_from_data(file, entry_text.data(), entry_text.size(), G_KEY_FILE_NONE,
                                        nullptr));
  gchar* value = g_key_file_get_string(file, "Desktop Entry", key.c_str(), nullptr);
  g_key_file_free(file);
  std::string result = value != nullptr ? value : "";
  g_free(value);
  return result;
}

}  // namespace daon::test
