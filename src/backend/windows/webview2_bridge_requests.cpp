#include <string>

#include "backend/windows/webview2_handlers.hpp"
#include "core/bridge/bridge.hpp"
#include "core/bridge/http_transport.hpp"
#include "core/bridge/names.hpp"

namespace tavrolinde::backend::windows {

using namespace abi;  // NOLINT: the interface names are long enough as they are

namespace {

// The bridge address with a wildcard for the command: what WebView2 is asked to hand over.
std::wstring bridge_request_filter() {
  return to_wide(bridge::names::bridge_url_prefix(BridgeAddressForm::localhost_subdomain)) + L"*";
}

// Reads at most bridge::max_request_bytes; a longer body is a failure.
Result<std::string> read_stream(IStream* stream) {
  std::string body;
  if (!stream) return body;
  char buffer[16384];
  for (;;) {
    ULONG got = 0;
    HRESULT hr = stream->Read(buffer, sizeof buffer, &got);
    if (FAILED(hr)) return fail_hresult("cannot read the request body", hr);
    if (body.size() + got > bridge::max_request_bytes)
      return fail(bridge::request_too_large_text());
    body.append(buffer, got);
    if (hr == S_FALSE || got == 0) break;
  }
  return body;
}

// Reads what it can of the request into `out`; the first part that cannot be read ends the
// reading with its reason.
Result<void> read_request(ICoreWebView2WebResourceRequest* request, BridgeHttpRequest& out) {
  CoTaskString method;
  CoTaskString uri;
  HRESULT hr = request->vtbl->get_Method(request, method.put());
  if (FAILED(hr)) return fail_hresult("cannot read the request method", hr);
  out.method = co_string(method);
  hr = request->vtbl->get_Uri(request, uri.put());
  if (FAILED(hr)) return fail_hresult("cannot read the request URL", hr);
  out.url = co_string(uri);

  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  hr = request->vtbl->get_Headers(request, headers.put());
  if (FAILED(hr)) return fail_hresult("cannot read the request headers", hr);
  ComPtr<ICoreWebView2HttpHeadersCollectionIterator> iterator;
  hr = headers->vtbl->GetIterator(headers.get(), iterator.put());
  if (FAILED(hr)) return fail_hresult("cannot read the request headers", hr);
  BOOL has_current = FALSE;
  while (SUCCEEDED(iterator->vtbl->get_HasCurrentHeader(iterator.get(), &has_current)) &&
         has_current) {
    CoTaskString name;
    CoTaskString value;
    if (SUCCEEDED(iterator->vtbl->GetCurrentHeader(iterator.get(), name.put(), value.put()))) {
      out.headers.emplace_back(co_string(name), co_string(value));
    }
    BOOL has_next = FALSE;
    if (FAILED(iterator->vtbl->MoveNext(iterator.get(), &has_next)) || !has_next) break;
  }

  ComPtr<IStream> content;
  hr = request->vtbl->get_Content(request, content.put());
  if (FAILED(hr)) return fail_hresult("cannot read the request body", hr);
  auto body = read_stream(content.get());
  if (!body) return Unexpected{body.error()};
  out.body = std::move(*body);
  return {};
}

// Completes one intercepted request with the answer: on the UI thread, once.
void complete_request(const std::shared_ptr<WebView2View::State>& state,
                      const ComPtr<ICoreWebView2WebResourceRequestedEventArgs>& args,
                      const ComPtr<ICoreWebView2Deferral>& deferral,
                      const BridgeHttpResponse& response) {
  if (state->environment) {
    std::wstring header_block;
    for (const auto& [name, value] : response.headers) {
      header_block += to_wide(name) + L": " + to_wide(value) + L"\r\n";
    }
    ComPtr<IStream> body = ComPtr<IStream>::adopt(
        SHCreateMemStream(reinterpret_cast<const BYTE*>(response.body.data()),
                          static_cast<UINT>(response.body.size())));
    ComPtr<ICoreWebView2WebResourceResponse> answer;
    if (SUCCEEDED(state->environment->vtbl->CreateWebResourceResponse(
            state->environment.get(), body.get(), response.status, to_wide(response.reason).c_str(),
            header_block.c_str(), answer.put()))) {
      args->vtbl->put_Response(args.get(), answer.get());
    }
  }
  if (deferral) deferral->vtbl->Complete(deferral.get());
}

HRESULT on_web_resource_requested(const std::weak_ptr<WebView2View::State>& weak,
                                  ICoreWebView2WebResourceRequestedEventArgs* raw_args) {
  auto state = weak.lock();
  if (!state || !raw_args) return S_OK;
  auto args = ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::borrow(raw_args);
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->vtbl->get_Request(args.get(), request.put())) || !request) return S_OK;
  BridgeHttpRequest incoming;
  if (auto read = read_request(request.get(), incoming); !read) {
    incoming.read_failure = read.error().message;  // the core answers with it
  }
  ComPtr<ICoreWebView2Deferral> deferral;
  HRESULT hr = args->vtbl->GetDeferral(args.get(), deferral.put());
  if (FAILED(hr) || !deferral) return hr;

  // The core calls this on the UI thread, at most once, and releases it there, so the COM
  // references it holds are released on the UI thread too.
  state->events->on_bridge_request(std::move(incoming),
                                   [weak, args, deferral](BridgeHttpResponse response) {
                                     if (auto live = weak.lock())
                                       complete_request(live, args, deferral, response);
                                   });
  return S_OK;
}

}  // namespace

Result<void> register_bridge_handler(const std::weak_ptr<WebView2View::State>& weak,
                                     ICoreWebView2* web_view) {
  EventRegistrationToken token{};
  HRESULT hr = web_view->vtbl->AddWebResourceRequestedFilter(
      web_view, bridge_request_filter().c_str(), web_resource_context_all);
  if (FAILED(hr)) return fail_hresult("cannot register the bridge filter", hr);
  auto bridge = HandlerObject<ICoreWebView2WebResourceRequestedEventHandler>::make(
      [weak](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
        return on_web_resource_requested(weak, args);
      });
  hr = web_view->vtbl->add_WebResourceRequested(web_view, bridge.get(), &token);
  if (FAILED(hr)) return fail_hresult("cannot register the bridge handler", hr);

  return {};
}

}  // namespace tavrolinde::backend::windows
