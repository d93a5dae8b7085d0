// The bridge object's postMessage: sends one call record to the shell, as a request on the
// bridge scheme while that works in this document, and as a host message after it once failed.
(function () {
  'use strict';
  // Kept in this function's scope only: neither the bridge object nor the text of any function
  // it exposes reveals it.
  var invokeKey = __TEMPLATE_invoke_key__;
  var osName = __TEMPLATE_os_name__;
  var fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__;
  var encodePayload = __RAW_process_ipc_message_fn__;
  var bridge = window.__tavrolindeBridge;
  var customSchemeFailed = false;
  // Taken before any page script runs: what the page may replace later (fetch, Headers, JSON,
  // prototype members) never gets to see a value that holds the key.
  var nativeFetch = window.fetch;
  var NativeHeaders = window.Headers;
  var apply = Reflect.apply;
  var stringify = JSON.stringify;
  var createObject = Object.create;
  var bridgeHeaders = ['Content-Type', 'X-Tavrolinde-Callback', 'X-Tavrolinde-Error',
    'X-Tavrolinde-Key'].map(function (name) { return name.toLowerCase(); });

  function canUseCustomScheme(cmd) {
    return !customSchemeFailed && (osName !== 'android' || cmd === fetchChannelDataCommand);
  }

  function sendAsMessage(message) {
    var payload = message.payload;
    if (ArrayBuffer.isView(payload)) {
      payload = new Uint8Array(payload.buffer, payload.byteOffset, payload.byteLength);
    }
    var options = message.options || {};
    var record = {
      cmd: message.cmd,
      callback: message.callback,
      error: message.error,
      payload: payload,
      options: { headers: options.headers || {}, customProtocolIpcBlocked: customSchemeFailed },
    };
    // The page's serialisers run on the record without the key; the key is joined to the
    // finished text, first, so the shell reads it before anything else of the message.
    var text = String(encodePayload(record).data);
    if (text.charAt(0) !== '{') throw new TypeError('the call cannot be serialised');
    window.ipc.postMessage('{"invokeKey":' + stringify(invokeKey) + ',' + text.slice(1));
  }

  function readAnswer(response, message) {
    var id = response.headers.get('X-Tavrolinde-Outcome') === 'ok' ? message.callback : message.error;
    var type = (response.headers.get('Content-Type') || '').split(',')[0];
    var body = type === 'application/json' ? response.json()
      : type === 'text/plain' ? response.text()
      : response.arrayBuffer();
    return body.then(function (data) {
      return { id: id, data: data };
    });
  }

  function sendAsRequest(message) {
    var options = message.options || {};
    var encoded = encodePayload(message.payload);
    // A record without a prototype: no setter of the page's sits between it and the key.
    // Headers the browser refuses reject this call only; the transport is not at fault.
    var headers = createObject(null);
    new NativeHeaders(options.headers || {}).forEach(function (value, name) {
      if (bridgeHeaders.indexOf(name) === -1) headers[name] = value;
    });
    headers['Content-Type'] = encoded.contentType;
    headers['X-Tavrolinde-Callback'] = String(message.callback);
    headers['X-Tavrolinde-Error'] = String(message.error);
    headers['X-Tavrolinde-Key'] = invokeKey;
    apply(nativeFetch, window, [bridge.convertFileSrc(message.cmd, 'ipc'), {
      method: 'POST',
      body: encoded.data,
      headers: headers,
    }])
      .then(function (response) {
        return readAnswer(response, message);
      })
      .then(
        function (answer) {
          bridge.runCallback(answer.id, answer.data);
        },
        function (failure) {
          console.warn('[tavrolinde] bridge request failed (' + failure +
            '); this document uses the message interface from now on');
          customSchemeFailed = true;
          try {
            sendAsMessage(message);
          } catch (error) {
            bridge.runCallback(message.error, error);
          }
        });
  }

  Object.defineProperty(bridge, 'postMessage', {
    value: function (message) {
      if (canUseCustomScheme(message.cmd)) sendAsRequest(message);
      else sendAsMessage(message);
    },
  });
})();
