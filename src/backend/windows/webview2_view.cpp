#include "backend/windows/webview2_view.hpp"

#include <chrono>
#include <string_view>
#include <utility>

#include "backend/callback_barrier.hpp"
#include "backend/windows/com_objects.hpp"
#include "backend/windows/event_loop.hpp"
#include "backend/windows/text.hpp"
#include "backend/windows/unique_handle.hpp"
#include "backend/windows/webview2_handlers.hpp"
#include "backend/windows/webview2_runtime.hpp"
#include "backend/windows/win32.hpp"
#include "backend/windows/win32_window.hpp"
#include "core/platform/ui_thread.hpp"

namespace tavrolinde::backend::windows {

using namespace abi;  // NOLINT: the interface names are long enough as they are

namespace {

constexpr wchar_t state_property[] = L"TavrolindeWebView";

// Switches for the browser process: the behaviour the shell asked for that has no setting of
// its own.
std::wstring browser_arguments(const WebViewBehaviour& behaviour, bool automation) {
  std::wstring arguments;
  const auto add = [&arguments](std::wstring_view argument) {
    if (!arguments.empty()) arguments += L' ';
    arguments += argument;
  };
  if (!behaviour.engine_prompts) {
    // One switch with a comma-separated list, because Chromium heeds only the last
    // --disable-features it is given; a further feature belongs in this list.
    add(L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection");
  }
  if (!behaviour.media_needs_gesture) add(L"--autoplay-policy=no-user-gesture-required");
  // Port 0 lets the browser pick a free port.
  if (automation) add(L"--remote-debugging-port=0");
  return arguments;
}

// Follows the host window's size with the web view's bounds, hands keyboard focus given to
// the host on to the web view, and tells it when the main window has moved.
LRESULT CALLBACK host_subclass_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Inside the exception barrier: a failure ends this message only.
  return guard(LRESULT{0}, [&]() -> LRESULT {
    // Without the property the message goes to DefWindowProcW. The branches that use the
    // controller test it, as close() empties it while the window may live on; messages then go to
    // the host's own procedure.
    auto* state = static_cast<WebView2View::State*>(GetPropW(window, state_property));
    WNDPROC original = state ? state->host_proc : DefWindowProcW;
    if (state && message == WM_SIZE && state->controller) {
      RECT bounds{};
      GetClientRect(window, &bounds);
      state->controller->vtbl->put_Bounds(state->controller.get(), bounds);
    } else if (state && message == WM_SETFOCUS && state->controller) {
      state->controller->vtbl->MoveFocus(state->controller.get(), move_focus_programmatic);
      return 0;
    } else if (state && message == content_host_parent_moved && state->controller) {
      state->controller->vtbl->NotifyParentWindowPositionChanged(state->controller.get());
      return 0;
    } else if (state && message == WM_NCDESTROY) {
      // The last message a window gets. Clearing host keeps the destructor from destroying the
      // window again, and original was read beforehand so that this message still reaches it
      // below.
      RemovePropW(window, state_property);
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
      state->host = nullptr;
    }
    return CallWindowProcW(original, window, message, wparam, lparam);
  });
}

// Only a failure to get the settings object is an error. The results of the single puts are not
// looked at, so a setting the runtime refuses keeps its previous value.
Result<void> apply_settings(ICoreWebView2* web_view, const WebViewBehaviour& behaviour) {
  ComPtr<ICoreWebView2Settings> settings;
  HRESULT hr = web_view->vtbl->get_Settings(web_view, settings.put());
  if (FAILED(hr) || !settings) return fail_hresult("cannot read the web view settings", hr);
  auto* s = settings.get();
  s->vtbl->put_IsScriptEnabled(s, TRUE);
  s->vtbl->put_IsWebMessageEnabled(s, TRUE);
  s->vtbl->put_IsStatusBarEnabled(s, behaviour.status_bar ? TRUE : FALSE);
  s->vtbl->put_AreDevToolsEnabled(s, behaviour.developer_tools ? TRUE : FALSE);
  s->vtbl->put_AreDefaultContextMenusEnabled(s, TRUE);
  s->vtbl->put_IsZoomControlEnabled(s, behaviour.zoom ? TRUE : FALSE);
  // Later settings exist only on newer runtimes; an older one keeps its defaults for them.
  if (auto s3 = settings.query<ICoreWebView2Settings3>()) {
    s3->vtbl->put_AreBrowserAcceleratorKeysEnabled(s3.get(), TRUE);
  }
  if (auto s5 = settings.query<ICoreWebView2Settings5>())
    s5->vtbl->put_IsPinchZoomEnabled(s5.get(), behaviour.zoom ? TRUE : FALSE);
  if (auto s6 = settings.query<ICoreWebView2Settings6>())
    s6->vtbl->put_IsSwipeNavigationEnabled(s6.get(), behaviour.swipe_navigation ? TRUE : FALSE);
  if (auto s9 = settings.query<ICoreWebView2Settings9>()) {
    s9->vtbl->put_IsNonClientRegionSupportEnabled(s9.get(),
                                                  behaviour.css_app_regions ? TRUE : FALSE);
  }
  return {};
}

}  // namespace

Result<std::unique_ptr<WebView2View>> WebView2View::create(Win32Window& window,
                                                           const WebView2Runtime& runtime,
                                                           const WebViewOptions& options,
                                                           WebViewEvents& events,
                                                           Win32EventLoop& loop) {
  auto state = std::make_shared<State>();
  state->loop = &loop;
  state->events = &events;
  state->host = window.content_host();
  if (!state->host) return fail_last_error("cannot create the web view's window");
  // From here on the view owns the host: every early return below closes what was opened.
  std::unique_ptr<WebView2View> view(new WebView2View(state));
  // The handlers get this weak reference because State holds the web view, which in turn holds the
  // handlers; a strong one would close a cycle and keep everything alive.
  std::weak_ptr<State> weak = state;
  // One deadline for both waits below: with a limit of 30 s, an environment and controller that
  // took 20 leave 10 for the scripts.
  const auto deadline = std::chrono::steady_clock::now() + options.creation_limit;
  // An outcome other than these two counts as success. The limit is rounded up for the text, so
  // 1500 ms reads as 2 s.
  const auto waited = [&](Win32EventLoop::Wait outcome, std::string_view what) -> Result<void> {
    if (outcome == Win32EventLoop::Wait::timed_out) {
      return fail(
          std::string(what) + ": no answer from the WebView2 runtime within " +
          std::to_string(std::chrono::ceil<std::chrono::seconds>(options.creation_limit).count()) +
          " s");
    }
    if (outcome == Win32EventLoop::Wait::loop_ending) {
      return fail(std::string(what) + ": the event loop is ending");
    }
    return {};
  };

  // ---- environment and controller: asynchronous, awaited here ----
  auto environment_options = EnvironmentOptions::make(
      browser_arguments(options.behaviour, options.automation), to_wide(options.language));

  // Handlers may be called after this function returned (when it gave up early), so what
  // they touch is shared, never a local.
  struct Progress {
    // finished ends the wait, so each path that gives up has to set it, or create would sit until
    // the deadline. stage names the step being attempted, for the error text.
    HRESULT outcome = S_OK;
    bool finished = false;
    const char* stage = "cannot create the web view environment";
  };
  auto progress = std::make_shared<Progress>();
  auto on_controller =
      HandlerObject<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::make(
          [progress, weak](HRESULT hr, ICoreWebView2Controller* controller) -> HRESULT {
            auto live = weak.lock();
            if (live && SUCCEEDED(hr) && controller)
              live->controller = ComPtr<ICoreWebView2Controller>::borrow(controller);
            // Success needs both a controller and a living view; a good HRESULT lacking one of
            // them becomes E_FAIL. After a successful wait state->controller can therefore be used
            // without a test.
            progress->outcome = FAILED(hr) ? hr : (controller && live ? S_OK : E_FAIL);
            progress->finished = true;
            return S_OK;
          });
  auto on_environment =
      HandlerObject<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::make(
          [progress, weak, on_controller](HRESULT hr,
                                          ICoreWebView2Environment* environment) -> HRESULT {
            auto live = weak.lock();
            if (FAILED(hr) || !environment || !live) {
              progress->outcome = FAILED(hr) ? hr : E_FAIL;
              progress->finished = true;
              return S_OK;
            }
            // The runtime's entry point may hand over another interface of the environment object.
            live->environment = ComPtr<Unknown>::borrow(reinterpret_cast<Unknown*>(environment))
                                    .query<ICoreWebView2Environment>();
            if (!live->environment) {
              progress->outcome = E_NOINTERFACE;
              progress->finished = true;
              return S_OK;
            }
            // Set before the call, so that a failure at once or later in on_controller is reported
            // against this step. finished stays false on success: on_controller now ends the wait.
            progress->stage = "cannot create the web view";
            hr = live->environment->vtbl->CreateCoreWebView2Controller(
                live->environment.get(), live->host, on_controller.get());
            if (FAILED(hr)) {
              progress->outcome = hr;
              progress->finished = true;
            }
            return S_OK;
          });

  std::wstring data_folder = options.data_folder ? to_wide(*options.data_folder) : std::wstring();
  HRESULT started =
      runtime.create_environment(data_folder, environment_options.get(), on_environment.get());
  if (FAILED(started)) return fail_hresult(progress->stage, started);
  // The runtime delivers its callbacks through this thread's messages, so the wait has to pump
  // them; blocking the thread would never see finished set.
  if (auto ok = waited(loop.pump_until([progress] { return progress->finished; }, deadline),
                       progress->stage);
      !ok) {
    return Unexpected{ok.error()};
  }
  if (FAILED(progress->outcome)) return fail_hresult(progress->stage, progress->outcome);

  // ---- web view, settings and handlers ----
  auto* controller = state->controller.get();
  HRESULT hr = controller->vtbl->get_CoreWebView2(controller, state->web_view.put());
  if (FAILED(hr) || !state->web_view) return fail_hresult("cannot reach the web view", hr);
  auto* web_view = state->web_view.get();
  if (auto settings = apply_settings(web_view, options.behaviour); !settings) {
    return Unexpected{settings.error()};
  }
  if (auto controller4 = state->controller.query<ICoreWebView2Controller4>()) {
    controller4->vtbl->put_AllowExternalDrop(controller4.get(),
                                             options.behaviour.external_drops ? TRUE : FALSE);
  }

  // The web view follows the host window's size.
  SetPropW(state->host, state_property, state.get());
  // The property is set first, so the new procedure finds the State from its first message. The
  // old procedure is kept for forwarding, and the destructor takes it as the sign that the host
  // was subclassed.
  state->host_proc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      state->host, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&host_subclass_proc)));
  // Sizes from before the procedure was swapped went unseen, so the bounds are set once by hand.
  RECT bounds{};
  GetClientRect(state->host, &bounds);
  controller->vtbl->put_Bounds(controller, bounds);
  controller->vtbl->put_IsVisible(controller, TRUE);
  controller->vtbl->MoveFocus(controller, move_focus_programmatic);

  // Overwritten and then dropped: no handler is removed singly, they go with the web view.
  EventRegistrationToken token{};
  // Registered before Navigate, so the start page's own navigation is already reported.
  if (auto registered = register_navigation_handlers(weak, web_view); !registered) {
    return Unexpected{registered.error()};
  }

  auto messages = HandlerObject<ICoreWebView2WebMessageReceivedEventHandler>::make(
      [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
        auto live = weak.lock();
        if (!live || !args) return S_OK;
        CoTaskString message;
        CoTaskString source;
        // Anything but a string (E_INVALIDARG) is not a bridge message.
        if (FAILED(args->vtbl->TryGetWebMessageAsString(args, message.put()))) return S_OK;
        if (FAILED(args->vtbl->get_Source(args, source.put()))) return S_OK;
        // The sender's URI goes along with the text, so the receiver can tell which page posted
        // it.
        live->events->on_web_message(co_string(message), co_string(source));
        return S_OK;
      });
  hr = web_view->vtbl->add_WebMessageReceived(web_view, messages.get(), &token);
  if (FAILED(hr)) return fail_hresult("cannot register the web message handler", hr);

  if (auto registered = register_bridge_handler(weak, web_view); !registered) {
    return Unexpected{registered.error()};
  }

  // ---- scripts, one after the other; then the start page ----
  struct ScriptChain {
    std::vector<std::wstring> scripts;
    std::size_t next = 0;
    HRESULT outcome = S_OK;
    bool done = false;
    ComPtr<ICoreWebView2> web_view;
    ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> on_added;
    // Needs next < scripts.size(); an empty list never gets here, as done is set from the start. A
    // refused call ends the chain itself, since no completion is left to do it.
    void add_next() {
      HRESULT added = web_view->vtbl->AddScriptToExecuteOnDocumentCreated(
          web_view.get(), scripts[next].c_str(), on_added.get());
      if (FAILED(added)) {
        outcome = added;
        done = true;
      }
    }
  };
  auto chain = std::make_shared<ScriptChain>();
  for (const auto& script : options.init_scripts) chain->scripts.push_back(to_wide(script));
  chain->web_view = state->web_view;
  chain->done = chain->scripts.empty();
  // The chain holds on_added, so the handler must not hold the chain strongly, or neither would be
  // freed while both are linked.
  std::weak_ptr<ScriptChain> weak_chain = chain;
  chain->on_added =
      HandlerObject<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::make(
          [weak_chain](HRESULT result, LPCWSTR) -> HRESULT {
            auto live = weak_chain.lock();
            if (!live || live->done) return S_OK;
            // With two scripts, the first completion moves next to 1 and adds scripts[1]; the
            // second moves it to 2 and sets done. A failure stops the chain, and the remaining
            // scripts are not added.
            if (FAILED(result)) {
              live->outcome = result;
              live->done = true;
            } else if (++live->next == live->scripts.size()) {
              live->done = true;
            } else {
              live->add_next();  // each script is added when the previous one has been
            }
            return S_OK;
          });
  if (!chain->done) chain->add_next();
  // The start page has to wait for this, as a script runs only in documents created after it was
  // added.
  const auto scripts_added = loop.pump_until([chain] { return chain->done; }, deadline);
  chain->on_added.reset();  // breaks the cycle chain -> handler
  if (auto ok = waited(scripts_added, "cannot add the page scripts"); !ok) {
    return Unexpected{ok.error()};
  }
  if (FAILED(chain->outcome))
    return fail_hresult("cannot add a script to the web view", chain->outcome);

  controller->vtbl->MoveFocus(controller, move_focus_programmatic);
  std::wstring start = to_wide(options.start_url);
  // Only the start of loading is checked; create does not wait for the page itself.
  hr = web_view->vtbl->Navigate(web_view, start.c_str());
  if (FAILED(hr)) return fail_hresult("cannot start loading the page", hr);
  return view;
}

// Also cleans up after a create that failed half way, when the controller or host_proc may still
// be null. The web view is closed before its parent window is destroyed.
WebView2View::~WebView2View() {
  close();
  if (HWND host = std::exchange(state_->host, nullptr); host && IsWindow(host)) {
    if (state_->host_proc) {
      // Undone before DestroyWindow, so that the closing messages go to the host's own procedure
      // and not to ours.
      RemovePropW(host, state_property);
      SetWindowLongPtrW(host, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(state_->host_proc));
    }
    DestroyWindow(host);
  }
}

// Can be called again, as the destructor does: the pointers are empty by then and only the thread
// check remains. Close comes before the releases because it ends the web view even if others still
// hold references. State lives on, so a late handler may still lock it and find web_view empty.
void WebView2View::close() {
  platform::UiThread::expect("WebView::close");
  if (state_->controller) state_->controller->vtbl->Close(state_->controller.get());
  state_->web_view.reset();
  state_->controller.reset();
  state_->environment.reset();
}

void WebView2View::reload() {
  platform::UiThread::expect("WebView::reload");
  if (state_->web_view) state_->web_view->vtbl->Reload(state_->web_view.get());
}

std::string WebView2View::current_url() {
  platform::UiThread::expect("WebView::current_url");
  if (!state_->web_view) return {};
  CoTaskString source;
  if (FAILED(state_->web_view->vtbl->get_Source(state_->web_view.get(), source.put()))) return {};
  return co_string(source);
}

// Ignored once the view is closed. With no completion handler passed, the script's result and any
// error it throws are not reported back.
void WebView2View::evaluate_script(std::string script) {
  platform::UiThread::expect("WebView::evaluate_script");
  if (!state_->web_view) return;
  const std::wstring text = to_wide(script);
  state_->web_view->vtbl->ExecuteScript(state_->web_view.get(), text.c_str(), nullptr);
}

}  // namespace tavrolinde::backend::windows
