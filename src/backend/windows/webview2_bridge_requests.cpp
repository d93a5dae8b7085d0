#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "backend/callback_barrier.hpp"
#include "backend/windows/webview2_handlers.hpp"
#include "core/base/names.hpp"
#include "core/bridge/bridge.hpp"
#include "core/bridge/http_transport.hpp"
#include "core/bridge/one_answer.hpp"
#include "core/bridge/scripts.hpp"

namespace tavrolinde::backend::windows {

using namespace abi;  // NOLINT: the interface names are long enough as they are

namespace {

// The bridge address with a wildcard for the command: what WebView2 is asked to hand over. The
// page scripts never send a request there (calls travel as host messages); the filter is a
// guard, so that whatever still arrives is answered by the core's refusal rather than sent on
// to the network.
std::wstring bridge_request_filter() {
  return to_wide(bridge::bridge_url_prefix(BridgeAddressForm::localhost_subdomain)) + L"*";
}

using Outcome = BridgeBodyRead::Outcome;

// Reads the body if it holds at most `limit` bytes. A stream that knows its size (Stat) and is
// larger is refused before any of it is read; otherwise reading stops at the first byte past.
BridgeBodyRead read_stream(IStream* stream, std::size_t limit) {
  // The runtime may hand over a request without its body (a preflighted cross-origin POST):
  // that is not an empty body.
  if (!stream) return {Outcome::unreadable, "the request body is missing"};
  STATSTG stat{};
  if (SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) && stat.cbSize.QuadPart > limit) {
    return {Outcome::too_large, {}};
  }
  std::string body;
  char buffer[16384];
  for (;;) {
    ULONG got = 0;
    HRESULT hr = stream->Read(buffer, sizeof buffer, &got);
    if (FAILED(hr)) {
      return {Outcome::unreadable, fail_hresult("cannot read the request body", hr).error.message};
    }
    if (body.size() + got > limit) return {Outcome::too_large, {}};
    body.append(buffer, got);
    if (hr == S_FALSE || got == 0) break;
  }
  return {Outcome::complete, std::move(body)};
}

// The request's content stream, taken from the request and read only when the core asks.
class InterceptedBody final : public BridgeRequestBody {
 public:
  explicit InterceptedBody(ComPtr<ICoreWebView2WebResourceRequest> request)
      : request_(std::move(request)) {}
  void read(std::size_t limit, Done done) override {
    ComPtr<IStream> content;
    const HRESULT hr = request_->vtbl->get_Content(request_.get(), content.put());
    if (FAILED(hr)) {
      return done(
          {Outcome::unreadable, fail_hresult("cannot read the request body", hr).error.message});
    }
    done(read_stream(content.get(), limit));
  }

 private:
  ComPtr<ICoreWebView2WebResourceRequest> request_;
};

// Reads method, URL and headers into `out`; the first part that cannot be read ends the reading
// with its reason. The body stays with the request (InterceptedBody).
Result<void> read_request_head(ICoreWebView2WebResourceRequest* request, BridgeHttpRequest& out) {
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
  return {};
}

// Puts the answer on the event's arguments. False when no response object could be made: the
// request must then not be let go (completing it without a response sends it on to the
// network, key header and all).
bool put_response(const WebView2View::State& state,
                  ICoreWebView2WebResourceRequestedEventArgs* args,
                  const BridgeHttpResponse& response) {
  if (!state.environment) return false;
  std::wstring header_block;
  for (const auto& [name, value] : response.headers) {
    header_block += to_wide(name) + L": " + to_wide(value) + L"\r\n";
  }
  ComPtr<IStream> body =
      ComPtr<IStream>::adopt(SHCreateMemStream(reinterpret_cast<const BYTE*>(response.body.data()),
                                               static_cast<UINT>(response.body.size())));
  ComPtr<ICoreWebView2WebResourceResponse> answer;
  if (FAILED(state.environment->vtbl->CreateWebResourceResponse(
          state.environment.get(), body.get(), response.status, to_wide(response.reason).c_str(),
          header_block.c_str(), answer.put())) ||
      !answer) {
    return false;
  }
  return SUCCEEDED(args->vtbl->put_Response(args, answer.get()));
}

// Why a part of the event could not be had: the runtime's error, or just what was missing.
std::string unavailable(std::string_view what, HRESULT hr) {
  return FAILED(hr) ? fail_hresult(what, hr).error.message : std::string(what);
}

// Every path answers: without the request object or a deferral, at once with a 500; otherwise
// through the core (which refuses a wrong key itself), with the deferral completed on the UI
// thread. An exception anywhere ends this request with a 500, never the process.
HRESULT on_web_resource_requested(const std::weak_ptr<WebView2View::State>& weak,
                                  ICoreWebView2WebResourceRequestedEventArgs* raw_args) {
  auto state = weak.lock();
  if (!state || !raw_args) return S_OK;
  auto args = ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::borrow(raw_args);
  std::shared_ptr<bridge::OneAnswer> deferred;
  const auto answer_now = [&](std::string_view reason) {
    if (deferred) return deferred->fail(reason);
    (void)put_response(*state, args.get(), bridge::unserved_response(reason));
  };
  return guard(
      S_OK,
      [&] {
        ComPtr<ICoreWebView2WebResourceRequest> request;
        HRESULT hr = args->vtbl->get_Request(args.get(), request.put());
        if (FAILED(hr) || !request) {
          answer_now(unavailable("the request object is unavailable", hr));
          return S_OK;
        }
        ComPtr<ICoreWebView2Deferral> deferral;
        hr = args->vtbl->GetDeferral(args.get(), deferral.put());
        if (FAILED(hr) || !deferral) {
          answer_now(unavailable("the request cannot be deferred", hr));
          return S_OK;
        }
        // Answered exactly once (core/bridge/one_answer.hpp); once the web view is gone
        // nothing is completed any more, and a request no response could be put on is left
        // deferred rather than let go (completing it would send it on to the network).
        deferred = std::make_shared<bridge::OneAnswer>(bridge::OneAnswer::Engine{
            .send =
                [weak, args, deferral](const BridgeHttpResponse& response) {
                  auto live = weak.lock();
                  if (!live || !put_response(*live, args.get(), response)) return false;
                  deferral->vtbl->Complete(deferral.get());
                  return true;
                },
            .alive = [weak] { return !weak.expired(); },
            .give_up = [] {},
        });

        BridgeHttpRequest incoming;
        if (auto read = read_request_head(request.get(), incoming); !read) {
          incoming.read_failure = read.error().message;  // the core answers with it
        } else {
          incoming.body = std::make_unique<InterceptedBody>(request);
        }
        // The core calls this on the UI thread, at most once, and releases it there, so the
        // COM references it holds are released on the UI thread too.
        state->events->on_bridge_request(std::move(incoming),
                                         bridge::OneAnswer::responder(deferred));
        return S_OK;
      },
      answer_now);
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
