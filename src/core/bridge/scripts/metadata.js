// Labels of the window and web view this document lives in.
Object.defineProperty(window.__tavrolindeBridge, 'metadata', {
  value: {
    currentWindow: { label: __TEMPLATE_window_label__ },
    currentWebview: { label: __TEMPLATE_webview_label__ },
  },
});
