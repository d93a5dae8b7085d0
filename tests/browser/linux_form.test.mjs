// The WebKitGTK form of the page scripts, as far as Chromium can carry it: the message channel
// of a WebKit script message handler, slash paths, and shell schemes addressed as
// <name>://localhost/. The custom scheme itself (ipc://localhost/) exists only in WebKitGTK;
// here every call falls back to host messages, which is what that form must survive too. The
// end-to-end suite covers the scheme in the real program.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { hostMessages, launchBrowser, openPage, outcome, startHost } from './harness.mjs';

let host;
let browser;
let page;
before(async () => {
  host = await startHost({ scriptsFor: 'webkit' });
  browser = await launchBrowser(host);
  page = await openPage(browser, host);
  await page.goto(`${host.origin}/page`);
});
after(async () => {
  await browser?.close();
  await host?.stop();
});

describe('the Linux form of the page scripts', () => {
  it('writes paths and shell-scheme addresses the WebKitGTK way', async () => {
    const facts = await page.evaluate(() => ({
      sep: window.tavrolinde.path.sep(),
      delimiter: window.tavrolinde.path.delimiter(),
      asset: window.__tavrolindeBridge.convertFileSrc('/home/u/a b.png'),
      other: window.__tavrolindeBridge.convertFileSrc('/x', 'stream'),
      chrome: typeof (window.chrome && window.chrome.webview),
    }));
    assert.deepEqual(facts, {
      sep: '/',
      delimiter: ':',
      asset: 'asset://localhost/%2Fhome%2Fu%2Fa%20b.png',
      other: 'stream://localhost/%2Fx',
      chrome: 'undefined',
    });
  });

  it('completes calls over the WebKit message handler with the key in the message', async () => {
    const from = page.log.messages.length;
    const result = await outcome(page, () =>
      window.__tavrolindeBridge.invoke('plugin:notification|is_permission_granted'));
    assert.deepEqual(result, { ok: true, value: true });
    const sent = hostMessages(page, from).filter(
      (m) => m.cmd === 'plugin:notification|is_permission_granted');
    assert.ok(sent.length >= 1, 'the call went over the message handler');
    assert.equal(sent[0][host.invokeKeyField], host.invokeKey);
  });

  it('raises a notification through the same channel', async () => {
    const before = host.toasts().length;
    const result = await outcome(page, () =>
      window.tavrolinde.notification.sendNotification({ title: 'Linux form', body: 'b' }));
    assert.equal(result.ok, true);
    const deadline = Date.now() + 20000;
    while (host.toasts().length === before && Date.now() < deadline) {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    assert.equal(host.toasts().at(-1)?.title, 'Linux form');
  });
});
