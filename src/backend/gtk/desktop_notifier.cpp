#include "backend/gtk/desktop_notifier.hpp"

#include <string_view>
#include <utility>

#include "core/notification/sound.hpp"

namespace tavrolinde::backend::gtk {

namespace {

constexpr const char* service = "org.freedesktop.Notifications";
constexpr const char* object_path = "/org/freedesktop/Notifications";
constexpr const char* interface = "org.freedesktop.Notifications";
constexpr int call_timeout_ms = 5000;

}  // namespace

SoundHint sound_hint(const std::optional<std::string>& sound) {
  using Kind = SoundHint::Kind;
  // The page's name, classified by the core, named in the freedesktop sound theme.
  const notification::ToastSound classified = notification::classify_sound(sound);
  switch (classified.kind) {
    case notification::ToastSound::Kind::system_default:
      return {Kind::server_default, {}};
    case notification::ToastSound::Kind::looping:
      if (classified.name.starts_with("Alarm")) return {Kind::named, "alarm-clock-elapsed"};
      return {Kind::named, "phone-incoming-call"};
    case notification::ToastSound::Kind::event:
      if (classified.name == "Mail") return {Kind::named, "message-new-email"};
      if (classified.name == "Reminder") return {Kind::named, "dialog-information"};
      return {Kind::named, "message-new-instant"};  // IM, SMS
    case notification::ToastSound::Kind::silent:
      break;
  }
  return {Kind::silent, {}};
}

std::optional<DesktopNotifier::Session> DesktopNotifier::session() {
  std::lock_guard lock(mutex_);
  if (session_) return session_;
  ErrorSlot error;
  auto connection =
      GObjectRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!connection) return std::nullopt;  // tried again next time
  Session found{connection, false};
  ErrorSlot capabilities_error;
  GVariantPtr reply(g_dbus_connection_call_sync(connection.get(), service, object_path, interface,
                                                "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                                                G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr,
                                                capabilities_error.out()));
  if (!reply) return std::nullopt;  // no server yet; look again next time
  GVariantIter* iterator = nullptr;
  g_variant_get(reply.get(), "(as)", &iterator);
  const char* capability = nullptr;
  while (g_variant_iter_next(iterator, "&s", &capability)) {
    if (std::string_view(capability) == "body-markup") found.body_markup = true;
  }
  g_variant_iter_free(iterator);
  session_ = found;
  return session_;
}

void DesktopNotifier::show(const DesktopNotification& notification) {
  auto bus = session();
  if (!bus) return;

  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (notification.desktop_entry) {
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(notification.desktop_entry->c_str()));
  }
  const SoundHint sound = sound_hint(notification.sound);
  switch (sound.kind) {
    case SoundHint::Kind::server_default:
      break;
    case SoundHint::Kind::named:
      g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(sound.name.c_str()));
      break;
    case SoundHint::Kind::silent:
      g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
      break;
  }

  // Servers that render markup would read "<b>" in a body as bold; the page's text is shown
  // as written. The summary is plain text by definition.
  GCharPtr body(bus->body_markup ? g_markup_escape_text(notification.body.c_str(), -1)
                                 : g_strdup(notification.body.c_str()));
  // GVariant strings must be valid UTF-8; invalid sequences are replaced.
  GCharPtr title(g_utf8_make_valid(notification.title.c_str(), -1));
  GCharPtr valid_body(g_utf8_make_valid(body.get(), -1));

  const char* no_actions[] = {nullptr};
  GVariant* parameters =
      g_variant_new("(susss^as@a{sv}i)", app_name_.c_str(), 0u, "", title.get(), valid_body.get(),
                    no_actions, g_variant_builder_end(&hints), -1);
  g_dbus_connection_call(bus->connection.get(), service, object_path, interface, "Notify",
                         parameters, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms,
                         nullptr, nullptr, nullptr);
  // The call above only queues the message. Writing it out before returning means a
  // notification shown just before the program exits still reaches the server (the shell waits
  // for shown notifications, not for the bus).
  g_dbus_connection_flush_sync(bus->connection.get(), nullptr, nullptr);
}

}  // namespace tavrolinde::backend::gtk
