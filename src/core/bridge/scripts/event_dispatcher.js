// Delivers a shell event to the listeners named by id. Only the shell fills the listener table,
// in answer to the event plug-in's listen command.
define(window, '__internal_unstable_listeners_function_id__', function (event, ids) {
  var table = window.__internal_unstable_listeners_object_id__;
  var listeners = table && table[event.event];
  if (!listeners) return;
  ids.forEach(function (id) {
    var listener = listeners[id];
    if (listener) {
      event.id = id;
      bridge.runCallback(listener.handlerId, event);
    }
  });
});
