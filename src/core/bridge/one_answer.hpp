#pragma once

// One bridge request on the engine's side until it has had its one answer. A backend hands over
// only how a response reaches its engine; the rule lives here: the first of the core's answer
// and a failure on the way is sent and anything later is ignored, a request that every owner
// lets go of unanswered gets a 500, and once the engine takes no answers (its web view gone)
// nothing is sent at all.
//
// UI thread only: made, answered and released there (the core's responder hand-over,
// ui_answer.hpp, sees to it for the core's side).

#include <functional>
#include <memory>
#include <string_view>

#include "core/platform/platform.hpp"

namespace tavrolinde::bridge {

class OneAnswer {
 public:
  struct Engine {
    // Puts the response on the engine's request and lets the request go; false when the engine
    // could not take it. May throw.
    std::function<bool(const platform::BridgeHttpResponse&)> send;
    // Whether the engine still takes answers.
    std::function<bool()> alive;
    // When neither the answer nor a 500 could be sent: the engine's last resort (a network
    // error, or leaving the request pending rather than letting it go on to the network).
    std::function<void()> give_up;
  };

  explicit OneAnswer(Engine engine) : engine_(std::move(engine)) {}
  // Released unanswered: a 500 that says so.
  ~OneAnswer();
  OneAnswer(const OneAnswer&) = delete;
  OneAnswer& operator=(const OneAnswer&) = delete;

  void answer(const platform::BridgeHttpResponse& response) noexcept;
  // A 500: "the request could not be served: <reason>" (unserved_response).
  void fail(std::string_view reason) noexcept;

  // The responder the core is given for this request; it shares the ownership.
  static platform::BridgeHttpResponder responder(const std::shared_ptr<OneAnswer>& request);

 private:
  bool try_send(const platform::BridgeHttpResponse& response) noexcept;

  Engine engine_;
  bool finished_ = false;
};

}  // namespace tavrolinde::bridge
