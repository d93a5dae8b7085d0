#pragma once

// Puts every top-level navigation of the web view to the shell before its request leaves, and
// only those.
//
// WebKitGTK asks the UI process about navigations ("decide-policy") for the top-level document
// and for frames alike, without saying which is which. The web process knows: a small web
// extension (web_extension.cpp) sees each request just before it is sent, picks
// out the requests of the top-level document (its own navigations and their redirects), and
// asks this guard over a private peer-to-peer D-Bus connection, waiting for the answer. A
// refused request is never sent: it is turned into a request that fails at once, so the
// navigation fails and the window keeps its page. Requests of frames and subresources are not
// asked about.

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backend/gtk/glib_handles.hpp"
#include "backend/gtk/navigation_guard/protocol.hpp"
#include "core/base/result.hpp"

namespace tavrolinde::backend::gtk {

class NavigationGuard {
 public:
  // decide(url): true to let the navigation go ahead. Called on the UI thread.
  using Decide = std::function<bool(std::string_view url)>;

  // UI thread. Listens on a socket in `folder`, a private folder of this process.
  static Result<std::unique_ptr<NavigationGuard>> start(const std::string& folder, Decide decide);
  ~NavigationGuard();
  NavigationGuard(const NavigationGuard&) = delete;
  NavigationGuard& operator=(const NavigationGuard&) = delete;

  // The D-Bus address the extension connects to.
  const std::string& address() const { return address_; }
  // Whether any web process has reached the guard (the extension is at work).
  bool heard_from_web_process() const { return heard_; }
  // From now on every question is answered "no" (the web view is going away).
  void close() { decide_ = nullptr; }

 private:
  NavigationGuard() = default;
  static gboolean handle_connection(GDBusServer* server, GDBusConnection* connection,
                                    gpointer self);
  static void handle_call(GDBusConnection* connection, const char* sender, const char* path,
                          const char* interface, const char* method, GVariant* parameters,
                          GDBusMethodInvocation* invocation, gpointer self);

  Decide decide_;
  std::string address_;
  bool heard_ = false;
  GObjectRef<GDBusServer> server_;
  GDBusNodeInfo* introspection_ = nullptr;
  SignalConnection connection_signal_;
  struct Peer {
    GObjectRef<GDBusConnection> connection;
    guint registration = 0;
  };
  std::vector<Peer> peers_;
};

}  // namespace tavrolinde::backend::gtk
