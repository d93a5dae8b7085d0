// bridge.ipc: the one entry every call goes through on its way to the sender.
var isolationOrigin = __TEMPLATE_isolation_origin__;
define(bridge, 'ipc', Object.freeze(function (message) {
  var pattern = bridge.servingPattern.pattern;
  if (pattern === 'brownfield') {
    bridge.postMessage(message);
  } else if (pattern === 'error') {
    console.error('[tavrolinde] the serving pattern is in error; the call was not sent');
  } else {
    console.error('[tavrolinde] serving pattern ' + JSON.stringify(pattern) +
      ' is not handled (isolation origin ' + JSON.stringify(isolationOrigin) + '); the call was not sent');
  }
}));
