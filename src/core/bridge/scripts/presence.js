// Tells page script that it runs inside the shell, and creates the bridge object.
Object.defineProperty(window, '__tavrolindeShell', { value: true });
if (!('__tavrolindeBridge' in window)) {
  Object.defineProperty(window, '__tavrolindeBridge', { value: { plugins: {} } });
}
