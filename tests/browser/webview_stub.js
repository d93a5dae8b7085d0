// Test stand-in for the web view's host message channel (window.chrome.webview, or for the
// WebKitGTK form of the scripts window.webkit.messageHandlers.tavrolindeIpc), registered before
// the shell's scripts. Messages go through a DevTools binding of the test (see harness.mjs) to
// the bridge test host, which hands them to the bridge; the scripts the bridge evaluates in
// this tab come back through a long poll. A tab keeps its view id across reloads, as a web view
// keeps its identity across documents.
//
// The real channel and the real script evaluation are native code that page script cannot
// hook, so everything this stand-in calls after it ran was taken here, before any page script:
// a page that replaces fetch, JSON, String or prototype members sees nothing of what it carries.
(function () {
  var apply = Reflect.apply;
  var forward = window.__bridgeTestPostMessage; // a DevTools binding: native, takes one string
  var nativeFetch = window.fetch;
  var responseJson = Response.prototype.json;
  var then = Promise.prototype.then;
  var forEach = Array.prototype.forEach;
  var evaluate = window.eval;
  var setTimer = window.setTimeout;
  var logError = console.error;
  var documentUrl = String(location.href);
  var NativeString = String;
  delete window.__bridgeTestPostMessage;

  var view = sessionStorage.getItem('bridgeTestView');
  if (!view) {
    view = String(Math.floor(Math.random() * 1e15));
    sessionStorage.setItem('bridgeTestView', view);
  }
  var channel = {
    postMessage: function (message) {
      apply(forward, window, [view + '\n' + documentUrl + '\n' + NativeString(message)]);
    },
  };
  var which = window.__bridgeTestChannel;
  delete window.__bridgeTestChannel;
  if (which === 'webkit') {
    window.webkit = { messageHandlers: { tavrolindeIpc: channel } };
  } else if (which === 'webview2') {
    window.chrome = window.chrome || {};
    window.chrome.webview = channel;
  }
  // which === 'none': a document the web view gives no channel.

  function runScripts(scripts) {
    apply(forEach, scripts, [function (script) {
      try {
        evaluate(script);
      } catch (error) {
        apply(logError, console, ['evaluated script failed: ' + error]);
      }
    }]);
    poll();
  }
  function poll() {
    var answer = apply(nativeFetch, window, ['/evaluate?view=' + view]);
    apply(then, apply(then, answer, [function (response) { return apply(responseJson, response, []); }]),
      [runScripts, function () { apply(setTimer, window, [poll, 100]); }]);
  }
  poll();
})();
