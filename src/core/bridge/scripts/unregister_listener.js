(function (event, eventId) {
  var table = window.__internal_unstable_listeners_object_id__;
  var listeners = table && table[event];
  var listener = listeners && listeners[eventId];
  if (listener) window.__tavrolindeBridge.unregisterCallback(listener.handlerId);
})
