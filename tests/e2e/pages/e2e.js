// Helpers for the scenario pages: results go back to the board server with POST /report.
'use strict';
window.e2e = {
  loadId: Math.random().toString(36).slice(2),
  report(key, value) {
    return fetch('/report', {
      method: 'POST',
      body: JSON.stringify({ key, value, href: location.href }),
      keepalive: true,
    }).catch(() => {});
  },
  // Centre of an element in window coordinates (the window sits at the screen's origin).
  centre(id) {
    const r = document.getElementById(id).getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
  },
  // Reports "alive" with this document's load id until the document goes away.
  heartbeat(ms = 250) {
    setInterval(() => e2e.report('alive', e2e.loadId), ms);
  },
  // Reports once the document has been painted at least once.
  afterPaint(callback) {
    requestAnimationFrame(() => requestAnimationFrame(callback));
  },
};
