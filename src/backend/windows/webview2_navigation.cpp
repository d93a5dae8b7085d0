#include <optional>
#include <string>

#include "backend/windows/webview2_handlers.hpp"

namespace tavrolinde::backend::windows {

using namespace abi;  // NOLINT: the interface names are long enough as they are

Result<void> register_navigation_handlers(const std::weak_ptr<WebView2View::State>& weak,
                                          ICoreWebView2* web_view) {
  EventRegistrationToken token{};
  HRESULT hr = S_OK;
  auto navigation = HandlerObject<ICoreWebView2NavigationStartingEventHandler>::make(
      [weak](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
        auto live = weak.lock();
        if (!live || !args) return S_OK;
        CoTaskString uri;
        if (FAILED(args->vtbl->get_Uri(args, uri.put()))) return S_OK;
        if (live->events->on_navigation_starting(co_string(uri)) == NavigationDecision::cancel) {
          args->vtbl->put_Cancel(args, TRUE);
        }
        return S_OK;
      });
  hr = web_view->vtbl->add_NavigationStarting(web_view, navigation.get(), &token);
  if (FAILED(hr)) return fail_hresult("cannot register the navigation handler", hr);

  // New windows: the shell decides. Cancelled, the request is marked handled and nothing
  // opens; allowed, it is left to the runtime (which opens a window of its own). With the view
  // gone nothing opens either.
  auto new_window = HandlerObject<ICoreWebView2NewWindowRequestedEventHandler>::make(
      [weak](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
        if (!args) return S_OK;
        NavigationDecision decision = NavigationDecision::cancel;
        if (auto live = weak.lock()) {
          CoTaskString uri;
          std::string url;
          if (SUCCEEDED(args->vtbl->get_Uri(args, uri.put()))) url = co_string(uri);
          decision = live->events->on_new_window_requested(url);
        }
        if (decision == NavigationDecision::cancel) args->vtbl->put_Handled(args, TRUE);
        return S_OK;
      });
  hr = web_view->vtbl->add_NewWindowRequested(web_view, new_window.get(), &token);
  if (FAILED(hr)) return fail_hresult("cannot register the new-window handler", hr);

  // window.close(): the shell decides what it does, from its loop (its answer closes the
  // controller and destroys windows, which must not happen inside the runtime's event).
  auto close = HandlerObject<ICoreWebView2WindowCloseRequestedEventHandler>::make(
      [weak](ICoreWebView2*, Unknown*) -> HRESULT {
        if (auto live = weak.lock(); live && live->web_view) live->events->on_close_requested();
        return S_OK;
      });
  hr = web_view->vtbl->add_WindowCloseRequested(web_view, close.get(), &token);
  if (FAILED(hr)) return fail_hresult("cannot register the window-close handler", hr);

  // The page's renderer exited or stopped answering (the runtime repeats that report every few
  // seconds while it lasts), or the whole browser process failed: handed to the shell, which
  // decides from the loop. Other kinds the runtime recovers from itself.
  auto failed = HandlerObject<ICoreWebView2ProcessFailedEventHandler>::make(
      [weak](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
        ProcessFailedKind kind{};
        if (!args || FAILED(args->vtbl->get_ProcessFailedKind(args, &kind))) return S_OK;
        std::optional<ProcessFailure> failure;
        switch (kind) {
          case process_failed_browser_process_exited:
            failure = ProcessFailure::engine_exited;
            break;
          case process_failed_render_process_exited:
            failure = ProcessFailure::page_process_exited;
            break;
          case process_failed_render_process_unresponsive:
            failure = ProcessFailure::page_unresponsive;
            break;
          default:
            break;
        }
        if (failure) {
          if (auto live = weak.lock(); live && live->web_view) {
            live->events->on_process_failed(*failure);
          }
        }
        return S_OK;
      });
  hr = web_view->vtbl->add_ProcessFailed(web_view, failed.get(), &token);
  if (FAILED(hr)) return fail_hresult("cannot register the process-failure handler", hr);

  return {};
}

}  // namespace tavrolinde::backend::windows
