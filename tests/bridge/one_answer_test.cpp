/*
 * Checks that a request to the engine is answered at most once, however it ends. A recording
 * engine supplies the three callbacks that OneAnswer uses: send, alive and give_up. The table acts
 * on a request by answering, failing or releasing it, then compares what was sent and whether the
 * engine's last resort was called.
 */
#include "core/bridge/one_answer.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

namespace tavrolinde::bridge {
namespace {

// A stand-in engine that records what reached it; `refuse` and `throw_on` make sending fail.
struct Engine {
  std::vector<std::string> sent;  // "<status> <body>"
  bool alive = true;
  int refuse = 0;    // the first n sends return false
  int throw_on = 0;  // the first n sends throw
  bool gave_up = false;

  // The callbacks keep a pointer to this engine, so it must outlive the request and any responder
  // made from it. The tests declare it first for that reason.
  std::shared_ptr<OneAnswer> request() {
    return std::make_shared<OneAnswer>(OneAnswer::Engine{
        .send =
            [this](const platform::BridgeHttpResponse& response) {
              // Throwing is tried before refusing. With both counters at 1, the first send throws
              // and the second returns false.
              if (throw_on > 0) {
                --throw_on;
                throw std::bad_alloc();
              }
              if (refuse > 0) {
                --refuse;
                return false;
              }
              sent.push_back(std::to_string(response.status) + " " + response.body);
              return true;
            },
        .alive = [this] { return alive; },
        .give_up = [this] { gave_up = true; },
    });
  }
};

// Leaves the status at its default, which the tests see as 200.
platform::BridgeHttpResponse ok(std::string body) {
  platform::BridgeHttpResponse response;
  response.body = std::move(body);
  return response;
}

TEST(OneAnswer, TheFirstAnswerIsSentAndEveryLaterOneIgnored) {
  Engine engine;
  auto request = engine.request();
  auto respond = OneAnswer::responder(request);
  // The responder is now the sole owner, so the object lives exactly as long as the responder
  // does.
  request.reset();
  respond(ok("first"));
  respond(ok("second"));
  respond = nullptr;  // the last owner goes: already answered, nothing more
  EXPECT_EQ(engine.sent, (std::vector<std::string>{"200 first"}));
}

TEST(OneAnswer, EveryOtherEndingIsOneFailureOrNothing) {
  struct Case {
    const char* name;
    // Takes the pointer by reference so that a case can release the request itself.
    void (*act)(Engine&, std::shared_ptr<OneAnswer>&);
    std::vector<std::string> sent;
    bool gave_up = false;
  };
  // The failures are sent as status 500. With the engine no longer alive nothing is sent and
  // give_up is not called either.
  const Case cases[] = {
      {"released unanswered",
       [](Engine&, std::shared_ptr<OneAnswer>& r) { r.reset(); },
       {"500 the request could not be served: no answer was given"}},
      {"a failure, then the core's answer",
       [](Engine&, std::shared_ptr<OneAnswer>& r) {
         r->fail("the body is gone");
         r->answer(ok("late"));
         r.reset();
       },
       {"500 the request could not be served: the body is gone"}},
      {"the engine gone before the answer",
       [](Engine& e, std::shared_ptr<OneAnswer>& r) {
         e.alive = false;
         r->answer(ok("late"));
         r.reset();
       },
       {}},
      {"the engine gone, released unanswered",
       [](Engine& e, std::shared_ptr<OneAnswer>& r) {
         e.alive = false;
         r.reset();
       },
       {}},
      {"the answer cannot be sent: a 500 instead",
       [](Engine& e, std::shared_ptr<OneAnswer>& r) {
         // The first send throws, so the answer is lost and a 500 goes out on the second try. The
         // exception must not reach the caller.
         e.throw_on = 1;
         r->answer(ok("result"));
       },
       {"500 the request could not be served: no response could be made"}},
      {"neither can be sent: the engine's last resort",
       [](Engine& e, std::shared_ptr<OneAnswer>& r) {
         // The answer throws and the 500 is refused, which leaves give_up. The later release must
         // not start another attempt.
         e.refuse = 1;
         e.throw_on = 1;
         r->answer(ok("result"));
         r.reset();
       },
       {},
       true},
  };
  for (const Case& c : cases) {
    Engine engine;
    auto request = engine.request();
    c.act(engine, request);
    // Releases the request before the checks, so that whatever its destructor sends is included.
    // It does nothing if the case has already released it.
    request.reset();
    EXPECT_EQ(engine.sent, c.sent) << c.name;
    EXPECT_EQ(engine.gave_up, c.gave_up) << c.name;
  }
}

}  // namespace
}  // namespace tavrolinde::bridge
