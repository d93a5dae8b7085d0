// The page side of the bridge in a real Chromium, against the C++ bridge core: both transports,
// the rejection texts, the key, and what the page cannot change. Page code that hooks the
// built-ins the bridge could use: key_confinement.test.mjs.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  bridgeRequests, hostMessages, launchBrowser, openPage, outcome, settledWithin, startHost, waitFor,
} from './harness.mjs';

let host;
let browser;
let page; // a page on the test host's origin, which the test host treats as the front end
before(async () => {
  // The Linux form's sender at the http bridge address: its calls travel as requests, which
  // this suite watches. The WebView2 form sends host messages only: windows_form.test.mjs.
  host = await startHost({ scriptsFor: 'requests' });
  browser = await launchBrowser(host);
  page = await openPage(browser, host);
  await page.goto(`${host.origin}/page`);
});
after(async () => {
  await browser?.close();
  await host?.stop();
});

const invoke = (cmd, payload, options) =>
  outcome(page, '([c, p, o]) => __tavrolindeBridge.invoke(c, p, o)', [cmd, payload, options]);

// Every text the shell can answer a page's invoke with, on both transports.
const rejections = [
  ['plugin:window|start_dragging', {}, undefined, 'Command plugin:window|start_dragging not allowed by ACL'],
  ['plugin:notification', {}, undefined, 'Command plugin:notification not allowed by ACL'],
  ['plugin:notification|listChannels', {}, undefined, 'Command plugin:notification|listChannels not allowed by ACL'],
  ['plugin:notification|get_active', {}, undefined, 'Command get_active not found'],
  ['Plugin:notification|notify', {}, undefined, 'Command Plugin:notification|notify not found'],
  ['plugin:notification|notify', {}, undefined,
    'invalid args `options` for command `notify`: command notify missing required key options'],
  ['plugin:notification|notify', 5, undefined,
    'invalid args `options` for command `notify`: command notify missing required key options'],
  ['plugin:channel|fetch', {}, undefined, 'missing channel id header'],
  ['plugin:channel|fetch', {}, { headers: { [`x-tavrolinde-channel`]: '7' } }, 'data not found'],
];


describe('scripts are in place before page script', () => {
  it('shows the presence flag, invoke and the settled permission to the first page script', async () => {
    assert.deepEqual(await page.evaluate(() => window.firstScriptSaw),
      { shell: true, invoke: 'function', permission: 'denied' });
  });

  it('keeps every bridge member and global fixed', async () => {
    const seen = await page.evaluate(() => {
      const bridge = window.__tavrolindeBridge;
      const fixed = (target, name) => {
        const d = Object.getOwnPropertyDescriptor(target, name);
        const before = target[name];
        try { target[name] = () => 'replaced'; } catch { /* strict callers would see a TypeError */ }
        return d && !d.writable && !d.enumerable && !d.configurable && target[name] === before;
      };
      const members = ['postMessage', 'metadata', 'servingPattern', 'ipc', 'callbacks',
        'transformCallback', 'unregisterCallback', 'runCallback', 'convertFileSrc', 'invoke'];
      const globals = ['ipc', '__tavrolindeShell', '__tavrolindeBridge', '__tavrolindeEventInternals',
        '__internal_unstable_listeners_function_id__'];
      const plain = (target, name) => {
        const d = Object.getOwnPropertyDescriptor(target, name);
        return d.writable && d.configurable;
      };
      return {
        members: Object.fromEntries(members.map((m) => [m, fixed(bridge, m)])),
        globals: Object.fromEntries(globals.map((g) => [g, fixed(window, g)])),
        plain: [plain(bridge, 'plugins'), plain(window, 'tavrolinde'), plain(window, 'Notification')],
        ipcFrozen: Object.isFrozen(window.ipc) && Object.isFrozen(bridge.ipc),
        pattern: [bridge.servingPattern.pattern, Object.isFrozen(bridge.servingPattern)],
        metadata: bridge.metadata,
        path: bridge.plugins.path,
      };
    });
    for (const group of [seen.members, seen.globals]) {
      for (const [name, isFixed] of Object.entries(group)) assert.ok(isFixed, `${name} can be changed`);
    }
    assert.deepEqual(seen.plain, [true, true, true]);
    assert.ok(seen.ipcFrozen);
    assert.deepEqual(seen.pattern, ['brownfield', true]);
    assert.deepEqual(seen.metadata, { currentWindow: { label: 'main' }, currentWebview: { label: 'main' } });
    assert.deepEqual(seen.path, { sep: '/', delimiter: ':' }); // the Linux sender's platform
  });

  it('does not reveal the invoke key through the bridge object', async () => {
    const reachable = await page.evaluate(() => {
      const bridge = window.__tavrolindeBridge;
      const texts = [JSON.stringify(bridge.metadata), JSON.stringify(bridge.plugins)];
      for (const name of Object.getOwnPropertyNames(bridge)) {
        if (typeof bridge[name] === 'function') texts.push(bridge[name].toString());
      }
      texts.push(window.ipc.postMessage.toString());
      return texts.join('\n');
    });
    assert.ok(!reachable.includes(host.invokeKey));
  });
});

describe('invoke over the custom scheme', () => {
  it('sends JSON, no payload as {}, and bytes as they are', async () => {
    const from = page.log.requests.length;
    assert.deepEqual(await invoke('plugin:notification|is_permission_granted'), { ok: true, value: true });
    assert.deepEqual(
      await outcome(page, () => __tavrolindeBridge.invoke('plugin:notification|request_permission', { ignored: new Map([['a', 1]]) })),
      { ok: true, value: 'granted' });
    const bytes = await outcome(page, () => __tavrolindeBridge.invoke('plugin:notification|notify', new Uint8Array([7, 255])));
    assert.deepEqual(bytes, {
      ok: false,
      reason: 'invalid args `options` for command `notify`: command notify expected a value for key options but the IPC call used a bytes payload',
    });

    const [noPayload, json, raw] = bridgeRequests(page, from);
    assert.equal(noPayload.url(), 'http://ipc.localhost/plugin%3Anotification%7Cis_permission_granted');
    assert.equal(noPayload.postData(), '{}');
    const headers = noPayload.headers();
    assert.equal(headers['content-type'], 'application/json');
    assert.equal(headers[host.headers.invokeKey.toLowerCase()], host.invokeKey);
    assert.match(headers[host.headers.callback.toLowerCase()], /^\d+$/);
    assert.match(headers[host.headers.error.toLowerCase()], /^\d+$/);
    assert.equal(json.postData(), '{"ignored":{"a":1}}');
    assert.equal(raw.headers()['content-type'], 'application/octet-stream');
    assert.deepEqual([...raw.postDataBuffer()], [7, 255]);
  });

  it('lets option headers through but never over the bridge headers', async () => {
    const from = page.log.requests.length;
    await invoke('plugin:notification|is_permission_granted', undefined,
      { headers: { 'X-Extra': 'yes', 'content-type': 'text/html', [host.headers.invokeKey]: 'forged' } });
    const [request] = bridgeRequests(page, from);
    assert.equal(request.headers()['x-extra'], 'yes');
    assert.equal(request.headers()['content-type'], 'application/json');
    assert.equal(request.headers()[host.headers.invokeKey.toLowerCase()], host.invokeKey);
  });

  it('rejects with the shell\'s texts', async () => {
    for (const [cmd, payload, options, text] of rejections) {
      assert.deepEqual(await invoke(cmd, payload, options), { ok: false, reason: text }, cmd);
    }
    const wrongType = await invoke('plugin:notification|notify', { options: 5 });
    assert.equal(wrongType.ok, false);
    assert.match(wrongType.reason, /^invalid args `options` for command `notify`: ./);
    assert.equal(await page.evaluate(() => __tavrolindeBridge.callbacks.size), 0);
  });

  it('rejects with the 500 text when the web view is gone', async () => {
    await host.control('gone');
    try {
      assert.deepEqual(await invoke('plugin:notification|is_permission_granted'),
        { ok: false, reason: 'failed to acquire webview reference' });
    } finally {
      await host.control('alive');
    }
  });

  it('answers malformed bridge requests with status 500 texts and the CORS headers', async () => {
    const key = host.invokeKey;
    const h = host.headers;
    const cases = [
      [{ [h.callback]: '1', [h.error]: '2' }, `missing ${h.invokeKey} header`],
      [{ [h.invokeKey]: 'k\u00e9y', [h.callback]: '1', [h.error]: '2' }, 'Bridge invoke key header value must be a string'],
      [{ [h.invokeKey]: key, [h.error]: '2' }, `missing ${h.callback} header`],
      [{ [h.invokeKey]: key, [h.callback]: '-7', [h.error]: '2' }, 'Bridge callback header value must be a numeric string'],
      [{ [h.invokeKey]: key, [h.callback]: '4294967296', [h.error]: '2' }, 'Bridge callback header value must be a numeric string'],
      [{ [h.invokeKey]: key, [h.callback]: '1', [h.error]: '7a' }, 'Bridge error header value must be a numeric string'],
      [{ [h.invokeKey]: key, [h.callback]: '1', [h.error]: '2', 'Content-Type': 'application/json; charset=utf-8' },
        'content type application/json; charset=utf-8 is not implemented'],
    ];
    const answers = await page.evaluate(async ([list, outcomeHeader]) => {
      const out = [];
      for (const [headers] of list) {
        const response = await fetch('http://ipc.localhost/plugin%3Anotification%7Cis_permission_granted',
          { method: 'POST', headers: { 'Content-Type': 'application/json', ...headers }, body: '{}' });
        out.push([response.status, response.headers.get('content-type'), response.headers.get(outcomeHeader), await response.text()]);
      }
      const get = await fetch('http://ipc.localhost/x');
      out.push([get.status, get.headers.get('content-type'), null, await get.text()]);
      return out;
    }, [cases, h.outcome]);
    cases.push([null, 'only POST and OPTIONS are allowed']);
    answers.forEach(([status, type, kind, text], i) => {
      assert.deepEqual([status, type, kind, text], [i < cases.length - 1 ? 500 : 405, 'text/plain', null, cases[i][1]]);
    });
  });

  it('accepts "+7" as callback id 7', async () => {
    const answer = await page.evaluate(async ([h, key]) => {
      const response = await fetch('http://ipc.localhost/plugin%3Anotification%7Cis_permission_granted', {
        method: 'POST', body: '{}',
        headers: { 'Content-Type': 'application/json', [h.invokeKey]: key, [h.callback]: '+7', [h.error]: '8' },
      });
      return [response.status, response.headers.get(h.outcome), await response.text()];
    }, [host.headers, host.invokeKey]);
    assert.deepEqual(answer, [200, 'ok', 'true']);
  });

  it('answers 10,000 concurrent calls, leaving the callback registry empty', async () => {
    const result = await page.evaluate(async () => {
      const bridge = window.__tavrolindeBridge;
      const calls = [];
      for (let i = 0; i < 10000; i++) calls.push(bridge.invoke('plugin:notification|is_permission_granted'));
      const values = await Promise.all(calls);
      return { answers: values.filter((v) => v === true).length, left: bridge.callbacks.size };
    });
    assert.deepEqual(result, { answers: 10000, left: 0 });
  });

  it('warns, and only warns, about an answer for an unknown id', async () => {
    const from = page.log.console.length;
    await page.evaluate(() => __tavrolindeBridge.runCallback(123, 'late'));
    const [warning] = page.log.console.slice(from);
    assert.equal(warning.type, 'warning');
    assert.match(warning.text, /\b123\b.*reloaded/);
  });

  it('refuses a page of another origin', async () => {
    const remote = await openPage(browser, host);
    await remote.goto('http://remote.test/page');
    assert.deepEqual(await outcome(remote, () => __tavrolindeBridge.invoke('plugin:notification|is_permission_granted')),
      { ok: false, reason: 'Command plugin:notification|is_permission_granted not allowed by ACL' });
    await remote.close();
  });
});

describe('fallback to host messages', () => {
  let blocked; // a page whose policy forbids connections to the bridge host
  before(async () => {
    blocked = await openPage(browser, host);
    await blocked.goto(`${host.origin}/page?csp=self`);
  });
  const warnings = () => blocked.log.console.filter((m) => m.type === 'warning' && m.text.includes('message interface'));
  const blockedInvoke = (cmd, payload, options) =>
    outcome(blocked, '([c, p, o]) => __tavrolindeBridge.invoke(c, p, o)', [cmd, payload, options]);

  it('resends a call whose request failed as a message, and sends later calls as messages only', async () => {
    assert.deepEqual(await blockedInvoke('plugin:notification|is_permission_granted'), { ok: true, value: true });
    assert.equal(warnings().length, 1);
    const from = blocked.log.requests.length;
    const fromMessage = blocked.log.messages.length;
    assert.deepEqual(await blockedInvoke('plugin:notification|request_permission'), { ok: true, value: 'granted' });
    assert.equal(warnings().length, 1);
    const [message] = hostMessages(blocked, fromMessage);
    assert.equal(message.cmd, 'plugin:notification|request_permission');
    assert.deepEqual(message.payload, {});
    assert.deepEqual(message.options, { headers: {}, customProtocolIpcBlocked: true });
    assert.equal(message[host.invokeKeyField], host.invokeKey);
    assert.equal(bridgeRequests(blocked, from).length, 0);
  });

  it('delivers results and the shell\'s rejection texts through evaluated scripts', async () => {
    assert.deepEqual(await blockedInvoke('plugin:notification|notify', { options: { title: 'by message' } }),
      { ok: true, value: null });
    for (const [cmd, payload, options, text] of rejections) {
      assert.deepEqual(await blockedInvoke(cmd, payload, options), { ok: false, reason: text }, cmd);
    }
    const bytes = await outcome(blocked, () => __tavrolindeBridge.invoke('plugin:notification|notify', new Uint8Array([1, 2])));
    assert.match(bytes.reason, /^invalid args `options` for command `notify`: ./);
    assert.equal(await blocked.evaluate(() => __tavrolindeBridge.callbacks.size), 0);
  });

  it('shows an unparsable message\'s error on the console and runs nothing', async () => {
    const from = blocked.log.console.length;
    await blocked.evaluate(() => window.ipc.postMessage('{"cmd": "plugin:notification|notify", "callback": "1"'));
    const error = await waitFor(() => blocked.log.console.slice(from).find((m) => m.type === 'error'));
    assert.ok(error.text.length > 0);
  });

  it('rejects a call that cannot be resent as a message instead of leaving it pending', async () => {
    const fresh = await openPage(browser, host);
    await fresh.goto(`${host.origin}/page?csp=self`);
    // Bytes go out as a request; as a message the BigInt cannot be serialised.
    const call = settledWithin(fresh, "__tavrolindeBridge.invoke('plugin:notification|notify', [1n])", 15000);
    const settled = await call;
    assert.equal(settled.state, 'rejected');
    assert.equal(await fresh.evaluate(() => __tavrolindeBridge.callbacks.size), 0);
    await fresh.close();
  });

  it('tries the custom scheme again after a reload', async () => {
    await blocked.reload();
    assert.deepEqual(await blockedInvoke('plugin:notification|is_permission_granted'), { ok: true, value: true });
    assert.equal(warnings().length, 2);
  });
});

describe('a wrong invoke key', () => {
  it('leaves the promise pending on both transports, and the key is never printed', async () => {
    const forged = 'A'.repeat(host.invokeKey.length);
    const scripts = host.scripts.map((s) => s.replace(host.invokeKey, forged));
    let noted = false;
    for (const query of ['', '?csp=self']) {
      const wrong = await openPage(browser, host, { scripts });
      await wrong.goto(`${host.origin}/page${query}`);
      const lines = host.stderrLines.length;
      const call = settledWithin(wrong, "__tavrolindeBridge.invoke('plugin:notification|is_permission_granted')", 1500);
      // The host notes the first ignored request on standard error (the line is rate-limited, so
      // the second within its interval is only counted); after that nothing can answer it.
      if (!noted) await waitFor(() => host.stderrLines.length > lines);
      noted = true;
      assert.deepEqual(await call, { state: 'pending' }, query);
      await wrong.close();
    }
    assert.ok(!host.stderrLines.join('\n').includes(host.invokeKey));
    assert.ok(!host.stderrLines.join('\n').includes('AAAAAAAAAAAAAAAAAAAA'));
  });
});
