// Hands a string to the shell's host message channel (WebKitGTK script message handler). The
// handler is taken before any page script runs, so a page that replaces it later never sees
// what the shell is sent.
(function () {
  var apply = Reflect.apply;
  var name = __TEMPLATE_message_handler__;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers[name];
  var post = handler && handler.postMessage;
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: function (message) {
        if (post) apply(post, handler, [message]);
        else window.webkit.messageHandlers[name].postMessage(message);
      },
    }),
  });
})();
