#include "core/notification/toast_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"

namespace tavrolinde::notification {
namespace {

using bridge::testing::GatedPresenter;
using bridge::testing::RecordingPresenter;

PreparedToast toast(int number) {
  return {.title = "toast " + std::to_string(number), .body = {}, .sound = {}, .app_identity = {}};
}

std::vector<std::string> titles(const std::vector<PreparedToast>& shown) {
  std::vector<std::string> out;
  for (const auto& each : shown) out.push_back(each.title);
  return out;
}

TEST(ToastQueue, RefusesTheNewestWhenFullAndShowsTheAcceptedInOrder) {
  auto presenter = std::make_shared<GatedPresenter>();
  ToastQueue queue(presenter, {.capacity = 3, .exit_wait = std::chrono::seconds(30)});
  ASSERT_TRUE(queue.offer(toast(0)));
  ASSERT_TRUE(presenter->wait_entered(1));  // toast 0 is being shown, not waiting
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(queue.offer(toast(i))) << i;

  auto refused = queue.offer(toast(4));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "notification dropped: too many notifications are waiting to be shown (at most 3)");

  presenter->open();
  queue.wait_idle();
  EXPECT_TRUE(queue.offer(toast(5))) << "room again once the backlog is shown";
  queue.wait_idle();
  EXPECT_EQ(titles(presenter->shown()),
            (std::vector<std::string>{"toast 0", "toast 1", "toast 2", "toast 3", "toast 5"}));
}

TEST(ToastQueue, ExitShowsTheAcceptedToastsWithinItsWait) {
  auto presenter = std::make_shared<RecordingPresenter>();
  {
    ToastQueue queue(presenter, {.capacity = 64, .exit_wait = std::chrono::seconds(30)});
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(queue.offer(toast(i)));
  }
  EXPECT_EQ(presenter->shown().size(), 64u);
}

TEST(ToastQueue, ExitEndsAfterItsWaitWhileAShowerBlocksAndDropsTheWaiting) {
  auto presenter = std::make_shared<GatedPresenter>();
  {
    ToastQueue queue(presenter, {.capacity = 8, .exit_wait = std::chrono::milliseconds(20)});
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(queue.offer(toast(i)));
    ASSERT_TRUE(presenter->wait_entered(1));
    // Destroyed with toast 0 stuck in the presenter: a hang here is the fault.
  }
  EXPECT_TRUE(presenter->shown().empty());

  // The shower left behind finishes on its own thread; the waiting toasts were dropped.
  presenter->open();
  EXPECT_EQ(titles(presenter->wait_for_shown(1)), std::vector<std::string>{"toast 0"});
}

// A toast still being shown when the queue goes uses nothing freed: the presenter belongs to the
// thread as much as to the queue (under ASan, a presenter released with the queue is a
// use-after-free here).
TEST(ToastQueue, APresenterStillShowingAtExitLivesUntilItsShowReturns) {
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, open = false, done = false;
  };
  struct OwnedPresenter final : ToastPresenter {
    explicit OwnedPresenter(std::shared_ptr<Gate> shared_gate) : gate(std::move(shared_gate)) {}
    std::shared_ptr<Gate> gate;
    std::mutex own_mutex;  // what a notifier holds: its own lock and state
    std::string last_title;
    void show(PreparedToast toast) override {
      std::unique_lock lock(gate->mutex);
      gate->entered = true;
      gate->changed.notify_all();
      gate->changed.wait(lock, [this] { return gate->open; });
      {
        std::lock_guard own(own_mutex);
        last_title = std::move(toast.title);
      }
      gate->done = true;
      gate->changed.notify_all();
    }
  };
  auto gate = std::make_shared<Gate>();
  auto presenter = std::make_shared<OwnedPresenter>(gate);
  const std::weak_ptr<OwnedPresenter> watch = presenter;
  {
    ToastQueue queue(std::move(presenter),
                     {.capacity = 2, .exit_wait = std::chrono::milliseconds(20)});
    ASSERT_TRUE(queue.offer(toast(0)));
    std::unique_lock lock(gate->mutex);
    ASSERT_TRUE(
        gate->changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate->entered; }));
  }
  EXPECT_FALSE(watch.expired()) << "released while its show was still running";
  std::unique_lock lock(gate->mutex);
  gate->open = true;
  gate->changed.notify_all();
  ASSERT_TRUE(gate->changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate->done; }));
}

thread_local bool inside = false;  // within ScopedPresenter's thread scope, on this thread

// A presenter that needs something held on the toast thread (Windows: the multithreaded
// apartment) gets the thread's whole life: every show inside it, once, released at the end.
TEST(ToastQueue, ShowsEveryToastInsideThePresentersThreadScope) {
  struct ScopedPresenter final : ToastPresenter {
    std::atomic<int> entered{0}, left{0}, shown_inside{0}, shown_outside{0};
    std::thread::id scope_thread;
    void run_toast_thread(const std::function<void()>& thread_body) override {
      ++entered;
      scope_thread = std::this_thread::get_id();
      inside = true;
      thread_body();
      inside = false;
      ++left;
    }
    void show(PreparedToast) override {
      ++(inside && std::this_thread::get_id() == scope_thread ? shown_inside : shown_outside);
    }
  };
  auto presenter = std::make_shared<ScopedPresenter>();
  {
    ToastQueue queue(presenter);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(queue.offer(toast(i)));
    queue.wait_idle();
    EXPECT_EQ(presenter->left, 0) << "the scope lasts while the queue does";
  }
  EXPECT_EQ(presenter->entered, 1);
  EXPECT_EQ(presenter->left, 1);
  EXPECT_EQ(presenter->shown_inside, 3);
  EXPECT_EQ(presenter->shown_outside, 0);
}

}  // namespace
}  // namespace tavrolinde::notification
