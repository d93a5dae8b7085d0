// Shared set-up of the browser tests: the bridge test host (the C++ bridge core behind HTTP on
// 127.0.0.1), Debian's Chromium driven by playwright-core, and pages that get the shell's
// rendered scripts before any script of their own.

import { spawn } from 'node:child_process';
import { readFileSync, mkdtempSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
const repo = join(here, '..', '..');

export const hostBinary =
  process.env.BRIDGE_TEST_HOST ?? join(repo, 'build', 'linux', 'bridge-test-host');
export const chromiumBinary = process.env.CHROMIUM ?? '/usr/bin/chromium';

// Stands in for WebView2's host message channel: posts to the test host and evaluates the
// scripts the host sends back, as the shell's ExecuteScript would.
const webviewStub = readFileSync(join(here, 'webview_stub.js'), 'utf8');

// Starts the test host; resolves with what it printed on start plus a handle to stop it.
// scriptsFor: 'webview2' (the Windows form of the page scripts: calls as host messages only),
// 'webkit' (the Linux form: requests to its own scheme, which Chromium cannot reach, so every
// call falls back to host messages) or 'requests' (the Linux form's sender at the http bridge
// address, so that its request transport runs in Chromium).

export async function startHost({ scriptsFor = 'webview2' } = {}) {
  const folder = mkdtempSync(join(tmpdir(), 'bridge-browser-'));
  const toastLog = join(folder, 'toasts.jsonl');
  const args = ['--exit-with-stdin', '--toast-log', toastLog, '--scripts-for', scriptsFor];
  const child = spawn(hostBinary, args, {
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const stderrLines = [];
  createInterface({ input: child.stderr }).on('line', (line) => stderrLines.push(line));
  const firstLine = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once('line', resolve);
    child.once('exit', (code) => reject(new Error(`bridge-test-host exited with ${code}: ${stderrLines.join('\n')}`)));
    child.once('error', reject);
  });
  const info = JSON.parse(firstLine);
  const scripts = await (await fetch(`${info.origin}/scripts`)).json();
  return {
    ...info,
    scriptsFor,
    scripts,
    stderrLines,
    async stop() {
      child.stdin.end();
      if (child.exitCode === null) await new Promise((resolve) => child.once('exit', resolve));
      rmSync(folder, { recursive: true, force: true });
    },
    // The prepared toasts recorded so far.
    toasts() {
      if (!existsSync(toastLog)) return [];
      // The last line may still be being written: only whole lines count.
      const lines = readFileSync(toastLog, 'utf8').split('\n');
      return lines.slice(0, -1).filter(Boolean).map((l) => JSON.parse(l));
    },
    // How many requests reached the bridge address so far, whatever became of them.
    async bridgeRequestCount() {
      return (await (await fetch(`${info.origin}/stats`)).json()).bridgeRequests;
    },
    async control(what) {
      await fetch(`${info.origin}/control/webview`, { method: 'POST', body: what });
    },
  };
}

// One headless Chromium for a test file, on a fresh profile (playwright-core gives every launch
// a new --user-data-dir of its own). Bridge requests to ipc.localhost, and pages of the made-up
// remote origin remote.test, go to the test host on loopback.
export function launchBrowser(host) {
  return chromium.launch({
    executablePath: chromiumBinary,
    headless: true,
    timeout: 120000, // a busy machine may take long to start it
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      // WebView2 runs the scripts added on document creation in every frame, cross-origin ones
      // included. With site isolation such frames would be targets of their own, out of reach of
      // the page's DevTools session; without it they get the scripts, as under WebView2.
      '--disable-site-isolation-trials',
      `--host-resolver-rules=MAP ipc.localhost 127.0.0.1:${host.port}, MAP remote.test 127.0.0.1:${host.port}`,
    ],
  });
}

// A page whose documents get the stub and then the scripts, each registered on its own and in
// list order, the way the shell registers them with the web view. Records console messages,
// page errors, the requests the page makes and the host messages it posts.
export async function openPage(browser, host, { scripts = host.scripts, channel } = {}) {
  const page = await browser.newPage();
  page.setDefaultTimeout(60000);
  const log = { console: [], requests: [], pageErrors: [], messages: [] };
  page.log = log;
  page.on('console', (message) => log.console.push({ type: message.type(), text: message.text() }));
  page.on('pageerror', (error) => log.pageErrors.push(error.message));
  page.on('request', (request) => log.requests.push(request));

  // Messages of one page reach the host in the order the page posted them, in batches: those
  // posted while one batch is on its way go with the next.
  let queued = [];
  let sending = false;
  const flush = async () => {
    sending = true;
    while (queued.length > 0) {
      const batch = queued;
      queued = [];
      await fetch(`${host.origin}/messages`, { method: 'POST', body: JSON.stringify(batch) })
        .then((response) => response.arrayBuffer(), () => {});
    }
    sending = false;
  };
  const session = await page.context().newCDPSession(page);
  // A DevTools binding, not a Playwright one: the page side is a native function that takes one
  // string, like the real channel, so no page-visible script serialises what it carries.
  // Its argument is "<view>\n<document URL>\n<message>".
  session.on('Runtime.bindingCalled', ({ name, payload }) => {
    if (name !== '__bridgeTestPostMessage') return;
    const first = payload.indexOf('\n');
    const second = payload.indexOf('\n', first + 1);
    const view = payload.slice(0, first);
    const document = payload.slice(first + 1, second);
    const message = payload.slice(second + 1);
    try {
      log.messages.push(JSON.parse(message));
    } catch {
      log.messages.push(message);
    }
    queued.push({ view, document, message });
    if (!sending) flush();
  });
  await session.send('Runtime.enable');
  await session.send('Runtime.addBinding', { name: '__bridgeTestPostMessage' });
  await session.send('Page.enable');
  // The stub stands in for the channel of the web view the scripts were rendered for, unless
  // the test asks for a document without one ('none').
  const hostChannel = host.scriptsFor === 'webview2' ? 'webview2' : 'webkit';
  const stubChannel = `window.__bridgeTestChannel = ${JSON.stringify(channel ?? hostChannel)};`;
  for (const source of [stubChannel, webviewStub, ...scripts]) {
    await session.send('Page.addScriptToEvaluateOnNewDocument', { source });
  }
  return page;
}

// Bridge requests the page sent since `from` (an index into log.requests), and host messages
// since `from` (an index into log.messages).
export function bridgeRequests(page, from = 0) {
  return page.log.requests
    .slice(from)
    .filter((r) => new URL(r.url()).hostname === 'ipc.localhost' && r.method() === 'POST');
}
export function hostMessages(page, from = 0) {
  return page.log.messages.slice(from);
}

// Settles within `ms` or reports "pending".
export function settledWithin(page, expression, ms) {
  return page.evaluate(
    ([source, wait]) => {
      const promise = (0, eval)(source);
      return Promise.race([
        promise.then((value) => ({ state: 'resolved', value }), (reason) => ({ state: 'rejected', reason: String(reason) })),
        new Promise((resolve) => setTimeout(() => resolve({ state: 'pending' }), wait)),
      ]);
    },
    [expression, ms],
  );
}

// Calls the page function (source text or a function to be sent as text) with `arg` and resolves
// the promise it gives into { ok, value } or { ok: false, reason },
// keeping rejection values as they are (the bridge rejects with strings).
export function outcome(page, expression, arg) {
  if (typeof expression === 'function') expression = expression.toString();
  return page.evaluate(
    ([source, argument]) =>
      Promise.resolve((0, eval)(source)(argument)).then(
        (value) => ({ ok: true, value }),
        (reason) => ({ ok: false, reason: reason instanceof Error ? `${reason.name}: ${reason.message}` : reason }),
      ),
    [expression, arg],
  );
}

export async function waitFor(check, { timeout = 20000, interval = 20 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error('condition not met in time');
    await new Promise((resolve) => setTimeout(resolve, interval));
  }
}

// Runs in the page, hooked: calls that get an answer, an error text and a notification.
export async function makeCalls(title) {
  const bridge = window.__tavrolindeBridge;
  const settle = (promise) => promise.then((value) => ['ok', value], (reason) => ['error', String(reason)]);
  const results = [];
  results.push(await settle(bridge.invoke('plugin:notification|request_permission', { note: new Map([['a', 1]]) })));
  results.push(await settle(bridge.invoke('plugin:notification|get_active', { list: [1, 2] })));
  results.push(await settle(bridge.invoke('plugin:notification|notify', new Uint8Array([1, 2]))));
  results.push(await settle(window.tavrolinde.notification.requestPermission()));
  new Notification(title, { body: 'while hooked' });
  return results;
}

// Runs in the page after the hooks are removed: looks for the key in everything the hooks were
// shown and in everything page script can reach from the globals the scripts define. Gives the
// paths where it was found.
export function findKey(key) {
  const roots = [
    ['hooks', window.__hooks?.seen ?? []],
    ['window.__tavrolindeBridge', window.__tavrolindeBridge],
    ['window.ipc', window.ipc],
    ['window.tavrolinde', window.tavrolinde],
    ['window.Notification', window.Notification],
    ['window.__tavrolindeEventInternals', window.__tavrolindeEventInternals],
    ['window.chrome', window.chrome],
    ['window.webkit', window.webkit],
  ];
  const found = [];
  const visited = new Set();
  const pending = roots.map(([path, value]) => [value, path, 0]);
  const latin1 = new TextDecoder('latin1');
  let budget = 500000;
  while (pending.length > 0 && budget-- > 0 && found.length < 5) {
    const [value, path, depth] = pending.pop();
    if (typeof value === 'string') {
      if (value.includes(key)) found.push(path);
      continue;
    }
    if (value === null || (typeof value !== 'object' && typeof value !== 'function')) continue;
    if (visited.has(value) || value === window || value instanceof Node || depth > 8) continue;
    visited.add(value);
    const add = (member, name) => pending.push([member, `${path}${name}`, depth + 1]);
    if (typeof value === 'function') add(Function.prototype.toString.call(value), ' (source)');
    if (value instanceof Headers) value.forEach((v, n) => add(v, `.get(${n})`));
    if (value instanceof Request || value instanceof Response) add(value.headers, '.headers');
    if (value instanceof Map) value.forEach((v, k) => { add(k, '.key'); add(v, '.value'); });
    if (value instanceof ArrayBuffer) add(latin1.decode(value), ' (bytes)');
    if (ArrayBuffer.isView(value)) {
      add(latin1.decode(new Uint8Array(value.buffer, value.byteOffset, value.byteLength)), ' (bytes)');
    }
    for (const name of Reflect.ownKeys(value)) {
      const d = Reflect.getOwnPropertyDescriptor(value, name);
      if (d && 'value' in d) add(d.value, `[${String(name)}]`);
    }
  }
  return found;
}
