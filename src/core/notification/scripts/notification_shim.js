// The page's Notification, raising desktop notifications through the shell.
'use strict';
var bridge = window.__tavrolindeBridge;
var permission = 'default';
// Taken before any page script runs, so the shim keeps working while the page hooks these.
var apply = Reflect.apply;
var freeze = Object.freeze;
var then = Promise.prototype.then;

function Notification(title, options) {
  var settings = options || {};
  // Throws a TypeError when the object is frozen or not extensible (strict mode).
  settings.title = title;
  freeze(settings);
  bridge.invoke('plugin:notification|notify', { options: settings });
}

Notification.requestPermission = function () {
  return apply(then, bridge.invoke('plugin:notification|request_permission'), [function (answer) {
    permission = answer === 'prompt' || answer === 'prompt-with-rationale' ? 'default' : answer;
    return answer;
  }]);
};

Object.defineProperty(Notification, 'permission', {
  enumerable: true,
  get: function () {
    return permission;
  },
  set: function () {
    throw new Error('Readonly property');
  },
});

window.Notification = Notification;

// Settles the state before page script runs, without asking the shell.
Promise.resolve(permission === 'granted').then(function (answer) {
  permission = answer ? 'granted' : 'denied';
});
