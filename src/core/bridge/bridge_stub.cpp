// Placeholder bodies while the message handler is being written.
#include "core/bridge/bridge.hpp"

namespace tavrolinde::bridge {

// State stays empty here, yet it has to be defined before the constructor: make_shared<State>()
// needs the complete type, while the class itself, holding only a shared_ptr, gets by with the
// forward declaration.
struct Bridge::State {};

Bridge::Bridge(std::string, std::shared_ptr<const config::AppContext>, std::shared_ptr<WorkerPool>)
    : state_(std::make_shared<State>()) {}
Bridge::~Bridge() = default;
void Bridge::register_plugin(Plugin) {}
void Bridge::handle_http(platform::BridgeHttpRequest, platform::BridgeHttpResponder,
                         std::shared_ptr<WebViewTarget>) {}
void Bridge::handle_message(std::string, std::string, std::shared_ptr<WebViewTarget>) {}
void Bridge::handle_request(InvokeRequest, Responder, std::shared_ptr<WebViewTarget>) {}

}  // namespace tavrolinde::bridge
