#pragma once

// The toast model: what the notify command hands over and the prepared record that travels to
// a worker. The Windows document is written in toast_xml.hpp, sounds are classified in sound.hpp.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/config/app_context.hpp"
#include "core/platform/toast_presenter.hpp"

namespace tavrolinde::notification {

struct ToastRequest {
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<std::string> sound;
};

// What a presenter shows and the interface a backend implements live with the platform.
using platform::PreparedToast;
using platform::ToastPresenter;

// The identity toasts fall back to when the prepared toast has none.
inline constexpr std::string_view fallback_toast_identity =
    "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe";

// The running executable's path, asked of the platform once and kept (failure included).
class ExecutablePath {
 public:
  explicit ExecutablePath(std::function<Result<std::string>()> query);
  // Any thread.
  const Result<std::string>& get() const;

 private:
  std::function<Result<std::string>()> query_;
  mutable std::once_flag once_;
  mutable Result<std::string> path_;
};

// Settles the title, body, sound and identity. Fails only when the executable path is unknown,
// with the operating system's error text.
Result<PreparedToast> prepare_toast(ToastRequest request, const config::Configuration& config,
                                    const ExecutablePath& executable);

}  // namespace tavrolinde::notification
