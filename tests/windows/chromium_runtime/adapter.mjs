// The Linux half of the Chromium-backed stand-in runtime (test-only): the WebView2Loader.dll
// built beside this file runs inside the Windows program under Wine and talks to this process
// over TCP on 127.0.0.1 with tab-separated lines; this process drives a headless Chromium
// through playwright-core and its DevTools sessions.
//
//   node adapter.mjs [--board-proxy http://127.0.0.1:<port>] [--log <file>]
//
// Prints {"port": <n>} once it listens. With --board-proxy, every http(s) request of the page
// that no filter claims is answered by that server as an HTTP proxy (the e2e board server), so
// the program's production start page https://tavrolinde.com/board is served locally and no
// request reaches the network. --log records what the page and the program did, one JSON line
// each (tests read it). Ends when its standard input closes.
//
// Line protocol (fields escaped: backslash, tab, newline, carriage return as \\ \t \n \r):
//   from the DLL: create <w> <h> | script <id> <source> | navigate <url> | execute <script>
//     | reload | bounds <w> <h> | filter <glob> | navdecision <id> <0|1>
//     | windowdecision <id> <0|1> | response <id> <status> <reason> <headers> <base64 body>
//     | passthrough <id> | mouse <type> <x> <y> <button> <clicks> | key <type> <vk> <text>
//     | close
//   to the DLL:   created | scriptadded <id> | navstart <id> <url> | message <source> <s|j> <text>
//     | request <id> <url> <method> <headers> <base64 body> | newwindow <id> <url>
//     | closerequested | processfailed <kind> | source <url> (the top document's address, at
//     each change) | frame <w> <h> <bytes>, then that many BGRA
//     bytes (top row first)

import { appendFileSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import zlib from 'node:zlib';
import { chromium } from 'playwright-core';
import { findKey } from '../../browser/harness.mjs';

const args = process.argv.slice(2);
const option = (name) => {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : undefined;
};
const boardProxy = option('--board-proxy') ? new URL(option('--board-proxy')) : null;
const logFile = option('--log');
const log = (event, fields = {}) => {
  if (logFile) appendFileSync(logFile, JSON.stringify({ event, ...fields }) + '\n');
};

const escapes = { '\\': '\\\\', '\t': '\\t', '\n': '\\n', '\r': '\\r' };
const escape = (text) => String(text).replace(/[\\\t\n\r]/g, (c) => escapes[c]);
const unescape = (text) => text.replace(/\\(.)/g, (_, c) => ({ t: '\t', n: '\n', r: '\r' })[c] ?? c);

// A glob of AddWebResourceRequestedFilter: * any run, ? one character, backslash escapes.
function globToRegExp(glob) {
  let out = '';
  for (let i = 0; i < glob.length; ++i) {
    const c = glob[i];
    if (c === '\\' && i + 1 < glob.length) out += glob[++i].replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
    else if (c === '*') out += '.*';
    else if (c === '?') out += '.';
    else out += c.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
  }
  return new RegExp(`^${out}$`);
}

// PNG (8-bit RGB or RGBA, not interlaced, as Chromium writes them) to BGRA.
function pngToBgra(png) {
  let at = 8;
  let width = 0;
  let height = 0;
  let channels = 4;
  const idat = [];
  while (at < png.length) {
    const length = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    const data = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      channels = data[9] === 6 ? 4 : 3;
    } else if (type === 'IDAT') {
      idat.push(data);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const out = Buffer.alloc(width * height * 4);
  let previous = Buffer.alloc(stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? line[x - channels] : 0;
      const b = previous[x];
      const c = x >= channels ? previous[x - channels] : 0;
      let add = 0;
      if (filter === 1) add = a;
      else if (filter === 2) add = b;
      else if (filter === 3) add = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        add = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      line[x] = (line[x] + add) & 0xff;
    }
    for (let x = 0; x < width; ++x) {
      const from = x * channels;
      const to = (y * width + x) * 4;
      out[to] = line[from + 2];
      out[to + 1] = line[from + 1];
      out[to + 2] = line[from];
      out[to + 3] = 255;
    }
    previous = line;
  }
  return { width, height, pixels: out };
}

// The host message channel as the page sees it: window.chrome.webview in every document, with
// postMessage handing its argument to the binding and 'message' listeners for the host's
// PostWebMessage calls. window.close() becomes the host's close request, as in a web view.
const channelScript = `(() => {
  const post = window.__tavrolindeHostChannel;
  delete window.__tavrolindeHostChannel;
  if (typeof post !== 'function') return;
  const stringify = JSON.stringify;
  const target = new EventTarget();
  const webview = {
    postMessage(message) {
      if (typeof message === 'string') post('s', message);
      else post('j', stringify(message));
    },
    addEventListener: target.addEventListener.bind(target),
    removeEventListener: target.removeEventListener.bind(target),
  };
  window.chrome = window.chrome || {};
  Object.defineProperty(window.chrome, 'webview', { value: webview, enumerable: true });
  window.close = () => post('close', '');
})();`;

let browser = null;
let invokeKey = null;
let serving = Promise.resolve();

async function launchBrowser() {
  if (browser && browser.isConnected()) return browser;
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    // No name resolves: whatever the page asks for is served through the interception above
    // or fails here, never reaching the network.
    args: ['--no-sandbox', '--disable-gpu', '--site-per-process', '--host-resolver-rules=MAP * ~NOTFOUND'],
  });
  log('browser launched', { pid: browser.process?.()?.pid ?? null });
  return browser;
}

// One web view: one connection from the DLL, one context and page.
async function serve(socket) {
  let buffer = '';
  const pending = new Map(); // id -> resolve, for the DLL's answers
  let nextId = 1;
  let context = null;
  let page = null;
  let cdp = null;
  let crashed = false;
  let mainFrameId = null;
  let viewport = null;
  let closed = false;
  const filters = [];
  const requested = []; // decisions on the page's own top-level navigations, in order
  const send = (...fields) => {
    if (!closed) socket.write(fields.map(escape).join('\t') + '\n');
  };
  // An answer the program never gives counts as none after 30 s (a navigation is then
  // cancelled, a new window not opened, a request passed on).
  const ask = (kind, ...fields) =>
    new Promise((resolve) => {
      const id = String(nextId++);
      pending.set(id, resolve);
      setTimeout(() => answer(id, null), 30000);
      send(kind, id, ...fields);
    });
  const answer = (id, value) => {
    const resolve = pending.get(id);
    pending.delete(id);
    if (resolve) resolve(value);
  };
  socket.on('close', async () => {
    closed = true;
    for (const resolve of pending.values()) resolve(null);
    pending.clear();
    log('connection closed');
    await context?.close().catch(() => {});
  });

  async function fromBoard(request) {
    const body = request.postDataBuffer();
    return await new Promise((resolve, reject) => {
      const headers = { ...request.headers() };
      const outgoing = http.request(
        {
          host: boardProxy.hostname,
          port: boardProxy.port,
          method: request.method(),
          path: request.url().split('#')[0],
          headers,
        },
        (response) => {
          const chunks = [];
          response.on('data', (chunk) => chunks.push(chunk));
          response.on('end', () =>
            resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks) }),
          );
        },
      );
      outgoing.on('error', reject);
      outgoing.setTimeout(15000, () => outgoing.destroy(new Error('board server timed out')));
      outgoing.end(body ?? undefined);
    });
  }

  async function route(route, request) {
    const url = request.url();
    let frame = null;
    try {
      frame = request.frame();
    } catch {
      // A service worker's request has no frame.
    }
    const isTopNavigation = request.isNavigationRequest() && frame && frame === page?.mainFrame();
    if (isTopNavigation) {
      // The page's own navigations were asked about when it requested them, with the URL as
      // the page wrote it; the program's (Navigate, Reload) are asked about here.
      const decided = requested.shift();
      const cancel = decided ? await decided : await ask('navstart', url);
      if (!decided) log('navigation starting', { url, cancelled: cancel !== '0' });
      if (cancel !== '0') return route.abort('aborted').catch(() => {});
    } else if (request.isNavigationRequest() && (!frame || frame.page() !== page)) {
      // The first navigation of a new window the page opened: the program decides, and when it
      // handled the request (the shell always does) the window loads nothing and goes away.
      const handled = await ask('newwindow', url);
      log('new window requested', { url, handled: handled === '1' });
      await route.abort('aborted').catch(() => {});
      for (const other of context.pages()) if (other !== page) await other.close().catch(() => {});
      return;
    }
    const withoutFragment = url.split('#')[0];
    if (filters.some((filter) => filter.test(withoutFragment))) {
      const headers = Object.entries(await request.allHeaders())
        .map(([name, value]) => `${name}: ${value}`)
        .join('\n');
      const body = (request.postDataBuffer() ?? Buffer.alloc(0)).toString('base64');
      const reply = await ask('request', url, request.method(), headers, body);
      log('resource requested', { url, method: request.method(), answered: Array.isArray(reply) });
      if (Array.isArray(reply)) {
        const [status, , replyHeaders, replyBody] = reply;
        const headerObject = {};
        for (const line of replyHeaders.split(/\r?\n/)) {
          const colon = line.indexOf(':');
          if (colon > 0) headerObject[line.slice(0, colon).trim()] = line.slice(colon + 1).trim();
        }
        return route
          .fulfill({ status: Number(status), headers: headerObject, body: Buffer.from(replyBody, 'base64') })
          .catch(() => {});
      }
    }
    if (boardProxy && /^https?:/.test(url)) {
      try {
        const reply = await fromBoard(request);
        // A redirect of the top document is a navigation of its own, asked about first.
        const location = reply.headers.location;
        if (isTopNavigation && reply.status >= 300 && reply.status < 400 && location) {
          const target = new URL(location, url).href;
          const cancel = await ask('navstart', target);
          log('navigation starting', { url: target, cancelled: cancel !== '0', redirect: true });
          if (cancel !== '0') return route.abort('aborted').catch(() => {});
        }
        return await route.fulfill(reply);
      } catch (error) {
        log('board request failed', { url, error: String(error) });
        return route.abort('failed').catch(() => {});
      }
    }
    return route.continue().catch(() => {});
  }

  // The page of the web view (again after its renderer crashed: the stand-in's page is then
  // replaced by a new one in the same context, which the program cannot tell apart).
  async function openPage() {
    page = await context.newPage();
    crashed = false;
    page.on('crash', () => {
      log('renderer crashed');
      crashed = true;
      send('processfailed', '1');
    });
    cdp = await context.newCDPSession(page);
    // Navigations to other schemes (mailto:) make no request: they are asked about when the
    // page requests them.
    await cdp.send('Page.enable');
    const { frameTree } = await cdp.send('Page.getFrameTree');
    mainFrameId = frameTree.frame.id;
    cdp.on('Page.frameRequestedNavigation', ({ frameId, url }) => {
      if (/^(about|data|blob|javascript):/.test(url) || frameId !== mainFrameId) return;
      const decided = ask('navstart', url).then((cancel) => {
        log('navigation starting', { url, cancelled: cancel !== '0' });
        return cancel;
      });
      // The request of an http(s) navigation follows; it waits for this decision.
      if (/^https?:/.test(url)) {
        requested.push(decided);
        // Bounded: a requested navigation that never made a request is forgotten in time.
        if (requested.length > 16) requested.shift();
      }
    });
    cdp.on('Page.frameNavigated', ({ frame }) => {
      if (!frame.parentId) send('source', frame.url + (frame.urlFragment ?? ''));
    });
    cdp.on('Page.navigatedWithinDocument', ({ frameId, url }) => {
      if (frameId === mainFrameId) send('source', url);
    });
    cdp.on('Page.screencastFrame', async ({ data, sessionId }) => {
      cdp.send('Page.screencastFrameAck', { sessionId }).catch(() => {});
      const { width: w, height: h, pixels } = pngToBgra(Buffer.from(data, 'base64'));
      log('frame', { width: w, height: h });
      if (!closed) socket.write(`frame\t${w}\t${h}\t${pixels.length}\n`), socket.write(pixels);
    });
    await cdp.send('Page.startScreencast', { format: 'png', everyNthFrame: 1 });
    if (viewport) await page.setViewportSize(viewport);
    current = { cdp, page };
    watchResponsiveness(page, cdp);
  }

  // DevTools has no event for a renderer that stopped answering; WebView2 reports one every few
  // seconds while it lasts. So the page is asked for a trivial evaluation once a second; one not
  // answered within 3 s is a report (kind 2), and each further 5 s without an answer another.
  function watchResponsiveness(watched, session) {
    let unanswered = null; // since when the probe in flight has gone unanswered
    let reported = 0;
    const timer = setInterval(() => {
      if (closed || watched !== page || watched.isClosed() || crashed) return clearInterval(timer);
      if (unanswered !== null) {
        const waited = Date.now() - unanswered;
        if (waited >= 3000 && Date.now() - reported >= 5000) {
          reported = Date.now();
          log('renderer unresponsive', { waited });
          send('processfailed', '2');
        }
        return;
      }
      unanswered = Date.now();
      // An answer of any kind, an error included (a document going away), is an answer.
      session
        .send('Runtime.evaluate', { expression: '0' })
        .catch(() => {})
        .then(() => {
          if (reported && watched === page) log('renderer answers again');
          unanswered = null;
          reported = 0;
        });
    }, 1000);
  }

  async function create(width, height) {
    const engine = await launchBrowser();
    context = await engine.newContext({ viewport: { width, height }, serviceWorkers: 'allow' });
    await context.exposeBinding('__tavrolindeHostChannel', (source, kind, text) => {
      // Messages of the top document only reach the web view's handler.
      if (source.frame !== page?.mainFrame()) {
        log('frame message dropped', { source: source.frame.url() });
        return;
      }
      if (kind === 'close') {
        log('close requested');
        send('closerequested');
        return;
      }
      log('message', { source: source.frame.url(), kind });
      send('message', source.frame.url(), kind, text);
    });
    await context.addInitScript(channelScript);
    await context.route('**/*', route);
    engine.once('disconnected', () => {
      if (closed) return;
      log('browser exited');
      send('processfailed', '0');
    });
    await openPage();
    current = { cdp, page };
    send('created');
  }

  const buttons = { 0: 'none', 1: 'left', 2: 'middle', 3: 'right' };
  async function handle(fields) {
    const [kind, ...rest] = fields;
    switch (kind) {
      case 'create':
        return create(Number(rest[0]) || 800, Number(rest[1]) || 600);
      case 'script': {
        // The invoke key as the scripts carry it (a template value of 20 Z85 characters), for
        // the test's key search; page script never sees the scripts' text.
        const key = rest[1].match(/JSON\.parse\('"([0-9a-zA-Z.\-:+=^!/*?&<>()[\]{}@%$#]{20})"'\)/);
        if (key) {
          invokeKey = key[1];
          log('invoke key', { key: invokeKey });
        }
        await context.addInitScript(rest[1]);
        return send('scriptadded', rest[0]);
      }
      case 'navigate':
        log('navigate', { url: rest[0] });
        page.goto(rest[0]).catch(() => {});
        return;
      case 'execute':
        return cdp.send('Runtime.evaluate', { expression: rest[0] }).catch(() => {});
      case 'reload':
        log('reload');
        if (crashed) {
          const url = page.url();
          await page.close().catch(() => {});
          await openPage();
          page.goto(url).catch(() => {});
          return;
        }
        cdp.send('Page.reload').catch((error) => log('reload failed', { error: String(error) }));
        return;
      case 'bounds':
        if (Number(rest[0]) > 0 && Number(rest[1]) > 0)
          await page.setViewportSize((viewport = { width: Number(rest[0]), height: Number(rest[1]) })).catch(() => {});
        return;
      case 'filter':
        filters.push(globToRegExp(rest[0]));
        return;
      case 'navdecision':
      case 'windowdecision':
      case 'passthrough':
        return answer(rest[0], kind === 'passthrough' ? null : rest[1]);
      case 'response':
        return answer(rest[0], rest.slice(1));
      case 'mouse':
        return cdp
          .send('Input.dispatchMouseEvent', {
            type: rest[0],
            x: Number(rest[1]),
            y: Number(rest[2]),
            button: buttons[rest[3]] ?? 'none',
            clickCount: Number(rest[4]),
          })
          .catch(() => {});
      case 'key':
        return cdp
          .send('Input.dispatchKeyEvent', {
            type: rest[0],
            windowsVirtualKeyCode: Number(rest[1]),
            text: rest[2] || undefined,
          })
          .catch(() => {});
      case 'close':
        log('controller closed');
        return context?.close().catch(() => {});
      default:
        log('unknown line', { kind });
    }
  }

  socket.setEncoding('utf8');
  socket.on('data', (chunk) => {
    buffer += chunk;
    let end;
    while ((end = buffer.indexOf('\n')) >= 0) {
      const fields = buffer.slice(0, end).split('\t').map(unescape);
      buffer = buffer.slice(end + 1);
      // In order: each line is handled once the previous one has been.
      serving = serving.then(() => handle(fields)).catch((error) => log('failed', { line: fields[0], error: String(error) }));
    }
  });
}

const server = net.createServer((socket) => {
  log('connected');
  serve(socket);
});
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ port: server.address().port }) + '\n');
});
// Chromium starts while the program does.
launchBrowser().catch((error) => log('launch failed', { error: String(error) }));
// The test's orders on standard input, one a line: crash-renderer (the current page's renderer
// crashes), crash-browser (the whole browser process does), navigate-top <url> (the top document
// goes there, as if the user followed a link), find-key (every frame of the page looks for the
// invoke key in what page script can reach of the shell; logged as "key search"),
// request-by-hand (the page posts to the bridge address with the key; "request by hand").
let current = null;
let orders = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => {
  orders += chunk;
  let end;
  while ((end = orders.indexOf('\n')) >= 0) {
    const order = orders.slice(0, end).trim();
    orders = orders.slice(end + 1);
    log('order', { order });
    if (order.startsWith('navigate-top ')) current?.page?.goto(order.slice(13)).catch(() => {});
    if (order === 'find-key' && current && invokeKey) {
      for (const frame of current.page.frames()) {
        frame
          .evaluate(findKey, invokeKey)
          .then((found) => log('key search', { url: frame.url(), found }))
          .catch((error) => log('key search', { url: frame.url(), error: String(error) }));
      }
    }
    if (order === 'request-by-hand' && current && invokeKey) {
      // A request to the bridge address made by page script, with the right key: the program
      // is asked through WebResourceRequested and must refuse it.
      current.page
        .evaluate(async (key) => {
          const response = await fetch('http://ipc.localhost/plugin%3Anotification%7Cis_permission_granted', {
            method: 'POST',
            body: '{}',
            headers: { 'Content-Type': 'application/json', 'X-Tavrolinde-Callback': '1',
                       'X-Tavrolinde-Error': '2', 'X-Tavrolinde-Key': key },
          });
          return { status: response.status, body: await response.text() };
        }, invokeKey)
        .then((answer) => log('request by hand', answer))
        .catch((error) => log('request by hand', { error: String(error) }));
    }
    if (order === 'crash-renderer') current?.cdp?.send('Page.crash').catch(() => {});
    if (order === 'crash-browser')
      browser?.newBrowserCDPSession().then((session) => session.send('Browser.crash')).catch(() => {});
  }
});
process.stdin.on('end', async () => {
  await browser?.close().catch(() => {});
  process.exit(0);
});
