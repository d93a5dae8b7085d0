#include "core/notification/toast.hpp"

namespace tavrolinde::notification {
namespace {

std::string_view folder_of(std::string_view path) {
  const auto separator = path.find_last_of("\\/");
  return separator == std::string_view::npos ? std::string_view{} : path.substr(0, separator);
}

// The debug and release output folders of a development checkout: the application identity is
// registered for the installed copy only, so toasts from a copy in one of these go out under
// the fallback identity.
bool is_development_build_folder(std::string_view folder) {
  return folder.ends_with("\\target\\debug") || folder.ends_with("\\target\\release");
}

}  // namespace

ExecutablePath::ExecutablePath(std::function<Result<std::string>()> query)
    : query_(std::move(query)), path_(fail("executable path not determined")) {}

const Result<std::string>& ExecutablePath::get() const {
  std::call_once(once_, [this] { path_ = query_(); });
  return path_;
}

Result<PreparedToast> prepare_toast(ToastRequest request, const config::Configuration& config,
                                    const ExecutablePath& executable) {
  const Result<std::string>& path = executable.get();
  if (!path) return Unexpected{path.error()};

  PreparedToast toast;
  toast.title = request.title ? std::move(*request.title) : config.product_name;
  toast.body = request.body ? std::move(*request.body) : std::string();
  toast.sound = std::move(request.sound);
  if (!is_development_build_folder(folder_of(*path))) toast.app_identity = config.identifier;
  return toast;
}

}  // namespace tavrolinde::notification
