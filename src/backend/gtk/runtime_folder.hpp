#pragma once

// A private folder of this process under the user's runtime folder ($XDG_RUNTIME_DIR), mode
// 0700, for files other programs or our own web processes read: the tray icon, the navigation
// guard's socket. Created on first use, removed with everything in it when the owner goes.

#include <string>

#include "core/base/result.hpp"

namespace tavrolinde::backend::gtk {

class RuntimeFolder {
 public:
  explicit RuntimeFolder(std::string prefix) : prefix_(std::move(prefix)) {}
  ~RuntimeFolder();
  RuntimeFolder(const RuntimeFolder&) = delete;
  RuntimeFolder& operator=(const RuntimeFolder&) = delete;

  // UI thread.
  Result<std::string> path();

 private:
  std::string prefix_;
  std::string path_;
};

}  // namespace tavrolinde::backend::gtk
