// In-browser figure of the bridge: the median round trip of 1,000 sequential
// invoke("plugin:notification|is_permission_granted") calls against 1,000 plain same-origin fetch
// POSTs to an endpoint on the same machine, measured in the same page and interleaved so that
// both see the same machine load. One JSON line per form of the page scripts:
// - the Windows form: every call a host message, answered by an evaluated script (here the
//   test stand-in carries both: a DevTools binding to the test host, and a long poll back);
// - the Linux sender: every call a request to the bridge address (here over http, where the
//   Linux program has a scheme of its own).
//
//   node bench/browser/round_trip.mjs            (after building build/linux/bridge-test-host)

import { launchBrowser, openPage, startHost } from '../../tests/browser/harness.mjs';

const calls = Number(process.env.ROUND_TRIPS ?? 1000);
const forms = [
  { form: 'windows', scriptsFor: 'webview2', transport: 'host messages' },
  { form: 'linux', scriptsFor: 'requests', transport: 'requests' },
];

for (const { form, scriptsFor, transport } of forms) {
  const host = await startHost({ scriptsFor });
  const browser = await launchBrowser(host);
  try {
    const page = await openPage(browser, host);
    await page.goto(`${host.origin}/page`);
    const requestsBefore = await host.bridgeRequestCount();
    const messagesBefore = page.log.messages.length;
    const result = await page.evaluate(async (count) => {
      const bridge = window.__tavrolindeBridge;
      const invoke = () => bridge.invoke('plugin:notification|is_permission_granted');
      const plain = () => fetch('/echo', { method: 'POST', body: '{}' }).then((r) => r.text());
      const times = { invoke: [], fetch: [] };
      for (let i = 0; i < 50; i++) {
        await invoke();
        await plain();
      }
      for (let i = 0; i < count; i++) {
        let start = performance.now();
        await invoke();
        times.invoke.push(performance.now() - start);
        start = performance.now();
        await plain();
        times.fetch.push(performance.now() - start);
      }
      const median = (list) => {
        const sorted = [...list].sort((a, b) => a - b);
        return (sorted[(sorted.length - 1) >> 1] + sorted[sorted.length >> 1]) / 2;
      };
      return { invokeMs: median(times.invoke), fetchMs: median(times.fetch) };
    }, calls);
    const requests = (await host.bridgeRequestCount()) - requestsBefore;
    const messages = page.log.messages.length - messagesBefore;
    console.log(JSON.stringify({
      form,
      transport,
      calls,
      invokeMedianMs: Number(result.invokeMs.toFixed(3)),
      fetchMedianMs: Number(result.fetchMs.toFixed(3)),
      ratio: Number((result.invokeMs / result.fetchMs).toFixed(2)),
      // Every call went by the form's own transport and by nothing else.
      bridgeRequests: requests,
      hostMessages: messages,
    }));
  } finally {
    await browser.close();
    await host.stop();
  }
}
