// Callbacks, invoke and convertFileSrc.
var protocolScheme = __TEMPLATE_protocol_scheme__;
// "subdomain": <scheme>://<name>.localhost/...; "scheme": <name>://localhost/...
var schemeUrlForm = __TEMPLATE_scheme_url_form__;
var callbacks = new Map();
var sendQueue = [];
var waitingForIpc = false;
// Taken before any page script runs, so calls still work while the page replaces or hooks these.
var apply = Reflect.apply;
var NativePromise = Promise;
var NativeUint32Array = Uint32Array;
var mapGet = Map.prototype.get;
var mapSet = Map.prototype.set;
var mapHas = Map.prototype.has;
var mapDelete = Map.prototype.delete;
var randomValues = Crypto.prototype.getRandomValues;
var encodeComponent = encodeURIComponent;
// window.crypto is read when the first callback id is needed, through its getter taken now: in
// WebKit the first read gives the document a work queue (a thread) that lives until the
// document is collected, which a document that never calls the bridge can do without.
var cryptoGetter = (function () {
  for (var owner = window; owner; owner = Object.getPrototypeOf(owner)) {
    var property = Object.getOwnPropertyDescriptor(owner, 'crypto');
    if (property) return property.get;
  }
})();
var cryptoObject = null;

function newCallbackId() {
  var id;
  if (cryptoObject === null) cryptoObject = apply(cryptoGetter, window, []);
  do {
    id = apply(randomValues, cryptoObject, [new NativeUint32Array(1)])[0];
  } while (apply(mapHas, callbacks, [id]));
  return id;
}

define(bridge, 'callbacks', callbacks);

define(bridge, 'transformCallback', function (callback, once) {
  var id = newCallbackId();
  apply(mapSet, callbacks, [id, function (data) {
    if (once) apply(mapDelete, callbacks, [id]);
    if (callback) callback(data);
  }]);
  return id;
});

define(bridge, 'unregisterCallback', function (id) {
  apply(mapDelete, callbacks, [id]);
});

define(bridge, 'runCallback', function (id, data) {
  var callback = apply(mapGet, callbacks, [id]);
  if (callback) {
    callback(data);
  } else {
    console.warn('[tavrolinde] no callback is registered under id ' + id +
      '; this happens when the page was reloaded while an asynchronous command was running');
  }
});

define(bridge, 'convertFileSrc', function (filePath, protocol) {
  var name = protocol === undefined ? 'asset' : protocol;
  var path = encodeComponent(filePath);
  if (schemeUrlForm === 'scheme') return name + '://localhost/' + path;
  return protocolScheme + '://' + name + '.localhost/' + path;
});

function drainSendQueue() {
  var timer = setInterval(function () {
    if (!bridge.ipc) return;
    clearInterval(timer);
    waitingForIpc = false;
    sendQueue.splice(0).forEach(function (send) {
      send();
    });
  }, 50);
}

define(bridge, 'invoke', function (cmd, payload, options) {
  if (payload === undefined) payload = {};
  return new NativePromise(function (resolve, reject) {
    var callback = bridge.transformCallback(function (result) {
      bridge.unregisterCallback(error);
      resolve(result);
    }, true);
    var error = bridge.transformCallback(function (failure) {
      bridge.unregisterCallback(callback);
      reject(failure);
    }, true);
    function send() {
      try {
        bridge.ipc({ cmd: cmd, callback: callback, error: error, payload: payload, options: options });
      } catch (failure) {
        // The call could not be encoded or handed over: nothing will ever answer it.
        bridge.unregisterCallback(callback);
        bridge.unregisterCallback(error);
        reject(failure);
      }
    }
    if (bridge.ipc) {
      send();
    } else {
      sendQueue.push(send);
      if (!waitingForIpc) {
        waitingForIpc = true;
        drainSendQueue();
      }
    }
  });
});
