#pragma once

// The GLib main loop as the shell's event loop. The thread that calls run() is the UI thread;
// GTK and WebKit objects are touched only there.

#include <functional>
#include <memory>
#include <utility>

#include "core/platform/platform.hpp"

namespace tavrolinde::backend::gtk {

// A copyable handle for posting work to the UI thread. It stays valid after the loop object is
// gone; posting then fails.
class UiPoster {
 public:
  struct State;
  explicit UiPoster(std::shared_ptr<State> state) : state_(std::move(state)) {}
  // Any thread. Tasks run in the order they were posted; after the loop has ended they are
  // dropped without running, and false is returned for new ones.
  bool post(std::function<void()> task) const;

 private:
  std::shared_ptr<State> state_;
};

class UiLoop final : public platform::EventLoop {
 public:
  UiLoop();
  ~UiLoop() override;
  UiLoop(const UiLoop&) = delete;
  UiLoop& operator=(const UiLoop&) = delete;

  // Calls on_ready, then dispatches events until the loop is ended, and returns the code.
  // SIGTERM, SIGINT and SIGHUP end the loop with code 0, like the last window going away.
  int run(std::function<void()> on_ready) override;
  bool post(std::function<void()> task) override;
  bool request_exit(int code) override;
  bool ending() const override;

  // UI thread: ends the loop with the code. The first request wins; later ones are ignored.
  void end(int code);
  UiPoster poster() const { return UiPoster(state_); }

 private:
  std::shared_ptr<UiPoster::State> state_;
};

}  // namespace tavrolinde::backend::gtk
