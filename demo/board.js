// The demo board's own script: shows what the desktop shell adds to the page and lets the
// buttons exercise it. In a plain browser it still works, without the shell's features.
'use strict';

const $ = (id) => document.getElementById(id);

function show(id, text) {
  $(id).textContent = text;
}

function showPermission() {
  show('permission', typeof Notification === 'undefined' ? 'unavailable' : Notification.permission);
}

function showResult(label, promise) {
  return Promise.resolve(promise).then(
    (value) => show('result', `${label}: ${JSON.stringify(value === undefined ? null : value)}`),
    (error) => show('result', `${label} refused: ${error instanceof Error ? error.message : JSON.stringify(error)}`));
}

const api = window.tavrolinde && window.tavrolinde.notification;
show('shell', window.__tavrolindeShell ? 'Tavrolinde desktop' : 'a plain browser');
showPermission();
if (api) {
  // Like a service about to notify, the board asks for permission first when the shell is there,
  // then shows what the page reads afterwards.
  Promise.resolve(typeof Notification === 'undefined' ? null : Notification.requestPermission())
    .catch(() => null)
    .then(() => {
      showPermission();
      return showResult('isPermissionGranted', api.isPermissionGranted());
    });
}

$('notify-standard').addEventListener('click', () => {
  new Notification('Card moved to Done', { body: '“Export board as CSV” was finished by JK.' });
  show('result', 'new Notification: sent');
});

$('notify-api').addEventListener('click', () => {
  if (!api) {
    show('result', 'the notification API needs the desktop shell');
    return;
  }
  api.sendNotification({ title: 'Review requested', body: 'AM asked you to review “Landing page hero”.', sound: 'IM' });
  show('result', 'sendNotification: sent');
});

$('request-permission').addEventListener('click', () => {
  if (typeof Notification === 'undefined') return;
  showResult('requestPermission', Notification.requestPermission()).then(showPermission);
});

// Tells the demo server when the board's load event has fired (the run script and the figures
// script wait for it).
addEventListener('load', () => {
  fetch('/loaded', { method: 'POST', body: location.href }).catch(() => {});
});
