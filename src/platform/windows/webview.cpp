/*
 * Hosts a WebView2 browser control in a window and connects its events to the core. create builds
 * environment, controller and view in turn, pumping the event loop while each asynchronous step
 * completes, then registers handlers and start-up scripts before it loads the first page. Requests
 * matching the bridge filter go through read_request to the core, and complete_request sends the
 * answer back under a deferral. Handlers and posted tasks reach the shared State through weak
 * pointers, and its COM objects are used on the UI thread, so work from other threads is posted to
 * the loop.
 */
#include "platform/windows/webview.hpp"

#include <atomic>

#include "platform/windows/com_objects.hpp"
#include "platform/windows/event_loop.hpp"
#include "platform/windows/main_window.hpp"
#include "platform/windows/text.hpp"
#include "platform/windows/unique_handle.hpp"
#include "platform/windows/webview2_runtime.hpp"
#include "platform/windows/win32.hpp"

namespace tavrolinde::platform::windows {

using namespace abi;  // NOLINT: the interface names are long enough as they are

// Everything the handlers need. Handlers hold it weakly: once the web view is destroyed,
// late events and late bridge answers find nothing and do nothing.
struct WebView2WebView::State {
  Win32EventLoop* loop = nullptr;
  WebViewEvents* events = nullptr;
  // The thread that called create. Other code compares against it to decide between acting at once
  // and posting.
  DWORD ui_thread = 0;
  // Becomes null when the window is destroyed, which tells the destructor and the close handler to
  // leave it alone.
  HWND host = nullptr;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> web_view;
  WNDPROC host_proc = nullptr;  // the host's own procedure, which ours forwards to
};

namespace {

constexpr wchar_t kBridgeFilter[] = L"http://ipc.localhost/*";
// Names the window property that leads from the host window to its State, since a window procedure
// receives just the handle.
constexpr wchar_t kStateProperty[] = L"TavrolindeWebView";

std::string co_string(CoTaskString& text) {
  return to_utf8(text.get());
}

// Gives the text that accompanies the status code. A code not listed here, such as 418, goes out
// with an empty phrase.
const wchar_t* reason_phrase(int status) {
  switch (status) {
    case 200:
      return L"OK";
    case 204:
      return L"No Content";
    case 400:
      return L"Bad Request";
    case 403:
      return L"Forbidden";
    case 404:
      return L"Not Found";
    case 500:
      return L"Internal Server Error";
    default:
      return L"";
  }
}

// Follows the host window's size with the web view's bounds, hands keyboard focus given to
// the host on to the web view, and tells it when the main window has moved.
LRESULT CALLBACK host_subclass_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // A raw pointer: the property has to be removed before the State is freed. Both the WM_NCDESTROY
  // branch and the destructor do this.
  auto* state = static_cast<WebView2WebView::State*>(GetPropW(window, kStateProperty));
  // Copied to a local so the final call still has its target after the WM_NCDESTROY branch has
  // undone the subclassing. Without a State the default procedure handles the message.
  WNDPROC original = state ? state->host_proc : DefWindowProcW;
  // The size message is also passed on to the original procedure; the focus and move messages
  // below end here.
  if (state && message == WM_SIZE && state->controller) {
    RECT bounds{};
    GetClientRect(window, &bounds);
    state->controller->vtbl->put_Bounds(state->controller.get(), bounds);
  } else if (state && message == WM_SETFOCUS && state->controller) {
    // Without this the host would keep the focus itself and key presses would not reach the page.
    state->controller->vtbl->MoveFocus(state->controller.get(), kMoveFocusProgrammatic);
    return 0;
  } else if (state && message == kContentHostParentMoved && state->controller) {
    // The browser places popups such as menus and drop-down lists by screen position, which
    // changes without a WM_SIZE when the main window moves.
    state->controller->vtbl->NotifyParentWindowPositionChanged(state->controller.get());
    return 0;
  } else if (state && message == WM_NCDESTROY) {
    // WM_NCDESTROY is the last message a window receives, so the hook is undone here, and clearing
    // host keeps later code from using a dead handle.
    RemovePropW(window, kStateProperty);
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    state->host = nullptr;
  }
  return CallWindowProcW(original, window, message, wparam, lparam);
}

// Reads to the end in blocks of 16 KiB. A null stream means a request without a body and yields an
// empty string, not an error.
Result<std::string> read_stream(IStream* stream) {
  std::string body;
  if (!stream) return body;
  char buffer[16384];
  for (;;) {
    ULONG got = 0;
    HRESULT hr = stream->Read(buffer, sizeof buffer, &got);
    if (FAILED(hr)) return fail_hresult("cannot read the request body", hr);
    // Appended before the end test, because the read that reports the end with S_FALSE may still
    // have delivered bytes. With 20000 bytes the first read gives 16384 and the second the
    // remaining 3616.
    body.append(buffer, got);
    if (hr == S_FALSE || got == 0) break;
  }
  return body;
}

// Copies the request into plain data the core can keep. A failure on method, URL, header list or
// body fails the whole request.
Result<BridgeHttpRequest> read_request(ICoreWebView2WebResourceRequest* request) {
  BridgeHttpRequest out;
  CoTaskString method;
  CoTaskString uri;
  HRESULT hr = request->vtbl->get_Method(request, method.put());
  if (FAILED(hr)) return fail_hresult("cannot read the request method", hr);
  hr = request->vtbl->get_Uri(request, uri.put());
  if (FAILED(hr)) return fail_hresult("cannot read the request URL", hr);
  out.method = co_string(method);
  out.url = co_string(uri);

  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  hr = request->vtbl->get_Headers(request, headers.put());
  if (FAILED(hr)) return fail_hresult("cannot read the request headers", hr);
  ComPtr<ICoreWebView2HttpHeadersCollectionIterator> iterator;
  hr = headers->vtbl->GetIterator(headers.get(), iterator.put());
  if (FAILED(hr)) return fail_hresult("cannot read the request headers", hr);
  BOOL has_current = FALSE;
  // The iterator starts on the first header, so the current one is read before MoveNext. An empty
  // list ends the loop at once.
  while (SUCCEEDED(iterator->vtbl->get_HasCurrentHeader(iterator.get(), &has_current)) &&
         has_current) {
    CoTaskString name;
    CoTaskString value;
    // A header that cannot be read is skipped and the others are kept.
    if (SUCCEEDED(iterator->vtbl->GetCurrentHeader(iterator.get(), name.put(), value.put()))) {
      out.headers.emplace_back(co_string(name), co_string(value));
    }
    BOOL has_next = FALSE;
    // Stops on an error as well as at the end, so a failing iterator cannot loop forever on the
    // same header.
    if (FAILED(iterator->vtbl->MoveNext(iterator.get(), &has_next)) || !has_next) break;
  }

  ComPtr<IStream> content;
  // The content is null when the request has no body; read_stream handles that case.
  hr = request->vtbl->get_Content(request, content.put());
  if (FAILED(hr)) return fail_hresult("cannot read the request body", hr);
  auto body = read_stream(content.get());
  if (!body) return Unexpected{body.error()};
  out.body = std::move(*body);
  return out;
}

// Completes one intercepted request with the answer: on the UI thread, once.
void complete_request(const std::shared_ptr<WebView2WebView::State>& state,
                      const ComPtr<ICoreWebView2WebResourceRequestedEventArgs>& args,
                      const ComPtr<ICoreWebView2Deferral>& deferral,
                      const BridgeHttpResponse& response) {
  // The environment is gone once the web view is being torn down. No response can be built then,
  // but the deferral below is still completed.
  if (state->environment) {
    std::wstring header_block;
    for (const auto& [name, value] : response.headers) {
      header_block += to_wide(name) + L": " + to_wide(value) + L"\r\n";
    }
    // SHCreateMemStream copies the bytes, so the stream does not depend on the lifetime of
    // response.
    ComPtr<IStream> body = ComPtr<IStream>::adopt(
        SHCreateMemStream(reinterpret_cast<const BYTE*>(response.body.data()),
                          static_cast<UINT>(response.body.size())));
    ComPtr<ICoreWebView2WebResourceResponse> answer;
    if (SUCCEEDED(state->environment->vtbl->CreateWebResourceResponse(
            state->environment.get(), body.get(), response.status, reason_phrase(response.status),
            header_block.c_str(), answer.put()))) {
      args->vtbl->put_Response(args.get(), answer.get());
    }
  }
  // Completing the deferral lets the browser go on with the request, so it happens even when no
  // response could be created; otherwise the request would hang.
  if (deferral) deferral->vtbl->Complete(deferral.get());
}

// Turns one intercepted request into a call to the core. The arguments and the deferral are kept
// until the responder has been used or dropped.
HRESULT on_web_resource_requested(const std::weak_ptr<WebView2WebView::State>& weak,
                                  ICoreWebView2WebResourceRequestedEventArgs* raw_args) {
  auto state = weak.lock();
  if (!state || !raw_args) return S_OK;
  auto args = ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::borrow(raw_args);
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->vtbl->get_Request(args.get(), request.put())) || !request) return S_OK;
  auto parsed = read_request(request.get());
  if (!parsed) {
    // The core answers with the failure, in the same form as its own.
    BridgeHttpRequest unreadable;
    // Only the method and the failure text are filled in; URL, headers and body stay empty.
    unreadable.method = "POST";
    unreadable.unreadable = parsed.error().message;
    parsed = std::move(unreadable);
  }
  ComPtr<ICoreWebView2Deferral> deferral;
  // Without a deferral the browser would continue the request as soon as this handler returns,
  // before a later answer could be set.
  HRESULT hr = args->vtbl->GetDeferral(args.get(), deferral.put());
  if (FAILED(hr) || !deferral) return hr;

  // The answer may come later and from any thread; it is carried out on the UI thread. The
  // request's COM references are released there too, whichever thread lets the last copy of
  // the responder go; and off the UI thread the web view's state is never touched.
  struct PendingAnswer {
    ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args;
    ComPtr<ICoreWebView2Deferral> deferral;
  };
  Win32EventLoop* loop = state->loop;
  const DWORD ui_thread = state->ui_thread;
  // The custom deleter runs when the last copy of the responder, or of the task made from it, goes
  // away, and it picks the thread for the COM releases.
  std::shared_ptr<PendingAnswer> pending(new PendingAnswer{args, deferral},
                                         [loop, ui_thread](PendingAnswer* p) {
                                           if (GetCurrentThreadId() == ui_thread) {
                                             delete p;
                                             return;
                                           }
                                           // The posted task is the only owner, so the
                                           // release cannot fall back to this thread. If the
                                           // loop is gone (or drops the task), the process is
                                           // ending and the references are kept instead.
                                           loop->post([p] { delete p; });
                                         });
  // Held by shared_ptr so that copies of the responder see the same flag.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  BridgeHttpResponder respond = [weak, pending, answered, loop,
                                 ui_thread](BridgeHttpResponse response) {
    // Atomic, so two threads answering together cannot both complete the request.
    if (answered->exchange(true)) return;
    // The weak pointer is locked inside the task, on the UI thread, so a web view destroyed while
    // the task was queued is noticed.
    auto deliver = [weak, pending, response = std::move(response)] {
      if (auto live = weak.lock())
        complete_request(live, pending->args, pending->deferral, response);
    };
    // On the UI thread the answer is completed at once, possibly while on_bridge_request is still
    // running.
    if (GetCurrentThreadId() == ui_thread) {
      deliver();
    } else {
      loop->post(std::move(deliver));
    }
  };
  // The local shared_ptr state keeps the State alive during this call, even if the core destroys
  // the web view in it.
  state->events->on_bridge_request(std::move(*parsed), std::move(respond));
  return S_OK;
}

// Fails only when the settings object cannot be obtained. The results of the single settings are
// ignored, so a refused one does not stop the web view from starting.
Result<void> apply_settings(ICoreWebView2* web_view) {
  ComPtr<ICoreWebView2Settings> settings;
  HRESULT hr = web_view->vtbl->get_Settings(web_view, settings.put());
  if (FAILED(hr) || !settings) return fail_hresult("cannot read the web view settings", hr);
  auto* s = settings.get();
  s->vtbl->put_IsScriptEnabled(s, TRUE);
  s->vtbl->put_IsWebMessageEnabled(s, TRUE);
  s->vtbl->put_IsStatusBarEnabled(s, FALSE);
  s->vtbl->put_AreDevToolsEnabled(s, FALSE);
  s->vtbl->put_AreDefaultContextMenusEnabled(s, TRUE);
  s->vtbl->put_IsZoomControlEnabled(s, FALSE);
  // Later settings exist only on newer runtimes; an older one keeps its defaults for them.
  if (auto s3 = settings.query<ICoreWebView2Settings3>()) {
    s3->vtbl->put_AreBrowserAcceleratorKeysEnabled(s3.get(), TRUE);
  }
  if (auto s5 = settings.query<ICoreWebView2Settings5>())
    s5->vtbl->put_IsPinchZoomEnabled(s5.get(), FALSE);
  if (auto s6 = settings.query<ICoreWebView2Settings6>())
    s6->vtbl->put_IsSwipeNavigationEnabled(s6.get(), FALSE);
  // Lets the page mark areas with the app-region style that drag the window like a title bar.
  if (auto s9 = settings.query<ICoreWebView2Settings9>()) {
    s9->vtbl->put_IsNonClientRegionSupportEnabled(s9.get(), TRUE);
  }
  return {};
}

}  // namespace

Result<std::unique_ptr<WebView2WebView>> WebView2WebView::create(Win32Window& window,
                                                                 const WebView2Runtime& runtime,
                                                                 const WebViewOptions& options,
                                                                 WebViewEvents& events,
                                                                 Win32EventLoop& loop) {
  // Create holds the one lasting strong reference and moves it into the finished object at the
  // end; callbacks get weak ones.
  auto state = std::make_shared<State>();
  state->loop = &loop;
  state->events = &events;
  // The caller has to be the UI thread, because the COM objects made below belong to the thread
  // that creates them.
  state->ui_thread = GetCurrentThreadId();
  state->host = window.content_host();
  if (!state->host) return fail_last_error("cannot create the web view's window");
  std::weak_ptr<State> weak = state;

  // ---- environment and controller: asynchronous, awaited here ----
  std::wstring arguments = to_wide(options.additional_browser_arguments);
  // The leading space separates the switch from the arguments before it. Port 0 lets the browser
  // choose a free port.
  if (options.automation) arguments += L" --remote-debugging-port=0";
  auto environment_options = EnvironmentOptions::make(arguments, to_wide(options.language));

  // Handlers may be called after this function returned (when it gave up early), so what
  // they touch is shared, never a local.
  struct Progress {
    HRESULT outcome = S_OK;
    bool finished = false;
    // Names the step under way, so a failure is reported for the right one; on_environment changes
    // it before asking for the controller.
    const char* stage = "cannot create the web view environment";
  };
  auto progress = std::make_shared<Progress>();
  auto on_controller =
      HandlerObject<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::make(
          [progress, weak](HRESULT hr, ICoreWebView2Controller* controller) -> HRESULT {
            auto live = weak.lock();
            if (live && SUCCEEDED(hr) && controller)
              live->controller = ComPtr<ICoreWebView2Controller>::borrow(controller);
            // A success code without a controller, or with the State already gone, becomes E_FAIL,
            // so the wait below cannot end in success with nothing to use.
            progress->outcome = FAILED(hr) ? hr : (controller && live ? S_OK : E_FAIL);
            progress->finished = true;
            return S_OK;
          });
  auto on_environment =
      HandlerObject<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::make(
          [progress, weak, on_controller](HRESULT hr,
                                          ICoreWebView2Environment* environment) -> HRESULT {
            // The State may be gone if create gave up earlier; then the chain ends here and no
            // controller is requested.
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
            progress->stage = "cannot create the web view";
            // Starts the second asynchronous step. finished stays false, so the wait in create
            // goes on until on_controller has run.
            hr = live->environment->vtbl->CreateCoreWebView2Controller(
                live->environment.get(), live->host, on_controller.get());
            // An immediate failure is recorded here, because the wait would otherwise depend on a
            // completion call that need not come.
            if (FAILED(hr)) {
              progress->outcome = hr;
              progress->finished = true;
            }
            return S_OK;
          });

  std::wstring data_folder = options.data_folder ? to_wide(*options.data_folder) : std::wstring();
  HRESULT started =
      runtime.create_environment(data_folder, environment_options.get(), on_environment.get());
  // The start itself failed, so there is nothing to wait for.
  if (FAILED(started)) return fail_hresult(progress->stage, started);
  // The completion calls arrive through this thread's message queue, so the thread has to pump
  // messages; a blocking wait would never end.
  if (!loop.pump_until([progress] { return progress->finished; })) {
    return fail("the event loop ended while the web view was created");
  }
  // Looked at only after finished is set; before that, outcome still holds its initial S_OK.
  if (FAILED(progress->outcome)) return fail_hresult(progress->stage, progress->outcome);

  // ---- web view, settings and handlers ----
  auto* controller = state->controller.get();
  HRESULT hr = controller->vtbl->get_CoreWebView2(controller, state->web_view.put());
  if (FAILED(hr) || !state->web_view) return fail_hresult("cannot reach the web view", hr);
  auto* web_view = state->web_view.get();
  if (auto settings = apply_settings(web_view); !settings) return Unexpected{settings.error()};
  if (auto controller4 = state->controller.query<ICoreWebView2Controller4>()) {
    // The page never receives files dropped from outside.
    controller4->vtbl->put_AllowExternalDrop(controller4.get(), FALSE);
  }

  // The web view follows the host window's size.
  SetPropW(state->host, kStateProperty, state.get());
  // The property is set first, so the new procedure finds the State from its first message on. The
  // call returns the previous procedure, kept for forwarding and for restoring it later.
  state->host_proc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      state->host, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&host_subclass_proc)));
  RECT bounds{};
  // The host already has its size, and no WM_SIZE need follow, so the first bounds are set by
  // hand.
  GetClientRect(state->host, &bounds);
  controller->vtbl->put_Bounds(controller, bounds);
  controller->vtbl->put_IsVisible(controller, TRUE);
  controller->vtbl->MoveFocus(controller, kMoveFocusProgrammatic);

  // Shared by the registrations below and overwritten by each. The values are not needed, since
  // the handlers are not removed one by one.
  EventRegistrationToken token{};
  auto navigation = HandlerObject<ICoreWebView2NavigationStartingEventHandler>::make(
      [weak](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
        auto live = weak.lock();
        if (!live || !args) return S_OK;
        CoTaskString uri;
        if (FAILED(args->vtbl->get_Uri(args, uri.put()))) return S_OK;
        // The decision has to be made before the handler returns, so the core is asked
        // synchronously.
        if (live->events->on_navigation_starting(co_string(uri)) == NavigationDecision::cancel) {
          args->vtbl->put_Cancel(args, TRUE);
        }
        return S_OK;
      });
  hr = web_view->vtbl->add_NavigationStarting(web_view, navigation.get(), &token);
  if (FAILED(hr)) return fail_hresult("cannot register the navigation handler", hr);

  // New windows: handled, and nothing opens.
  auto new_window = HandlerObject<ICoreWebView2NewWindowRequestedEventHandler>::make(
      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
        if (args) args->vtbl->put_Handled(args, TRUE);
        return S_OK;
      });
  hr = web_view->vtbl->add_NewWindowRequested(web_view, new_window.get(), &token);
  if (FAILED(hr)) return fail_hresult("cannot register the new-window handler", hr);

  // window.close(): the host window goes; the main window stays, empty.
  auto close = HandlerObject<ICoreWebView2WindowCloseRequestedEventHandler>::make(
      [weak](ICoreWebView2*, Unknown*) -> HRESULT {
        auto live = weak.lock();
        // DestroyWindow sends WM_NCDESTROY to host_subclass_proc, which clears host, so a second
        // close request does nothing.
        if (live && live->host) DestroyWindow(live->host);
        return S_OK;
      });
  hr = web_view->vtbl->add_WindowCloseRequested(web_view, close.get(), &token);
  if (FAILED(hr)) return fail_hresult("cannot register the window-close handler", hr);

  auto messages = HandlerObject<ICoreWebView2WebMessageReceivedEventHandler>::make(
      [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
        auto live = weak.lock();
        if (!live || !args) return S_OK;
        CoTaskString message;
        CoTaskString source;
        // Anything but a string (E_INVALIDARG) is not a bridge message.
        if (FAILED(args->vtbl->TryGetWebMessageAsString(args, message.put()))) return S_OK;
        if (FAILED(args->vtbl->get_Source(args, source.put()))) return S_OK;
        // The source goes along with the text, so the core can tell which page sent the message.
        live->events->on_web_message(co_string(message), co_string(source));
        return S_OK;
      });
  hr = web_view->vtbl->add_WebMessageReceived(web_view, messages.get(), &token);
  if (FAILED(hr)) return fail_hresult("cannot register the web message handler", hr);

  // WebResourceRequested is raised only for URLs that match a filter, so both the filter and the
  // handler below are needed.
  hr = web_view->vtbl->AddWebResourceRequestedFilter(web_view, kBridgeFilter,
                                                     kWebResourceContextAll);
  if (FAILED(hr)) return fail_hresult("cannot register the bridge filter", hr);
  auto bridge = HandlerObject<ICoreWebView2WebResourceRequestedEventHandler>::make(
      [weak](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
        return on_web_resource_requested(weak, args);
      });
  hr = web_view->vtbl->add_WebResourceRequested(web_view, bridge.get(), &token);
  if (FAILED(hr)) return fail_hresult("cannot register the bridge handler", hr);

  // ---- scripts, one after the other; then the start page ----
  struct ScriptChain {
    std::vector<std::wstring> scripts;
    // Index of the script now being added.
    std::size_t next = 0;
    HRESULT outcome = S_OK;
    bool done = false;
    ComPtr<ICoreWebView2> web_view;
    ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> on_added;
    // Starts adding scripts[next], which must exist. Success is reported later through on_added,
    // but an immediate failure ends the chain here.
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
  // With no scripts there will be no completion call, so the chain counts as done from the start.
  chain->done = chain->scripts.empty();
  // The chain owns the handler, so the handler refers back weakly; a strong pointer would keep
  // both alive.
  std::weak_ptr<ScriptChain> weak_chain = chain;
  chain->on_added =
      HandlerObject<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::make(
          [weak_chain](HRESULT result, LPCWSTR) -> HRESULT {
            auto live = weak_chain.lock();
            if (!live) return S_OK;
            if (FAILED(result)) {
              live->outcome = result;
              live->done = true;
            } else if (++live->next == live->scripts.size()) {
              // With three scripts next goes from 0 to 2 as they are added, and the third
              // completion raises it to 3, which equals the size and ends the chain.
              live->done = true;
            } else {
              live->add_next();  // each script is added when the previous one has been
            }
            return S_OK;
          });
  if (!chain->done) chain->add_next();
  // The wait matters because a script registered this way runs only in documents created
  // afterwards; the start page must not load before all are in place.
  bool pumped = loop.pump_until([chain] { return chain->done; });
  chain->on_added.reset();  // breaks the cycle chain -> handler
  if (!pumped) return fail("the event loop ended while scripts were added");
  if (FAILED(chain->outcome))
    return fail_hresult("cannot add a script to the web view", chain->outcome);

  Win32Window::show_initially(window.handle());
  // Focus is set again because showing the window can change which window has it.
  controller->vtbl->MoveFocus(controller, kMoveFocusProgrammatic);

  std::wstring start = to_wide(options.start_url);
  // Comes last, so the handlers and scripts are in place for the very first page. It only starts
  // the load; later failures do not show up here.
  hr = web_view->vtbl->Navigate(web_view, start.c_str());
  if (FAILED(hr)) return fail_hresult("cannot start loading the page", hr);
  // The new object takes over the strong reference, so destroying it makes the weak pointers in
  // handlers and tasks expire.
  return std::unique_ptr<WebView2WebView>(new WebView2WebView(std::move(state)));
}

WebView2WebView::~WebView2WebView() {
  // host is null if the window went first; WM_NCDESTROY has then already undone the hook.
  if (state_->host) {
    RemovePropW(state_->host, kStateProperty);
    // Unhooked before the controller closes, so messages sent to the host during shutdown no
    // longer reach the State.
    SetWindowLongPtrW(state_->host, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(state_->host_proc));
  }
  // Close shuts the browser control down explicitly; releasing references alone may leave it
  // running while others hold some.
  if (state_->controller) state_->controller->vtbl->Close(state_->controller.get());
  state_->web_view.reset();
  state_->controller.reset();
  state_->environment.reset();
}

// Runs the script on the UI thread, at once when called there and as a posted task otherwise. The
// script's result is discarded.
void WebView2WebView::evaluate_script(std::string script) {
  // Captures the State weakly and not this, so a task still queued when the web view is destroyed
  // does nothing.
  auto run = [weak = std::weak_ptr<State>(state_), script = std::move(script)] {
    auto live = weak.lock();
    // The view is tested too, because the destructor resets it while the State still exists.
    if (!live || !live->web_view) return;
    std::wstring text = to_wide(script);
    live->web_view->vtbl->ExecuteScript(live->web_view.get(), text.c_str(), nullptr);
  };
  if (GetCurrentThreadId() == state_->ui_thread) {
    run();
  } else {
    state_->loop->post(std::move(run));
  }
}

}  // namespace tavrolinde::platform::windows
