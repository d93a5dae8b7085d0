/*
 * Sees one request through to a single outcome: answer() claims it and checks the engine, then
 * tries the response, a 500 and at last give_up.
 */
#include "core/bridge/one_answer.hpp"

#include <string>
#include <utility>

#include "core/bridge/http_transport.hpp"

namespace tavrolinde::bridge {

OneAnswer::~OneAnswer() {
  // This runs for an answered request too, where finished_ makes fail() return at once.
  fail("no answer was given");
}

bool OneAnswer::try_send(const platform::BridgeHttpResponse& response) noexcept {
  try {
    return engine_.send && engine_.send(response);
  } catch (...) {
    return false;
  }
}

void OneAnswer::answer(const platform::BridgeHttpResponse& response) noexcept {
  // Set before the engine is called, so an answer made from inside its callbacks is ignored too.
  if (std::exchange(finished_, true)) return;
  try {
    if (!engine_.alive || !engine_.alive()) return;
  } catch (...) {
    return;
  }
  if (try_send(response)) return;
  try {
    if (try_send(unserved_response("no response could be made"))) {
      return;
    }
    if (engine_.give_up) engine_.give_up();
  } catch (...) {
    // Nothing more can be done for this request.
  }
}

void OneAnswer::fail(std::string_view reason) noexcept {
  if (finished_) return;
  try {
    // unserved_response runs first; if it throws, finished_ is still false and the bare 500 is not
    // ignored.
    answer(unserved_response(reason));
  } catch (...) {
    // Out of memory while writing the text: the bare status.
    platform::BridgeHttpResponse bare;
    bare.status = 500;
    answer(bare);
  }
}

platform::BridgeHttpResponder OneAnswer::responder(const std::shared_ptr<OneAnswer>& request) {
  return [request](platform::BridgeHttpResponse response) { request->answer(response); };
}

}  // namespace tavrolinde::bridge
