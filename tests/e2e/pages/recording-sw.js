// A service worker that records every request of the pages it controls (URL, method, headers)
// and posts the records to whoever sends it a message. It answers nothing itself.
'use strict';
const seen = [];
self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));
self.addEventListener('fetch', (event) => {
  const headers = [];
  event.request.headers.forEach((value, name) => headers.push([name, value]));
  seen.push({ url: event.request.url, method: event.request.method, headers });
});
self.addEventListener('message', (event) => event.source.postMessage(seen));
