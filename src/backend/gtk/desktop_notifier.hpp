#pragma once

// Desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus).

#include <gio/gio.h>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "backend/gtk/glib_handles.hpp"
#include "core/notification/toast.hpp"

namespace tavrolinde::backend::gtk {

struct DesktopNotification {
  std::string title;
  std::string body;
  // The page's sound name; absent for none.
  std::optional<std::string> sound;
  // Desktop entry the notification belongs to (the application identifier), if any.
  std::optional<std::string> desktop_entry;
};

// How a sound name of the page is played (the toast model's sound table, in freedesktop terms): the
// server's default sound, a named sound of the freedesktop sound theme, or no sound at all.
struct SoundHint {
  enum class Kind { server_default, named, silent };
  Kind kind = Kind::silent;
  std::string name;  // for Kind::named
};

SoundHint sound_hint(const std::optional<std::string>& sound);

class DesktopNotifier {
 public:
  // app_name: the name the notification server shows as the sender.
  explicit DesktopNotifier(std::string app_name) : app_name_(std::move(app_name)) {}
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;

  // Any thread. Sends the notification and returns without waiting for the server. Every
  // failure (no session bus, no server, a refused call) is dropped.
  void show(const DesktopNotification& notification);

 private:
  // The session bus connection and whether the server renders markup in bodies; looked up on
  // first use and kept.
  struct Session {
    GObjectRef<GDBusConnection> connection;
    bool body_markup = false;
  };
  std::optional<Session> session();

  std::string app_name_;
  std::mutex mutex_;
  std::optional<Session> session_;  // guarded by mutex_
};

// Shows the shell's prepared toasts as desktop notifications under the application name. It
// owns its notifier: at exit the toast thread may still be inside show() after the platform is
// gone, and the thread's reference keeps the presenter, and with it the notifier, alive.
class NotificationPresenter final : public platform::ToastPresenter {
 public:
  explicit NotificationPresenter(std::string app_name) : notifier_(std::move(app_name)) {}
  void show(platform::PreparedToast toast) override {
    notifier_.show({std::move(toast.title), std::move(toast.body), std::move(toast.sound),
                    std::move(toast.app_identity)});
  }

 private:
  DesktopNotifier notifier_;
};

}  // namespace tavrolinde::backend::gtk
