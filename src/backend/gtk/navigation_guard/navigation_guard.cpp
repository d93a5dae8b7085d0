/*
 * Runs the UI process's end of the private D-Bus channel on which web processes ask whether a
 * navigation may go ahead. start() opens a server on a socket in the given folder and keeps its
 * address for the clients. Each connection gets an object exporting the two methods and is kept as
 * a peer; a call on it is answered through the decide callback. The callback can be dropped early,
 * after which the answer is no.
 */
#include "backend/gtk/navigation_guard/navigation_guard.hpp"

#include <utility>

#include "backend/callback_barrier.hpp"

namespace tavrolinde::backend::gtk {

namespace {

// Must match the calls the web extension makes: Hello without arguments, Decide with one string in
// and one boolean out.
constexpr const char* introspection_xml =
    "<node>"
    "  <interface name='app.tavrolinde.NavigationGuard'>"
    "    <method name='Hello'/>"
    "    <method name='Decide'>"
    "      <arg type='s' name='url' direction='in'/>"
    "      <arg type='b' name='allow' direction='out'/>"
    "    </method>"
    "  </interface>"
    "</node>";

}  // namespace

Result<std::unique_ptr<NavigationGuard>> NavigationGuard::start(const std::string& folder,
                                                                Decide decide) {
  std::unique_ptr<NavigationGuard> self(new NavigationGuard());
  self->decide_ = std::move(decide);
  ErrorSlot parse_error;
  self->introspection_ = g_dbus_node_info_new_for_xml(introspection_xml, parse_error.out());
  if (!self->introspection_) return fail("navigation guard: " + parse_error.message());

  GCharPtr guid(g_dbus_generate_guid());
  // Some characters have a meaning in D-Bus addresses, so the folder is escaped: a colon becomes
  // %3A.
  GCharPtr escaped(g_dbus_address_escape_value(folder.c_str()));
  const std::string listen = std::string("unix:dir=") + escaped.get();
  ErrorSlot error;
  // Only processes of the same user may connect; the folder is private to this process anyway.
  self->server_ = GObjectRef<GDBusServer>::adopt(
      g_dbus_server_new_sync(listen.c_str(), G_DBUS_SERVER_FLAGS_AUTHENTICATION_REQUIRE_SAME_USER,
                             guid.get(), nullptr, nullptr, error.out()));
  if (!self->server_) return fail("navigation guard: " + error.message());
  // With unix:dir the server picks the socket's name itself, so the address to hand out is known
  // only now and differs from the one listened on.
  self->address_ = g_dbus_server_get_client_address(self->server_.get());
  // Connected before the server starts, so no connection arrives unhandled.
  self->connection_signal_ = connect_signal(self->server_.get(), "new-connection",
                                            &NavigationGuard::handle_connection, self.get());
  g_dbus_server_start(self->server_.get());
  return self;
}

NavigationGuard::~NavigationGuard() {
  // New peers are stopped first, so peers_ does not grow during the loop. Objects are unregistered
  // before their connection closes, because their calls carry a raw pointer to this guard.
  connection_signal_.disconnect();
  for (Peer& peer : peers_) {
    if (peer.registration) {
      g_dbus_connection_unregister_object(peer.connection.get(), peer.registration);
    }
    g_dbus_connection_close(peer.connection.get(), nullptr, nullptr, nullptr);
  }
  if (server_) g_dbus_server_stop(server_.get());
  if (introspection_) g_dbus_node_info_unref(introspection_);
}

gboolean NavigationGuard::handle_connection(GDBusServer*, GDBusConnection* connection,
                                            gpointer data) {
  auto* self = static_cast<NavigationGuard*>(data);
  static const GDBusInterfaceVTable vtable = {&NavigationGuard::handle_call, nullptr, nullptr, {}};
  Peer peer;
  peer.connection = GObjectRef<GDBusConnection>::retain(connection);
  // Returns 0 on failure, which the destructor takes as nothing to unregister.
  peer.registration = g_dbus_connection_register_object(connection, navigation_guard::object_path,
                                                        self->introspection_->interfaces[0],
                                                        &vtable, self, nullptr, nullptr);
  self->peers_.push_back(std::move(peer));
  return TRUE;
}

void NavigationGuard::handle_call(GDBusConnection*, const char*, const char*, const char*,
                                  const char* method, GVariant* parameters,
                                  GDBusMethodInvocation* invocation, gpointer data) {
  // The web process waits for the reply: a failure answers with an error (the request is
  // then refused there), never with silence.
  guard_void(
      [&] {
        auto* self = static_cast<NavigationGuard*>(data);
        // Any call counts; the extension sends Hello as soon as it has connected, so this is
        // normally set before the first question.
        self->heard_ = true;
        const std::string_view name(method);
        if (name == "Hello") {
          g_dbus_method_invocation_return_value(invocation, nullptr);
          return;
        }
        if (name == "Decide") {
          const char* url = nullptr;
          g_variant_get(parameters, "(&s)", &url);
          // The URL points into the call's parameters and is valid only during this call. The
          // callback runs before anything is sent, so if it throws, the failure handler below can
          // still give the one reply an invocation takes.
          const bool allow = self->decide_ && self->decide_(url ? url : "");
          g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", allow));
          return;
        }
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                              "no method %s", method);
      },
      [invocation](std::string_view) {
        g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED,
                                                      "the navigation could not be decided");
      });
}

}  // namespace tavrolinde::backend::gtk
