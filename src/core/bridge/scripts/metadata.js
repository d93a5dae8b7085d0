// Labels of the window and web view this document lives in.
Object.defineProperty(window.__tavrolindeBridge, 'metadata', {
  value: Object.freeze({
    currentWindow: Object.freeze({ label: __TEMPLATE_window_label__ }),
    currentWebview: Object.freeze({ label: __TEMPLATE_webview_label__ }),
  }),
});
