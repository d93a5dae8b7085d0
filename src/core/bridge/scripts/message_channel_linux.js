// Hands a string to the shell's host message channel (WebKitGTK script message handler).
Object.defineProperty(window, 'ipc', {
  value: Object.freeze({
    postMessage: function (message) {
      window.webkit.messageHandlers[__TEMPLATE_message_handler__].postMessage(message);
    },
  }),
});
