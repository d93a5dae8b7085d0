// Test stand-in for the web view's host message channel (window.chrome.webview, or for the
// WebKitGTK form of the scripts window.webkit.messageHandlers.tavrolindeIpc), registered before
// the shell's scripts. Messages go through a binding of the test (see harness.mjs) to
// the bridge test host, which hands them to the bridge; the scripts the bridge evaluates in
// this tab come back through a long poll. A tab
// keeps its view id across reloads, as a web view keeps its identity across documents.
(function () {
  var view = sessionStorage.getItem('bridgeTestView');
  if (!view) {
    view = String(Math.floor(Math.random() * 1e15));
    sessionStorage.setItem('bridgeTestView', view);
  }
  // The test binding forwards over the browser's control channel rather than a page request,
  // so, like the real channel, it never competes with the page's own requests.
  var forward = window.__bridgeTestPostMessage;
  var channel = {
    postMessage: function (message) {
      forward(view, String(message));
    },
  };
  if (window.__bridgeTestChannel === 'webkit') {
    window.webkit = { messageHandlers: { tavrolindeIpc: channel } };
  } else {
    window.chrome = window.chrome || {};
    window.chrome.webview = channel;
  }
  function poll() {
    fetch('/evaluate?view=' + view)
      .then(function (response) {
        return response.json();
      })
      .then(
        function (scripts) {
          scripts.forEach(function (script) {
            try {
              (0, eval)(script);
            } catch (error) {
              console.error('evaluated script failed: ' + error);
            }
          });
          poll();
        },
        function () {
          setTimeout(poll, 100);
        });
  }
  poll();
})();
