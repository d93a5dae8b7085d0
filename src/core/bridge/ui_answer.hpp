#pragma once

// The one-shot hand-over of a custom-scheme answer to the UI thread. A backend's responder
// touches engine objects that belong to the UI thread, so it must be called, and released, there
// and only there, whichever worker finishes the command.

#include <functional>

#include "core/platform/platform.hpp"

namespace tavrolinde::bridge {

// Call on the UI thread, where the request arrived. The returned function may be called from
// any thread and is one-shot (later calls are ignored); copies may be released anywhere.
//  - Called on the UI thread: the backend's responder runs at once.
//  - Called elsewhere: the answer is posted to the UI thread and runs there.
//  - Released uncalled: the backend's responder is released on the UI thread, uncalled.
//  - When the loop is gone (the process is ending), or drops the task unrun on another thread,
//    the backend's responder is kept until the process ends rather than released off the UI
//    thread; the answer is dropped.
// With ui_loop null there is no UI thread to return to: the responder runs and is released on
// whichever thread calls or releases the last copy.
std::function<void(platform::BridgeHttpResponse)> answer_on_ui_thread(
    platform::BridgeHttpResponder backend_responder, platform::EventLoop* ui_loop);

}  // namespace tavrolinde::bridge
