// Hands a string to the shell's host message channel: window.chrome.webview under WebView2,
// window.webkit.messageHandlers.<name> under WebKitGTK, named by its property path. The channel
// and its postMessage are taken once, before any page script runs, and never looked up again:
// a page that replaces them later, or defines a channel of its own where the web view gave
// none, never sees what the shell is sent.
(function () {
  'use strict';
  var apply = Reflect.apply;
  var logError = console.error;
  var console_ = console;
  var NativeError = Error;
  var path = __TEMPLATE_channel_path__;
  var channel = window;
  for (var i = 0; channel && i < path.length; i++) channel = channel[path[i]];
  var post = channel && channel.postMessage;
  var unavailable = 'the host message channel (' + path.join('.') +
    ') is unavailable in this document';
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: function (message) {
        if (typeof post !== 'function') {
          apply(logError, console_, ['[tavrolinde] ' + unavailable + '; the message was not sent']);
          throw new NativeError(unavailable);
        }
        apply(post, channel, [message]);
      },
    }),
  });
})();
