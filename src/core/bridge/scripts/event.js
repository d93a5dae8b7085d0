// Listener removal for the global API's event functions.
Object.defineProperty(window, '__tavrolindeEventInternals', {
  value: { unregisterListener: __RAW_unregister_listener_function__ },
});
