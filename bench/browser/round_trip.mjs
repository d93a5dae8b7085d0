// In-browser figure of the bridge: the median round trip of 1,000 sequential
// invoke("plugin:notification|is_permission_granted") calls over the custom scheme, against
// 1,000 plain fetch POSTs to an endpoint on the same machine, measured in the same page and
// interleaved so that both see the same machine load. Prints one JSON line.
//
//   node bench/browser/round_trip.mjs            (after building build/linux/bridge-test-host)

import { launchBrowser, openPage, startHost } from '../../tests/browser/harness.mjs';

const calls = Number(process.env.ROUND_TRIPS ?? 1000);
const host = await startHost();
const browser = await launchBrowser(host);
try {
  const page = await openPage(browser, host);
  await page.goto(`${host.origin}/page`);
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
  const usedMessages = page.log.messages.length > 0;
  console.log(JSON.stringify({
    calls,
    invokeMedianMs: Number(result.invokeMs.toFixed(3)),
    fetchMedianMs: Number(result.fetchMs.toFixed(3)),
    ratio: Number((result.invokeMs / result.fetchMs).toFixed(2)),
    customSchemeOnly: !usedMessages,
  }));
} finally {
  await browser.close();
  await host.stop();
}
