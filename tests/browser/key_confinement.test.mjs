// Hostile page code against the invoke key: the page replaces or hooks the built-ins the bridge
// could use (getters and setters on prototypes, Array, String, Function, Promise, Object, JSON,
// Headers, Request, Response, fetch, TextEncoder, Reflect, its serialisers, the host channel),
// each hook recording every value it is shown, and then makes calls on every transport. The key
// must never be among what the hooks saw or what page script can reach, and every call must
// still be answered. A page that defines the host channel itself after the scripts ran must not
// receive anything either.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  findKey, launchBrowser, makeCalls, openPage, settledWithin, startHost, waitFor,
} from './harness.mjs';

let windowsHost; // the WebView2 form of the scripts: every call a host message
let requestsHost; // the Linux form's sender at the http bridge address, which reaches this host
let linuxHost; // the WebKitGTK form: ipc://localhost/ fails in Chromium, so it falls back to messages
let browser;
before(async () => {
  windowsHost = await startHost();
  requestsHost = await startHost({ scriptsFor: 'requests' });
  linuxHost = await startHost({ scriptsFor: 'webkit' });
  // Requests to ipc.localhost reach the host whose sender makes them (the WebView2 form makes
  // none, the WebKitGTK form addresses its own scheme).
  browser = await launchBrowser(requestsHost);
});
after(async () => {
  await browser?.close();
  await windowsHost?.stop();
  await requestsHost?.stop();
  await linuxHost?.stop();
});

const transports = [
  { name: 'host message, Windows form', host: () => windowsHost, query: '', messages: true },
  { name: 'custom scheme, Linux sender', host: () => requestsHost, query: '', messages: false },
  // The page forbids connections to the bridge host: the first call fails and is resent as a
  // host message, later calls go as messages only.
  { name: 'host message after a failed request, Linux sender', host: () => requestsHost, query: '?csp=self', messages: true },
];

const families = ['prototype getters and setters', 'serialisers', 'Array', 'String', 'Function',
  'Promise', 'Object', 'JSON', 'Headers', 'Request', 'Response', 'fetch', 'TextEncoder', 'Reflect',
  'other built-ins the scripts use', 'host channel'];

// Runs in the page: installs the hooks of one family. Each hook records what it is shown (this,
// arguments, results) and otherwise behaves as the original. window.__hooks.remove() puts the
// originals back.
function installHooks([family, keyHeader]) {
  const { apply, construct, ownKeys, getOwnPropertyDescriptor, defineProperty, deleteProperty } = Reflect;
  const push = Array.prototype.push;
  const seen = [];
  const undo = [];
  let recording = false;
  const note = (...values) => {
    if (recording) return;
    recording = true;
    try {
      apply(push, seen, values);
    } finally {
      recording = false;
    }
  };
  const spy = (original) => new Proxy(original, {
    __proto__: null,
    apply(target, self, args) {
      note(self, args);
      const result = apply(target, self, args);
      note(result);
      return result;
    },
    construct(target, args, newTarget) {
      note(args);
      const result = construct(target, args, newTarget);
      note(result);
      return result;
    },
  });
  const replace = (target, key, descriptor) => {
    const before = getOwnPropertyDescriptor(target, key);
    if (before && !before.configurable && !before.writable) return;
    undo.push(() => (before ? defineProperty(target, key, before) : deleteProperty(target, key)));
    defineProperty(target, key, { __proto__: null, ...before, ...descriptor });
  };
  // Every function-valued member and accessor of `target` (or the named ones) becomes a spy.
  const hookMembers = (target, keys = ownKeys(target)) => {
    for (const key of keys) {
      const d = getOwnPropertyDescriptor(target, key);
      if (!d || key === 'constructor') continue;
      if (typeof d.value === 'function') replace(target, key, { value: spy(d.value) });
      else if (d.get || d.set) {
        replace(target, key, { get: d.get && spy(d.get), set: d.set && spy(d.set) });
      }
    }
  };
  // Accessors the page adds for names the prototype does not have: reading gives undefined, as
  // an absent member would; writing makes an own property, as it would without the setter.
  const trapNames = (target, names) => {
    for (const name of names) {
      if (getOwnPropertyDescriptor(target, name)) continue;
      replace(target, name, {
        configurable: true,
        get() {
          note(this);
          return undefined;
        },
        set(value) {
          note(this, value);
          defineProperty(this, name, { value, writable: true, enumerable: true, configurable: true });
        },
      });
    }
  };
  const hookClass = (name) => {
    hookMembers(window[name]);
    hookMembers(window[name].prototype);
    hookMembers(window, [name]);
  };
  const channelOwner = window.chrome?.webview ? window.chrome : window.webkit?.messageHandlers;
  const channelName = window.chrome?.webview ? 'webview' : 'tavrolindeIpc';

  const install = {
    'prototype getters and setters': () => {
      const names = [
        // what fetch reads from its init argument
        'body', 'cache', 'credentials', 'duplex', 'headers', 'integrity', 'keepalive', 'method',
        'mode', 'priority', 'redirect', 'referrer', 'referrerPolicy', 'signal', 'window',
        // header names, the fields of a call and of the message form
        keyHeader, keyHeader.toLowerCase(), 'Content-Type', 'content-type', 'cmd', 'callback',
        'error', 'payload', 'options', 'invokeKey', 'data', 'id', 'contentType', 'customProtocolIpcBlocked',
        // the channel, serialisation, conversion and iteration
        'chrome', 'webview', 'webkit', 'messageHandlers', 'tavrolindeIpc', 'postMessage', 'then',
        'toJSON', '0', '1', '2', '3', Symbol.iterator, Symbol.toPrimitive, Symbol.toStringTag,
      ];
      for (const prototype of [Object.prototype, Array.prototype, Function.prototype,
        String.prototype, Promise.prototype]) {
        trapNames(prototype, names);
        hookMembers(prototype, ownKeys(prototype).filter((key) => {
          const d = getOwnPropertyDescriptor(prototype, key);
          return d.get || d.set;
        }));
      }
    },
    serialisers: () => {
      replace(Object.prototype, 'toJSON', {
        configurable: true,
        get() {
          note(this);
          return undefined;
        },
      });
      replace(Object.prototype, '__tavrolindeToBridge', {
        configurable: true,
        writable: true,
        value: function () {
          note(this);
          return { ...this };
        },
      });
    },
    Array: () => hookClass('Array'),
    String: () => hookClass('String'),
    Function: () => hookClass('Function'),
    Promise: () => {
      hookClass('Promise');
      // A species constructor: every promise derived with then() is made by the page.
      replace(Promise.prototype, 'constructor', { value: spy(Promise) });
    },
    Object: () => hookClass('Object'),
    JSON: () => hookMembers(JSON),
    Headers: () => hookClass('Headers'),
    Request: () => hookClass('Request'),
    Response: () => hookClass('Response'),
    fetch: () => hookMembers(window, ['fetch']),
    TextEncoder: () => {
      hookClass('TextEncoder');
      hookClass('TextDecoder');
    },
    Reflect: () => hookMembers(Reflect),
    'other built-ins the scripts use': () => {
      for (const name of ['Map', 'Uint8Array', 'Uint32Array', 'ArrayBuffer', 'Error', 'TypeError']) hookClass(name);
      hookMembers(Object.getPrototypeOf(Uint8Array.prototype));
      hookMembers(Crypto.prototype);
      // The bridge reads window.crypto on its first call, through the getter it took at start.
      for (let owner = window; owner; owner = Object.getPrototypeOf(owner)) hookMembers(owner, ['crypto']);
      hookMembers(console);
      hookMembers(window, ['encodeURIComponent', 'decodeURIComponent', 'eval', 'setTimeout', 'setInterval']);
    },
    'host channel': () => {
      // The channel's own postMessage, then the channel object itself replaced by a page object
      // that forwards to it.
      const channel = channelOwner[channelName];
      hookMembers(channel, ['postMessage']);
      hookMembers(Object.getPrototypeOf(channel), ['postMessage']);
      replace(channelOwner, channelName, { value: { postMessage: spy((m) => channel.postMessage(m)) } });
    },
  };
  install[family]();
  window.__hooks = {
    seen,
    remove() {
      while (undo.length > 0) undo.pop()();
    },
  };
}

describe('page code that hooks what the bridge uses', () => {
  for (const transport of transports) {
    for (const family of families) {
      it(`${family} × ${transport.name}: never see the key, and every call is answered`, async () => {
        const host = transport.host();
        const page = await openPage(browser, host);
        try {
          await page.goto(`${host.origin}/page${transport.query}`);
          await page.evaluate(installHooks, [family, host.headers.invokeKey]);
          const toasts = host.toasts().length;
          const title = `${family} / ${transport.name}`;
          const results = await page.evaluate(makeCalls, title);
          await page.evaluate(() => window.__hooks.remove());
          assert.deepEqual(results.slice(0, 2), [
            ['ok', 'granted'],
            ['error', 'Command get_active not found'],
          ]);
          assert.match(results[2][1], /^invalid args `options` for command `notify`: /);
          assert.deepEqual(results[3], ['ok', 'granted']);
          await waitFor(() => host.toasts().slice(toasts).some((t) => t.title === title));
          assert.deepEqual(await page.evaluate(findKey, host.invokeKey), []);
          assert.deepEqual(page.log.pageErrors, []);
          // The calls went by the transport the row names.
          assert.equal(page.log.messages.length > 0, transport.messages);
        } finally {
          await page.close();
        }
      });
    }
  }
});

describe('a host channel the page defines after the scripts ran', () => {
  // Documents the web view gives no channel: the page puts its own where the channel would be.
  const cases = [
    { name: 'WebView2 form', host: () => windowsHost, query: '', answered: false },
    { name: 'Linux sender, custom scheme works', host: () => requestsHost, query: '', answered: true },
    { name: 'Linux sender, custom scheme blocked', host: () => requestsHost, query: '?csp=self', answered: false },
    { name: 'WebKitGTK form', host: () => linuxHost, query: '', answered: false },
  ];
  for (const c of cases) {
    it(`${c.name}: receives nothing; the call is ${c.answered ? 'answered' : 'refused with a console error'}`, async () => {
      const host = c.host();
      const page = await openPage(browser, host, { channel: 'none' });
      try {
        await page.goto(`${host.origin}/page${c.query}`);
        await page.evaluate(() => {
          window.__received = [];
          const channel = { postMessage: (message) => window.__received.push(String(message)) };
          window.chrome = window.chrome || {};
          window.chrome.webview = channel;
          window.webkit = { messageHandlers: { tavrolindeIpc: channel } };
        });
        const result = await settledWithin(page,
          "__tavrolindeBridge.invoke('plugin:notification|is_permission_granted')", 15000);
        if (c.answered) {
          assert.deepEqual(result, { state: 'resolved', value: true });
        } else {
          assert.equal(result.state, 'rejected');
          assert.match(result.reason, /host message channel .*unavailable/);
          assert.ok(page.log.console.some((m) => m.type === 'error' && /host message channel/.test(m.text)));
        }
        assert.deepEqual(await page.evaluate(() => window.__received), []);
        assert.deepEqual(await page.evaluate(findKey, host.invokeKey), []);
      } finally {
        await page.close();
      }
    });
  }
});
