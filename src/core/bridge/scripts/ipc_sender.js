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
      invokeKey: invokeKey,
    };
    window.ipc.postMessage(encodePayload(record).data);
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
    var headers = new Headers(options.headers || {});
    headers.set('Content-Type', encoded.contentType);
    headers.set('X-Tavrolinde-Callback', String(message.callback));
    headers.set('X-Tavrolinde-Error', String(message.error));
    headers.set('X-Tavrolinde-Key', invokeKey);
    fetch(bridge.convertFileSrc(message.cmd, 'ipc'), {
      method: 'POST',
      body: encoded.data,
      headers: headers,
    })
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
          sendAsMessage(message);
        });
  }

  Object.defineProperty(bridge, 'postMessage', {
    value: function (message) {
      if (canUseCustomScheme(message.cmd)) sendAsRequest(message);
      else sendAsMessage(message);
    },
  });
})();
