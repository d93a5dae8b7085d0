// Path constants of the platform the shell runs on.
Object.defineProperty(window.__tavrolindeBridge.plugins, 'path', {
  value: { sep: __TEMPLATE_sep__, delimiter: __TEMPLATE_delimiter__ },
});
