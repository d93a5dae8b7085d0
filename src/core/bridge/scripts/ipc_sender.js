// The bridge object's postMessage: sends one call record to the shell. Where the shell's
// transport is "request", as a request on the bridge scheme while that works in this document,
// and as a host message after it once failed; where it is "message", always as a host message:
// no web request to the bridge address is ever made.
(function () {
  'use strict';
  // Kept in this function's scope only: neither the bridge object nor the text of any function
  // it exposes reveals it.
  var invokeKey = __TEMPLATE_invoke_key__;
  var osName = __TEMPLATE_os_name__;
  var fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__;
  var requestsAllowed = __TEMPLATE_call_transport__ === 'request';
  var bridge = window.__tavrolindeBridge;
  var customSchemeFailed = false;

  // Everything called below once page script runs was taken here, before any page script ran,
  // and is called through the captured Reflect.apply. The page may replace or hook fetch,
  // Headers, Response, Promise, JSON, String, Array or any prototype member later: none of its
  // code runs with a value that holds the key. The objects that carry the key (the fetch init,
  // its header record, the message text) have no prototype or are strings.
  var apply = Reflect.apply;
  var createObject = Object.create;
  var stringify = JSON.stringify;
  var NativeString = String;
  var NativeTypeError = TypeError;
  var stringSlice = String.prototype.slice;
  var stringIndexOf = String.prototype.indexOf;
  var nativeFetch = window.fetch;
  var NativeHeaders = Headers;
  var headersForEach = Headers.prototype.forEach;
  var headersGet = Headers.prototype.get;
  var responseHeaders = Object.getOwnPropertyDescriptor(Response.prototype, 'headers').get;
  var responseJson = Response.prototype.json;
  var responseText = Response.prototype.text;
  var responseArrayBuffer = Response.prototype.arrayBuffer;
  var then = Promise.prototype.then;
  var isView = ArrayBuffer.isView;
  var NativeUint8Array = Uint8Array;
  var typedArray = Object.getPrototypeOf(Uint8Array.prototype);
  var viewBuffer = Object.getOwnPropertyDescriptor(typedArray, 'buffer').get;
  var viewOffset = Object.getOwnPropertyDescriptor(typedArray, 'byteOffset').get;
  var viewLength = Object.getOwnPropertyDescriptor(typedArray, 'byteLength').get;
  var warn = console.warn;
  var console_ = console;
  var postHostMessage = window.ipc.postMessage;
  var encodePayload = __RAW_process_ipc_message_fn__;

  // Header names the page's options may not set, lower case as Headers gives them.
  var bridgeHeaders = createObject(null);
  bridgeHeaders['content-type'] = true;
  bridgeHeaders['x-tavrolinde-callback'] = true;
  bridgeHeaders['x-tavrolinde-error'] = true;
  bridgeHeaders['x-tavrolinde-key'] = true;

  function record() {
    return createObject(null);
  }

  function canUseCustomScheme(cmd) {
    return requestsAllowed && !customSchemeFailed &&
      (osName !== 'android' || cmd === fetchChannelDataCommand);
  }

  function sendAsMessage(message) {
    var payload = message.payload;
    if (isView(payload)) {
      payload = new NativeUint8Array(apply(viewBuffer, payload, []), apply(viewOffset, payload, []),
        apply(viewLength, payload, []));
    }
    var options = message.options;
    var call = record();
    call.cmd = message.cmd;
    call.callback = message.callback;
    call.error = message.error;
    call.payload = payload;
    call.options = record();
    call.options.headers = (options && options.headers) || record();
    call.options.customProtocolIpcBlocked = customSchemeFailed;
    // The page's serialisers run on the record without the key; the key is joined to the
    // finished text, first, so the shell reads it before anything else of the message.
    var text = encodePayload(call).data;
    if (typeof text !== 'string' || text[0] !== '{' || text[text.length - 1] !== '}') {
      throw new NativeTypeError('the call cannot be serialised');
    }
    apply(postHostMessage, undefined,
      ['{"invokeKey":' + stringify(invokeKey) + ',' + apply(stringSlice, text, [1])]);
  }

  function readBody(response) {
    var type = apply(headersGet, apply(responseHeaders, response, []), ['Content-Type']) || '';
    var comma = apply(stringIndexOf, type, [',']);
    if (comma !== -1) type = apply(stringSlice, type, [0, comma]);
    if (type === 'application/json') return apply(responseJson, response, []);
    if (type === 'text/plain') return apply(responseText, response, []);
    return apply(responseArrayBuffer, response, []);
  }

  function sendAsRequest(message) {
    // Everything taken from the page is read and turned into text first; only then is the key
    // joined, to objects no page code holds.
    var options = message.options;
    var url = NativeString(bridge.convertFileSrc(message.cmd, 'ipc'));
    var callbackId = message.callback;
    var errorId = message.error;
    var callbackHeader = NativeString(callbackId);
    var errorHeader = NativeString(errorId);
    var encoded = encodePayload(message.payload);
    // Headers the browser refuses reject this call only; the transport is not at fault.
    var headers = record();
    apply(headersForEach, new NativeHeaders((options && options.headers) || record()), [
      function (value, name) {
        if (bridgeHeaders[name] !== true) headers[name] = value;
      },
    ]);
    headers['Content-Type'] = encoded.contentType;
    headers['X-Tavrolinde-Callback'] = callbackHeader;
    headers['X-Tavrolinde-Error'] = errorHeader;
    headers['X-Tavrolinde-Key'] = invokeKey;
    var init = record();
    init.method = 'POST';
    init.body = encoded.data;
    init.headers = headers;
    // Any failure before the answer is read sends the call again as a host message. The
    // callbacks are nested rather than chained, so no promise is ever resolved with another
    // thenable and no then() of the page's runs on the way.
    function resendAsMessage(failure) {
      apply(warn, console_, ['[tavrolinde] bridge request failed (' + failure +
        '); this document uses the message interface from now on']);
      customSchemeFailed = true;
      try {
        sendAsMessage(message);
      } catch (unsendable) {
        bridge.runCallback(errorId, unsendable);
      }
    }
    apply(then, apply(nativeFetch, window, [url, init]), [function (response) {
      var body;
      var id;
      try {
        var outcome = apply(headersGet, apply(responseHeaders, response, []), ['X-Tavrolinde-Outcome']);
        id = outcome === 'ok' ? callbackId : errorId;
        body = readBody(response);
      } catch (failure) {
        resendAsMessage(failure);
        return;
      }
      apply(then, body, [function (data) {
        bridge.runCallback(id, data);
      }, resendAsMessage]);
    }, resendAsMessage]);
  }

  Object.defineProperty(bridge, 'postMessage', {
    value: function (message) {
      if (canUseCustomScheme(message.cmd)) sendAsRequest(message);
      else sendAsMessage(message);
    },
  });
})();
