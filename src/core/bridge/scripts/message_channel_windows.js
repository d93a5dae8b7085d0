// Hands a string to the shell's host message channel (WebView2).
Object.defineProperty(window, 'ipc', {
  value: Object.freeze({
    postMessage: function (message) {
      window.chrome.webview.postMessage(message);
    },
  }),
});
