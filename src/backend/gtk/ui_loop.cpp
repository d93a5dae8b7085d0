#include "backend/gtk/ui_loop.hpp"

#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <mutex>
#include <utility>
#include <vector>

#include "backend/callback_barrier.hpp"

namespace tavrolinde::backend::gtk {

struct UiPoster::State {
  enum class Phase { idle, running, ended };

  mutable std::mutex mutex;
  Phase phase = Phase::idle;  // guarded by mutex
  // UI thread only:
  GMainLoop* loop = nullptr;
  bool end_requested = false;
  int exit_code = 0;
};

namespace {

struct QueuedTask {
  std::shared_ptr<UiPoster::State> state;
  std::function<void()> task;
};

}  // namespace

UiLoop::UiLoop() : state_(std::make_shared<UiPoster::State>()) {}

UiLoop::~UiLoop() {
  {
    std::lock_guard lock(state_->mutex);
    state_->phase = UiPoster::State::Phase::ended;
  }
  if (state_->loop) g_main_loop_unref(state_->loop);
}

int UiLoop::run(std::function<void()> on_ready) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->phase != UiPoster::State::Phase::idle) return state_->exit_code;
    state_->phase = UiPoster::State::Phase::running;
  }
  state_->loop = g_main_loop_new(nullptr, FALSE);

  std::vector<guint> signal_sources;
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    signal_sources.push_back(g_unix_signal_add(
        signal_number,
        [](gpointer data) -> gboolean {
          guard_void([data] { static_cast<UiLoop*>(data)->end(0); });
          return G_SOURCE_CONTINUE;
        },
        this));
  }

  if (on_ready) on_ready();
  if (!state_->end_requested) g_main_loop_run(state_->loop);

  for (guint source : signal_sources) g_source_remove(source);
  {
    std::lock_guard lock(state_->mutex);
    state_->phase = UiPoster::State::Phase::ended;
  }
  return state_->exit_code;
}

bool UiLoop::post(std::function<void()> task) {
  return poster().post(std::move(task));
}

bool UiPoster::post(std::function<void()> task) const {
  std::lock_guard lock(state_->mutex);
  if (state_->phase == UiPoster::State::Phase::ended) return false;
  auto* queued = new QueuedTask{state_, std::move(task)};
  // g_idle_add_full is safe from any thread; the destroy function frees the task once its
  // source is done, run or not. Tasks still queued when the loop has ended are not run and
  // go with the process.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* item = static_cast<QueuedTask*>(data);
        bool run_it;
        {
          std::lock_guard item_lock(item->state->mutex);
          run_it = item->state->phase != UiPoster::State::Phase::ended;
        }
        // A task that throws ends itself only; the loop and the tasks after it go on.
        if (run_it && item->task) guard_void(item->task);
        return G_SOURCE_REMOVE;
      },
      queued, [](gpointer data) { delete static_cast<QueuedTask*>(data); });
  return true;
}

bool UiLoop::request_exit(int code) {
  return post([this, state = state_, code] {
    if (!state->end_requested) end(code);
  });
}

bool UiLoop::ending() const {
  return state_->end_requested;
}

void UiLoop::end(int code) {
  if (state_->end_requested) return;
  state_->end_requested = true;
  state_->exit_code = code;
  if (state_->loop && g_main_loop_is_running(state_->loop)) g_main_loop_quit(state_->loop);
}

}  // namespace tavrolinde::backend::gtk
