// Hands a string to the shell's host message channel (WebView2). The channel is taken before
// any page script runs, so a page that replaces it later never sees what the shell is sent.
(function () {
  var apply = Reflect.apply;
  var channel = window.chrome && window.chrome.webview;
  var post = channel && channel.postMessage;
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: function (message) {
        if (post) apply(post, channel, [message]);
        else window.chrome.webview.postMessage(message);
      },
    }),
  });
})();
