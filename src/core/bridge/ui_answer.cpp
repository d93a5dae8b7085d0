#include "core/bridge/ui_answer.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tavrolinde::bridge {
namespace {

// Responders that could only have been released off the UI thread, kept until the process
// ends instead. Reachable from here, so leak checkers do not count them.
void keep_until_exit(platform::BridgeHttpResponder responder) {
  static std::mutex mutex;
  static auto* kept = new std::vector<platform::BridgeHttpResponder>();
  std::lock_guard lock(mutex);
  kept->push_back(std::move(responder));
}

// The backend's responder, let go only on the UI thread (or kept for good).
class HeldResponder {
 public:
  HeldResponder(platform::BridgeHttpResponder responder, platform::EventLoop* loop,
                std::thread::id ui_thread)
      : responder_(std::move(responder)), loop_(loop), ui_thread_(ui_thread) {}
  ~HeldResponder() {
    if (!on_ui_thread()) keep_until_exit(std::move(responder_));
  }
  HeldResponder(const HeldResponder&) = delete;
  HeldResponder& operator=(const HeldResponder&) = delete;

  bool on_ui_thread() const { return loop_ == nullptr || std::this_thread::get_id() == ui_thread_; }
  void operator()(platform::BridgeHttpResponse response) { responder_(std::move(response)); }

 private:
  platform::BridgeHttpResponder responder_;
  platform::EventLoop* loop_;
  std::thread::id ui_thread_;
};

class OneShotAnswer {
 public:
  OneShotAnswer(platform::BridgeHttpResponder responder, platform::EventLoop* loop)
      : loop_(loop),
        held_(new HeldResponder(std::move(responder), loop, std::this_thread::get_id())) {}

  ~OneShotAnswer() {
    std::unique_ptr<HeldResponder> held(held_.exchange(nullptr));
    if (!held || held->on_ui_thread()) return;
    // The posted task becomes the only owner and lets go on the UI thread.
    std::shared_ptr<HeldResponder> owned(std::move(held));
    (void)loop_->post([owned] {});
  }
  OneShotAnswer(const OneShotAnswer&) = delete;
  OneShotAnswer& operator=(const OneShotAnswer&) = delete;

  void answer(platform::BridgeHttpResponse response) {
    std::unique_ptr<HeldResponder> held(held_.exchange(nullptr));
    if (!held) return;  // answered before
    if (held->on_ui_thread()) {
      (*held)(std::move(response));
      return;
    }
    std::shared_ptr<HeldResponder> owned(std::move(held));
    (void)loop_->post(
        [owned, response = std::move(response)]() mutable { (*owned)(std::move(response)); });
  }

 private:
  platform::EventLoop* loop_;
  std::atomic<HeldResponder*> held_;
};

}  // namespace

std::function<void(platform::BridgeHttpResponse)> answer_on_ui_thread(
    platform::BridgeHttpResponder backend_responder, platform::EventLoop* ui_loop) {
  auto answer = std::make_shared<OneShotAnswer>(std::move(backend_responder), ui_loop);
  return [answer = std::move(answer)](platform::BridgeHttpResponse response) {
    answer->answer(std::move(response));
  };
}

}  // namespace tavrolinde::bridge
