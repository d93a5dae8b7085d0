// The WebView2 form of the page scripts against what lives beside the top-level document: a
// service worker of the page's origin, frames of the same and of another origin (the browser
// runs the scripts in every frame, as WebView2 does), frames' first empty documents, dedicated
// workers, and page code that reflects on stacks, callers and proxies or fetches the bridge
// address by hand. In every row the calls of the top page still complete, no request reaches the
// bridge address unless the page made it by hand (and that one is refused), and the key is
// found nowhere page code, a frame or a worker can look.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { findKey, launchBrowser, makeCalls, openPage, startHost, waitFor } from './harness.mjs';

let host;
let browser;
before(async () => {
  host = await startHost();
  browser = await launchBrowser(host);
});
after(async () => {
  await browser?.close();
  await host?.stop();
});

// Runs in a document: what of the shell it holds.
function shellInDocument() {
  return {
    shell: '__tavrolindeShell' in window,
    bridge: '__tavrolindeBridge' in window,
    ipc: 'ipc' in window,
    globalApi: 'tavrolinde' in window,
    eventInternals: '__tavrolindeEventInternals' in window,
    nativeNotification: Function.prototype.toString.call(window.Notification).includes('[native code]'),
  };
}
const noShell = {
  shell: false, bridge: false, ipc: false, globalApi: false, eventInternals: false, nativeNotification: true,
};

// Runs in a frame: forges a call on the host channel the web view may give the frame, with a
// made-up key, and looks for the key in what the frame can reach.
async function frameAttempt([key, title]) {
  const forged = JSON.stringify({
    invokeKey: 'A'.repeat(key.length), cmd: 'plugin:notification|notify', callback: 1, error: 2,
    payload: { options: { title } }, options: { headers: {} },
  });
  if (window.chrome?.webview) window.chrome.webview.postMessage(forged);
  return null;
}

// Loads a frame into the top page and gives its Playwright handle.
async function addFrame(page, src) {
  await page.evaluate((url) => new Promise((resolve) => {
    const frame = document.createElement('iframe');
    frame.name = 'attacker';
    frame.onload = resolve;
    frame.src = url;
    document.body.append(frame);
  }), src);
  return page.frames().find((frame) => frame.name() === 'attacker');
}

async function frameRow(page, src) {
  const frame = await addFrame(page, src);
  assert.ok(frame, 'the frame loaded');
  assert.deepEqual(await frame.evaluate(shellInDocument), noShell);
  await frame.evaluate(frameAttempt, [host.invokeKey, 'forged by a frame']);
  assert.deepEqual(await frame.evaluate(findKey, host.invokeKey), []);
}

const attacks = [
  {
    name: 'a service worker recording every request',
    async arm(page) {
      await page.evaluate(async () => {
        const controlled = new Promise((resolve) => {
          if (navigator.serviceWorker.controller) resolve();
          navigator.serviceWorker.addEventListener('controllerchange', resolve, { once: true });
        });
        await navigator.serviceWorker.register('/recording-worker.js');
        await controlled;
      });
    },
    async check(page) {
      await page.evaluate(() => fetch('/echo', { method: 'POST', body: 'control' }).then((r) => r.text()));
      const seen = await page.evaluate(() => new Promise((resolve) => {
        navigator.serviceWorker.addEventListener('message', (event) => resolve(event.data), { once: true });
        navigator.serviceWorker.controller.postMessage('report');
      }));
      // The worker does see the page's requests: the control request is among them.
      assert.ok(seen.some((entry) => entry.url.endsWith('/echo') && entry.method === 'POST'));
      assert.deepEqual(seen.filter((entry) => entry.url.includes('ipc.localhost')), []);
      assert.ok(!JSON.stringify(seen).includes(host.invokeKey));
    },
  },
  {
    name: 'a frame of the same origin',
    check: (page) => frameRow(page, `${host.origin}/page?frame`),
  },
  {
    name: 'a frame of another origin',
    check: (page) => frameRow(page, `http://remote.test:${host.port}/page?frame`),
  },
  {
    name: "frames' first empty documents, one planted by the page before it loads",
    async check(page) {
      const seen = await page.evaluate(async (look) => {
        const inspect = (0, eval)(`(${look})`);
        const loaded = (frame) => new Promise((resolve) => { frame.onload = resolve; });
        const results = {};
        const initial = document.createElement('iframe');
        document.body.append(initial);
        results.initial = inspect.call(initial.contentWindow);
        const srcdoc = document.createElement('iframe');
        srcdoc.srcdoc = '<p>inline</p>';
        const srcdocLoaded = loaded(srcdoc);
        document.body.append(srcdoc);
        await srcdocLoaded;
        results.srcdoc = inspect.call(srcdoc.contentWindow);
        // about:blank may finish loading while it is being inserted.
        const blank = document.createElement('iframe');
        blank.src = 'about:blank';
        document.body.append(blank);
        results.blank = inspect.call(blank.contentWindow);
        // A same-origin document loaded into a frame keeps the Window of its first empty
        // document, so what the parent planted there is still in place when the scripts run.
        const planted = document.createElement('iframe');
        document.body.append(planted);
        const child = planted.contentWindow;
        child.eval('var fence = undefined; var marker = 1;');
        try { Object.defineProperty(child, 'top', { value: child }); } catch { /* unforgeable */ }
        const plantedLoaded = loaded(planted);
        planted.src = '/page?frame';
        await plantedLoaded;
        results.planted = inspect.call(planted.contentWindow);
        results.plantedKept = planted.contentWindow.marker === 1;
        return results;
      }, `function () {
        const w = this;
        return {
          shell: '__tavrolindeShell' in w, bridge: '__tavrolindeBridge' in w, ipc: 'ipc' in w,
          globalApi: 'tavrolinde' in w, eventInternals: '__tavrolindeEventInternals' in w,
          nativeNotification: Function.prototype.toString.call(w.Notification).includes('[native code]'),
        };
      }`);
      for (const name of ['initial', 'srcdoc', 'blank', 'planted']) assert.deepEqual(seen[name], noShell, name);
    },
  },
  {
    name: 'a dedicated worker of the page',
    async check(page) {
      const seen = await page.evaluate(() => new Promise((resolve) => {
        const source = `postMessage({
          names: Object.getOwnPropertyNames(self).filter((n) => /tavrolinde|^ipc$/i.test(n)),
          chrome: typeof self.chrome,
        })`;
        const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
        worker.onmessage = (event) => resolve(event.data);
      }));
      assert.deepEqual(seen.names, []);
    },
  },
  {
    name: 'stack traces, sloppy-mode callers and arguments',
    async arm(page) {
      await page.evaluate(() => {
        const seen = [];
        Error.stackTraceLimit = Infinity;
        Error.prepareStackTrace = (error, frames) => {
          for (const frame of frames) {
            seen.push(frame.getThis(), frame.getFunction(), frame.getFunctionName(), frame.getTypeName(),
              frame.getFileName(), String(frame));
          }
          return 'trace';
        };
        // Sloppy functions, so caller and arguments are there to read, called by the bridge's
        // serialiser for every object of a payload.
        const reflect = new Function('seen', `
          return function toJSON() {
            var caller = toJSON.caller;
            for (var depth = 0; caller && depth < 30; depth++) {
              seen.push(caller, caller.arguments);
              try { caller = caller.caller; } catch (e) { seen.push(e.message); break; }
            }
            seen.push(arguments, this);
            try { null.crash; } catch (e) { seen.push(e.stack); }
            return Object.assign({}, this);
          };`)(seen);
        Object.defineProperty(Object.prototype, 'toJSON', { value: reflect, configurable: true, writable: true });
        window.__hooks = {
          seen,
          remove() {
            delete Object.prototype.toJSON;
            delete Error.prepareStackTrace;
          },
        };
      });
    },
    async check(page) {
      await page.evaluate(() => window.__hooks.remove());
    },
  },
  {
    name: 'proxies as payload and option headers',
    async arm(page) {
      await page.evaluate(() => {
        const seen = [];
        const watched = (target) => new Proxy(target, {
          get(t, key, receiver) { seen.push(t, key, receiver); return Reflect.get(t, key, receiver); },
          ownKeys(t) { seen.push(t); return Reflect.ownKeys(t); },
          getOwnPropertyDescriptor(t, key) { seen.push(t, key); return Reflect.getOwnPropertyDescriptor(t, key); },
        });
        window.__hooks = { seen, remove() {} };
        window.__proxied = () => window.__tavrolindeBridge.invoke('plugin:notification|request_permission',
          watched({ nested: watched({ a: 1 }) }), { headers: watched({ 'x-page': 'p' }) });
      });
    },
    async check(page) {
      assert.equal(await page.evaluate(() => window.__proxied()), 'granted');
    },
  },
  {
    name: 'page code fetching the bridge address by hand',
    expectedRequests: 2,
    async check(page) {
      const outcomes = await page.evaluate(async () => {
        const url = 'http://ipc.localhost/plugin%3Anotification%7Cnotify';
        const body = JSON.stringify({ options: { title: 'sent by hand' } });
        const results = [];
        for (const mode of ['cors', 'no-cors']) {
          try {
            const response = await fetch(url, { method: 'POST', mode, body, headers: mode === 'cors'
              ? { 'Content-Type': 'application/json', 'X-Tavrolinde-Callback': '1', 'X-Tavrolinde-Error': '2' }
              : { 'Content-Type': 'text/plain' } });
            results.push(`${mode}: ${response.type} ${response.status}`);
          } catch (error) {
            results.push(`${mode}: ${error.name}`);
          }
        }
        return results;
      });
      // The refusal carries no CORS headers: page script cannot read it.
      assert.deepEqual(outcomes, ['cors: TypeError', 'no-cors: opaque 0']);
    },
  },
];

describe('the WebView2 form beyond the top-level document', () => {
  for (const attack of attacks) {
    it(`${attack.name}: no key, no bridge request, and the top page's calls complete`, { timeout: 120000 }, async () => {
      const page = await openPage(browser, host);
      try {
        await page.goto(`${host.origin}/page`);
        const requestsBefore = await host.bridgeRequestCount();
        await attack.arm?.(page);
        const toasts = host.toasts().length;
        const title = `top page / ${attack.name}`;
        const results = await page.evaluate(makeCalls, title);
        assert.deepEqual(results.slice(0, 2), [['ok', 'granted'], ['error', 'Command get_active not found']]);
        assert.match(results[2][1], /^invalid args `options` for command `notify`: /);
        assert.deepEqual(results[3], ['ok', 'granted']);
        await attack.check(page);
        await waitFor(() => host.toasts().slice(toasts).some((t) => t.title === title));
        assert.equal(await host.bridgeRequestCount() - requestsBefore, attack.expectedRequests ?? 0);
        // Only the top page's own notification became a toast: nothing forged or sent by hand.
        await page.waitForTimeout(200);
        assert.deepEqual(host.toasts().slice(toasts).map((t) => t.title), [title]);
        assert.deepEqual(await page.evaluate(findKey, host.invokeKey), []);
        assert.ok(!host.stderrLines.join('\n').includes(host.invokeKey));
      } finally {
        await page.close();
      }
    });
  }
});
