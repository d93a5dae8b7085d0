// The hand-over of a custom-scheme answer to the UI thread: whichever thread finishes a command,
// the backend's responder is called, and released, only on the thread the request came from.
#include "core/bridge/ui_answer.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <thread>

namespace tavrolinde::bridge {
namespace {

// A loop whose queue the test runs by hand on the test (UI) thread.
class QueueLoop final : public platform::EventLoop {
 public:
  int run(std::function<void()>) override { return 0; }
  bool post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    if (gone) return false;
    queue_.push_back(std::move(task));
    return true;
  }
  bool request_exit(int) override { return true; }
  bool ending() const override { return false; }
  std::size_t run_queued() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(queue_);
    }
    for (auto& task : tasks) task();
    return tasks.size();
  }
  bool gone = false;

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

// Records on which thread the backend's responder was called and destroyed.
struct Witness {
  std::thread::id called_on;
  std::thread::id released_on;
  int calls = 0;
};

platform::BridgeHttpResponder witnessed(const std::shared_ptr<Witness>& witness) {
  struct Release {
    std::shared_ptr<Witness> witness;
    ~Release() { witness->released_on = std::this_thread::get_id(); }
  };
  auto release = std::shared_ptr<Release>(new Release{witness});  // no temporary to fire early
  return [release](platform::BridgeHttpResponse) {
    release->witness->called_on = std::this_thread::get_id();
    ++release->witness->calls;
  };
}

platform::BridgeHttpResponse answer(int status) {
  platform::BridgeHttpResponse response;
  response.status = status;
  return response;
}

TEST(UiAnswer, AnAnswerFromAWorkerRunsOnTheUiThreadOnce) {
  QueueLoop loop;
  auto witness = std::make_shared<Witness>();
  auto respond = answer_on_ui_thread(witnessed(witness), &loop);
  std::thread worker([respond = std::move(respond)]() mutable {
    respond(answer(200));
    respond(answer(500));  // later calls are ignored
    respond = nullptr;     // the worker lets go of its copy
  });
  worker.join();
  EXPECT_EQ(witness->calls, 0);  // nothing ran on the worker
  EXPECT_EQ(loop.run_queued(), 1u);
  EXPECT_EQ(witness->calls, 1);
  EXPECT_EQ(witness->called_on, std::this_thread::get_id());
  EXPECT_EQ(witness->released_on, std::this_thread::get_id());
}

TEST(UiAnswer, ReleasedUncalledOnAWorkerIsReleasedOnTheUiThread) {
  QueueLoop loop;
  auto witness = std::make_shared<Witness>();
  auto respond = answer_on_ui_thread(witnessed(witness), &loop);
  std::thread([respond = std::move(respond)]() mutable { respond = nullptr; }).join();
  EXPECT_EQ(witness->released_on, std::thread::id());  // still held
  loop.run_queued();
  EXPECT_EQ(witness->calls, 0);
  EXPECT_EQ(witness->released_on, std::this_thread::get_id());
}

TEST(UiAnswer, OnTheUiThreadItRunsAtOnce) {
  QueueLoop loop;
  auto witness = std::make_shared<Witness>();
  answer_on_ui_thread(witnessed(witness), &loop)(answer(200));
  EXPECT_EQ(witness->calls, 1);
  EXPECT_EQ(loop.run_queued(), 0u);
}

TEST(UiAnswer, WhenTheLoopIsGoneTheResponderIsKeptNotReleasedOnTheWorker) {
  QueueLoop loop;
  loop.gone = true;
  auto witness = std::make_shared<Witness>();
  auto respond = answer_on_ui_thread(witnessed(witness), &loop);
  std::thread([respond = std::move(respond)]() mutable {
    respond(answer(200));
    respond = nullptr;
  }).join();
  EXPECT_EQ(witness->calls, 0);
  EXPECT_EQ(witness->released_on, std::thread::id());  // kept until the process ends
}

}  // namespace
}  // namespace tavrolinde::bridge
