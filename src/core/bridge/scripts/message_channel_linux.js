// Hands a string to the shell's host message channel (WebKitGTK script message handler). The
// handler and its postMessage are taken once, before any page script runs, and never looked up
// again: a page that replaces them later, or defines a handler of its own where the web view
// gave none, never sees what the shell is sent.
(function () {
  'use strict';
  var apply = Reflect.apply;
  var logError = console.error;
  var console_ = console;
  var NativeError = Error;
  var name = __TEMPLATE_message_handler__;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers[name];
  var post = handler && handler.postMessage;
  var unavailable = 'the host message channel (webkit.messageHandlers.' + name +
    ') is unavailable in this document';
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: function (message) {
        if (typeof post !== 'function') {
          apply(logError, console_, ['[tavrolinde] ' + unavailable + '; the message was not sent']);
          throw new NativeError(unavailable);
        }
        apply(post, handler, [message]);
      },
    }),
  });
})();
