/*
 * Makes a uniquely named folder on the first request, returns the same one afterwards, and deletes
 * it in the destructor. An empty path_ means none has been created.
 */
#include "backend/gtk/runtime_folder.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>

#include "backend/gtk/glib_handles.hpp"

namespace tavrolinde::backend::gtk {

Result<std::string> RuntimeFolder::path() {
  if (!path_.empty()) return path_;
  GCharPtr folder(
      g_build_filename(g_get_user_runtime_dir(), (prefix_ + "-XXXXXX").c_str(), nullptr));
  // Replaces the six X's in place, so the buffer then holds the real name: demo-XXXXXX might
  // become demo-k3Rf9Z.
  if (!g_mkdtemp_full(folder.get(), 0700)) {
    return fail(std::string("cannot create a folder in the runtime folder: ") +
                std::strerror(errno));
  }
  path_ = folder.get();
  return path_;
}

RuntimeFolder::~RuntimeFolder() {
  if (path_.empty()) return;
  // Only this process writes here, and only plain files.
  if (GDir* dir = g_dir_open(path_.c_str(), 0, nullptr)) {
    while (const char* name = g_dir_read_name(dir)) {
      GCharPtr file(g_build_filename(path_.c_str(), name, nullptr));
      g_remove(file.get());
    }
    g_dir_close(dir);
  }
  // Removes only an empty folder, hence the loop before it.
  g_rmdir(path_.c_str());
}

}  // namespace tavrolinde::backend::gtk
