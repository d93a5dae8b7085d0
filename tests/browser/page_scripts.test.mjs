// The plug-in scripts and the global API object in a real Chromium: drag regions pressed with
// the mouse, convertFileSrc, and the wrappers the access tables refuse.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { hostMessages, launchBrowser, openPage, outcome, startHost, waitFor } from './harness.mjs';

let host;
let browser;
let page;
before(async () => {
  host = await startHost();
  browser = await launchBrowser(host);
  page = await openPage(browser, host);
  await page.goto(`${host.origin}/page`);
});
after(async () => {
  await browser?.close();
  await host?.stop();
});

// The commands of the host messages the page sent since `from` (the WebView2 form's transport).
const commandsSince = (from) => hostMessages(page, from).map((message) => message.cmd);

describe('drag regions', () => {
  before(async () => {
    await page.evaluate(() => {
      document.body.innerHTML = `
        <style>div, button, span { display: block; margin: 4px; padding: 6px; }</style>
        <div id="deep" data-tavrolinde-drag-region="deep">
          <span id="deep-child">child</span>
          <button id="deep-button">button</button>
          <div id="deep-role" role="tab">role</div>
          <div id="deep-tabindex-off" tabindex="-1">tabindex -1</div>
          <div id="deep-editable-off" contenteditable="false">not editable</div>
          <div id="deep-editable" contenteditable="">editable</div>
          <div id="deep-unknown" data-tavrolinde-drag-region="maybe">unknown value</div>
          <div id="blocked" data-tavrolinde-drag-region="false"><span id="blocked-child">blocked</span></div>
        </div>
        <div id="flat" data-tavrolinde-drag-region=""><span id="flat-child">child</span></div>
        <div id="flat-true" data-tavrolinde-drag-region="true">true</div>
        <button id="marked-button" data-tavrolinde-drag-region="">marked button</button>
        <div id="plain">plain</div>`;
      window.pageSaw = [];
      window.addEventListener('mousedown', (event) => window.pageSaw.push(event.defaultPrevented));
      window.unhandled = [];
      window.addEventListener('unhandledrejection', (event) => window.unhandled.push(event.reason));
    });
  });

  // Presses the element's middle and reports the commands sent and whether the page's own
  // mousedown handling still saw the event. Waits for `expected` commands to be logged, then a
  // moment longer for any that should not be there.
  async function press(id, options = {}, expected = 0) {
    const from = page.log.messages.length;
    await page.evaluate(() => { window.pageSaw = []; });
    const box = await page.locator(`#${id}`).boundingBox();
    await page.mouse.click(box.x + 3, box.y + 3, options);
    await waitFor(() => commandsSince(from).length >= expected);
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
    return { commands: commandsSince(from), pageSaw: await page.evaluate(() => window.pageSaw) };
  }

  const start = 'plugin:window|start_dragging';
  it('asks to drag for presses on drag regions and leaves other presses alone', async () => {
    const cases = [
      ['deep-child', [start]],
      ['deep-button', []],
      ['deep-role', []],
      ['deep-tabindex-off', [start]],
      ['deep-editable-off', [start]],
      ['deep-editable', []],
      ['deep-unknown', [start]],
      ['blocked-child', []],
      ['flat', [start]],
      ['flat-child', []],
      ['flat-true', [start]],
      ['marked-button', [start]],
      ['plain', []],
    ];
    for (const [id, expected] of cases) {
      const { commands, pageSaw } = await press(id, {}, expected.length);
      assert.deepEqual(commands, expected, id);
      // A drag press is taken away from the page; any other press reaches it untouched.
      assert.deepEqual(pageSaw, expected.length ? [] : [false], id);
    }
  });

  it('toggles maximising on a double press and ignores the secondary button', async () => {
    assert.deepEqual((await press('deep-child', { clickCount: 2 }, 2)).commands,
      [start, 'plugin:window|internal_toggle_maximize']);
    assert.deepEqual(await press('deep-child', { button: 'right' }), { commands: [], pageSaw: [false] });
  });

  it('is refused by the access tables, which the page sees only as unhandled rejections', async () => {
    await page.evaluate(() => { window.unhandled = []; });
    await press('flat', { clickCount: 2 });
    const reasons = await waitFor(() => page.evaluate(() => window.unhandled.length === 2 && window.unhandled));
    assert.deepEqual(reasons.sort(), [
      'Command plugin:window|internal_toggle_maximize not allowed by ACL',
      'Command plugin:window|start_dragging not allowed by ACL',
    ]);
  });
});

describe('convertFileSrc', () => {
  it('addresses files on the shell schemes under localhost', async () => {
    const urls = await page.evaluate(() => [
      __tavrolindeBridge.convertFileSrc('C:\\a b.png'),
      __tavrolindeBridge.convertFileSrc('/x/y?#', 'ipc'),
      tavrolinde.core.convertFileSrc('\u00e9', 'asset'),
    ]);
    assert.deepEqual(urls, [
      'http://asset.localhost/C%3A%5Ca%20b.png',
      'http://ipc.localhost/%2Fx%2Fy%3F%23',
      'http://asset.localhost/%C3%A9',
    ]);
  });
});

describe('the global API object', () => {
  it('has every namespace, and its wrappers send fixed commands that the shell refuses', async () => {
    assert.deepEqual(await page.evaluate(() => Object.keys(tavrolinde)), [
      'app', 'core', 'dpi', 'event', 'image', 'menu', 'mocks', 'path', 'tray', 'webview', 'webviewWindow', 'window',
    ]);
    const cases = [
      ['() => tavrolinde.app.getVersion()', 'plugin:app|version'],
      ['() => tavrolinde.window.getCurrentWindow().isMaximized()', 'plugin:window|is_maximized'],
      ['() => tavrolinde.webview.getCurrentWebview().setZoom(2)', 'plugin:webview|set_webview_zoom'],
      ['() => tavrolinde.webviewWindow.create({})', 'plugin:webview|create_webview_window'],
      ['() => tavrolinde.event.emit("e", 1)', 'plugin:event|emit'],
      ['() => tavrolinde.event.listen("e", () => {})', 'plugin:event|listen'],
      ['() => tavrolinde.path.join("a", "b")', 'plugin:path|join'],
      ['() => tavrolinde.path.appDataDir()', 'plugin:path|resolve_directory'],
      ['() => tavrolinde.image.fromBytes([1])', 'plugin:image|from_bytes'],
      ['() => tavrolinde.menu.create("Menu", {})', 'plugin:menu|new'],
      ['() => tavrolinde.tray.create({})', 'plugin:tray|new'],
      ['() => new tavrolinde.core.Resource(3).close()', 'plugin:resources|close'],
      ['() => tavrolinde.core.checkPermissions("notification")', 'plugin:notification|check_permissions'],
    ];
    for (const [call, command] of cases) {
      const from = page.log.messages.length;
      const result = await outcome(page, call);
      const reason = command === 'plugin:notification|check_permissions'
        ? 'Command check_permissions not found' : `Command ${command} not allowed by ACL`;
      assert.deepEqual(result, { ok: false, reason }, call);
      assert.deepEqual(commandsSince(from), [command], call);
    }
    // Refused listeners and channels leave nothing behind in the callback registry.
    assert.equal(await page.evaluate(() => __tavrolindeBridge.callbacks.size), 0);
  });

  it('tries the second listener command name before giving up', async () => {
    const from = page.log.messages.length;
    const result = await outcome(page, () => tavrolinde.core.addPluginListener('window', 'moved', () => {}));
    assert.deepEqual(result, { ok: false, reason: 'Command plugin:window|registerListener not allowed by ACL' });
    assert.deepEqual(commandsSince(from), ['plugin:window|register_listener', 'plugin:window|registerListener']);
    assert.equal(await page.evaluate(() => __tavrolindeBridge.callbacks.size), 0);
  });

  it('delivers channel messages in number order and reads local facts without the shell', async () => {
    const seen = await page.evaluate(() => {
      const received = [];
      const channel = new tavrolinde.core.Channel((message) => received.push(message));
      for (const index of [1, 0, 3, 2]) __tavrolindeBridge.runCallback(channel.id, { index, message: `m${index}` });
      __tavrolindeBridge.runCallback(channel.id, { index: 4, end: true });
      let mocks;
      try {
        tavrolinde.mocks.mockIPC(() => {});
      } catch (error) {
        mocks = error.message;
      }
      return {
        received,
        closed: !__tavrolindeBridge.callbacks.has(channel.id),
        isShell: tavrolinde.core.isShell(),
        sep: tavrolinde.path.sep(),
        label: tavrolinde.window.getCurrentWindow().label,
        physical: tavrolinde.dpi.LogicalSize(100, 50).toPhysical(1.5),
        mocks,
      };
    });
    assert.deepEqual(seen, {
      received: ['m0', 'm1', 'm2', 'm3'],
      closed: true,
      isShell: true,
      sep: '\\',
      label: 'main',
      physical: { type: 'Physical', width: 150, height: 75 },
      mocks: 'mocks are not available inside the shell',
    });
  });
});
