// The page's Notification and the notification namespace of the global API object, in a real
// Chromium against the C++ notification commands and a recording toast presenter.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { bridgeRequests, launchBrowser, openPage, outcome, startHost, waitFor } from './harness.mjs';

let host;
let browser;
let page;
before(async () => {
  // The Linux form's sender at the http bridge address: its calls travel as requests, which
  // this suite watches. The WebView2 form sends host messages only: windows_form.test.mjs.
  host = await startHost({ scriptsFor: 'requests' });
  browser = await launchBrowser(host);
  page = await openPage(browser, host);
  await page.goto(`${host.origin}/page`);
  // Record what nobody awaits: the constructor's failures surface only here.
  await page.evaluate(() => {
    window.unhandled = [];
    window.addEventListener('unhandledrejection', (event) => window.unhandled.push(event.reason));
  });
});
after(async () => {
  await browser?.close();
  await host?.stop();
});

// The toast document as Windows 10 and later get it, written out independently of the shell.
function expectedXml(title, body, audioLine) {
  const escape = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;').replace(/'/g, '&apos;');
  return [
    '<toast duration="short" >',
    `${' '.repeat(16)}<visual>`,
    `${' '.repeat(20)}<binding template="ToastGeneric">`,
    ' '.repeat(24),
    `${' '.repeat(24)}<text id="1">${escape(title)}</text><text id="2"></text><text id="3">${escape(body)}</text>`,
    ' '.repeat(24),
    `${' '.repeat(20)}</binding>`,
    `${' '.repeat(16)}</visual>`,
    `${' '.repeat(16)}${audioLine}`,
    ' '.repeat(16),
    `${' '.repeat(12)}</toast>`,
  ].join('\n');
}
const silent = '<audio silent="true" />';

// Runs page code that raises notifications, then waits for that many new toasts.
async function toastsFrom(fn, count, arg) {
  const before = host.toasts().length;
  await page.evaluate(fn, arg);
  const toasts = await waitFor(() => {
    const all = host.toasts();
    return all.length >= before + count && all.slice(before);
  });
  return toasts;
}

describe('Notification', () => {
  it('raises the toast the page asked for', async () => {
    const cases = [
      // [title, options, toast title, body, sound, audio line]
      ['T', undefined, 'T', '', null, silent],
      [undefined, { body: 'only a body' }, 'Tavrolinde', 'only a body', null, silent],
      ['<b>&', { body: '"quoted" \'single\'' }, '<b>&', '"quoted" \'single\'', null, silent],
      ['Mail', { sound: 'Mail' }, 'Mail', '', 'Mail', '<audio src="ms-winsoundevent:Notification.Mail" />'],
      ['Alarm', { sound: 'Alarm' }, 'Alarm', '', 'Alarm', '<audio src="ms-winsoundevent:Notification.Looping.Alarm" />'],
      ['alarm', { sound: 'alarm' }, 'alarm', '', 'alarm', silent],
      ['Default', { sound: 'Default' }, 'Default', '', 'Default', ''],
    ];
    for (const [title, options, toastTitle, body, sound, audio] of cases) {
      const [toast] = await toastsFrom(
        ([t, o]) => { new Notification(t, o); }, 1, [title, options]);
      assert.deepEqual(toast, {
        title: toastTitle, body, sound, identity: 'app.tavrolinde.desktop', xml: expectedXml(toastTitle, body, audio),
      }, `${title} ${JSON.stringify(options)}`);
    }
  });

  it('writes the title into the caller\'s options, freezes them and refuses them a second time', async () => {
    const from = page.log.requests.length;
    const seen = await page.evaluate(() => {
      const options = { body: 'b' };
      new Notification('first', options);
      const result = { title: options.title, frozen: Object.isFrozen(options) };
      for (const [name, reused] of [['reused', options], ['frozen by the page', Object.freeze({ body: 'x' })]]) {
        try {
          new Notification('second', reused);
          result[name] = 'no error';
        } catch (error) {
          result[name] = error.constructor.name;
        }
      }
      return result;
    });
    assert.deepEqual(seen, { title: 'first', frozen: true, reused: 'TypeError', 'frozen by the page': 'TypeError' });
    await waitFor(() => bridgeRequests(page, from).length >= 1);
    const sent = bridgeRequests(page, from);
    assert.equal(sent.length, 1);
    assert.equal(sent[0].postData(), '{"options":{"body":"b","title":"first"}}');
    await waitFor(() => host.toasts().some((toast) => toast.title === 'first'));
  });

  it('leaves a failed notify as an unhandled rejection and shows nothing', async () => {
    await page.evaluate(() => { new Notification('never', { silent: null }); });
    const [reason] = await waitFor(() => page.evaluate(() => window.unhandled.length && window.unhandled.splice(0)));
    assert.match(reason, /^invalid args `options` for command `notify`: /);
    // The command has answered already; a toast raised after it gives any toast of it time to
    // show up in the record.
    await toastsFrom(() => { new Notification('later'); }, 1);
    assert.ok(!host.toasts().some((toast) => toast.title === 'never'));
  });

  it('settles the permission per document and keeps it read-only', async () => {
    const other = await openPage(browser, host);
    await other.goto(`${host.origin}/page`);
    const run = () => other.evaluate(async () => {
      const states = [window.firstScriptSaw.permission, Notification.permission];
      let error;
      try {
        Notification.permission = 'granted';
      } catch (e) {
        error = `${e.constructor.name}: ${e.message}`;
      }
      const answer = await Notification.requestPermission(() => 'ignored callback');
      states.push(answer, Notification.permission, Object.keys(Notification).includes('permission'));
      return { states, error };
    });
    assert.deepEqual(await run(), { states: ['denied', 'denied', 'granted', 'granted', true], error: 'Error: Readonly property' });
    await other.reload();
    assert.equal(await other.evaluate(() => Notification.permission), 'denied');
    await other.close();
  });
});

describe('the notification namespace of the global API object', () => {
  const api = (name, arg) => outcome(page, `(a) => tavrolinde.notification.${name}(a)`, arg);

  it('answers the permission without asking once the state is settled', async () => {
    const other = await openPage(browser, host);
    await other.goto(`${host.origin}/page`);
    const result = await other.evaluate(async () => {
      const n = tavrolinde.notification;
      return [await n.isPermissionGranted(), await n.requestPermission(), await n.isPermissionGranted()];
    });
    assert.deepEqual(result, [false, 'granted', true]);
    const commands = bridgeRequests(other).map((r) => decodeURIComponent(new URL(r.url()).pathname));
    assert.deepEqual(commands, ['/plugin:notification|request_permission']);
    await other.close();
  });

  it('keeps to the shell\'s notifications when the page replaces window.Notification', async () => {
    const other = await openPage(browser, host);
    await other.goto(`${host.origin}/page`);
    const before = host.toasts().length;
    const result = await other.evaluate(async () => {
      window.Notification = undefined;
      const n = tavrolinde.notification;
      const states = [await n.isPermissionGranted(), await n.requestPermission(), await n.isPermissionGranted()];
      window.Notification = class { static permission = 'granted'; };
      n.sendNotification('after the page replaced it');
      return states;
    });
    assert.deepEqual(result, [false, 'granted', true]);
    await waitFor(() => host.toasts().slice(before).some((toast) => toast.title === 'after the page replaced it'));
    await other.close();
  });

  it('raises the same toast from sendNotification as from the constructor', async () => {
    // Two calls are two requests; the shell may answer and show them in either order.
    const toasts = await toastsFrom(() => {
      tavrolinde.notification.sendNotification('from text');
      tavrolinde.notification.sendNotification({ title: 'from object', body: 'B', sound: 'Call10' });
    }, 2);
    const byText = toasts.find((toast) => toast.title === 'from text');
    const byObject = toasts.find((toast) => toast.title === 'from object');
    assert.equal(byText.xml, expectedXml('from text', '', silent));
    assert.equal(byObject.xml, expectedXml('from object', 'B', '<audio src="ms-winsoundevent:Notification.Looping.Call10" />'));
  });

  it('rejects the commands the shell does not implement, each with its own text', async () => {
    const cases = [
      ['registerActionTypes', [], 'Command register_action_types not found'],
      ['pending', undefined, 'Command get_pending not found'],
      ['cancel', [1], 'Command cancel not found'],
      ['cancelAll', undefined, 'Command cancel not found'],
      ['active', undefined, 'Command get_active not found'],
      ['removeActive', [{ id: 1 }], 'Command remove_active not found'],
      ['removeAllActive', undefined, 'Command remove_active not found'],
      ['createChannel', { id: 'c', name: 'C' }, 'Command create_channel not found'],
      ['removeChannel', 'c', 'Command delete_channel not found'],
      ['channels', undefined, 'Command plugin:notification|listChannels not allowed by ACL'],
      ['onNotificationReceived', null, 'Command register_listener not found'],
      ['onAction', null, 'Command register_listener not found'],
    ];
    for (const [name, arg, text] of cases) {
      assert.deepEqual(await api(name, arg), { ok: false, reason: text }, name);
    }
  });

  it('sends each command once with its arguments, and drops refused listeners', async () => {
    const from = page.log.requests.length;
    await api('createChannel', { id: 'c', name: 'C' });
    await api('onAction', null);
    const [channel, listener] = bridgeRequests(page, from);
    assert.equal(channel.postData(), '{"id":"c","name":"C"}');
    assert.match(listener.postData(), /^\{"event":"actionPerformed","handler":"__CHANNEL__:\d+"\}$/);
    assert.equal(bridgeRequests(page, from).length, 2);
    assert.equal(await page.evaluate(() => __tavrolindeBridge.callbacks.size), 0);
  });

  it('builds schedules and carries the enumerations', async () => {
    const values = JSON.parse(await page.evaluate(() => {
      const n = tavrolinde.notification;
      const date = new Date(0);
      return JSON.stringify({
        at: n.Schedule.at(date),
        atRepeating: n.Schedule.at(date, true, true),
        interval: n.Schedule.interval({ hour: 1 }),
        every: n.Schedule.every(n.ScheduleEvery.TwoWeeks, 3),
        importance: [n.Importance.High, n.Importance[4], n.Importance.None],
        visibility: [n.Visibility.Secret, n.Visibility[-1], n.Visibility[1]],
        hidden: Object.keys(tavrolinde).includes('notification'),
      });
    }));
    assert.deepEqual(values, {
      at: { at: { date: '1970-01-01T00:00:00.000Z', repeating: false, allowWhileIdle: false } },
      atRepeating: { at: { date: '1970-01-01T00:00:00.000Z', repeating: true, allowWhileIdle: true } },
      interval: { interval: { interval: { hour: 1 }, allowWhileIdle: false } },
      every: { every: { interval: 'twoWeeks', count: 3, allowWhileIdle: false } },
      importance: [4, 'High', 0],
      visibility: [-1, 'Secret', 'Public'],
      hidden: false,
    });
  });
});
