// The notification namespace of the global API object.
(function () {
  'use strict';
  var api = window.tavrolinde;
  if (!api) return;
  var bridge = window.__tavrolindeBridge;
  // The notification shim as installed before any page script ran; the page may replace
  // window.Notification later, but the permission state stays the shim's.
  var Shim = window.Notification;

  function send(name, args) {
    return bridge.invoke('plugin:notification|' + name, args);
  }
  function nothing() {}

  function sendNotification(options) {
    if (typeof options === 'string') new Shim(options);
    else new Shim(options.title, options);
  }

  function isPermissionGranted() {
    var state = Shim.permission;
    if (state !== 'default') return Promise.resolve(state === 'granted');
    return send('is_permission_granted');
  }

  // The shell's events arrive on a channel; if the shell refuses, the channel is dropped again.
  function listenTo(event, handler) {
    var channel = new api.core.Channel(handler);
    return send('register_listener', { event: event, handler: channel }).then(function () {
      return new api.core.PluginListener('notification', event, channel.id);
    }, function (failure) {
      channel.close();
      throw failure;
    });
  }

  // Enumerations that also map each number back to its name.
  function numbered(members) {
    var both = {};
    Object.keys(members).forEach(function (name) {
      both[name] = members[name];
      both[members[name]] = name;
    });
    return Object.freeze(both);
  }

  var Schedule = Object.freeze({
    at: function (date, repeating = false, allowWhileIdle = false) {
      return { at: { date: date, repeating: repeating, allowWhileIdle: allowWhileIdle } };
    },
    interval: function (interval, allowWhileIdle = false) {
      return { interval: { interval: interval, allowWhileIdle: allowWhileIdle } };
    },
    every: function (kind, count, allowWhileIdle = false) {
      return { every: { interval: kind, count: count, allowWhileIdle: allowWhileIdle } };
    },
  });

  Object.defineProperty(api, 'notification', {
    value: Object.freeze({
      sendNotification: sendNotification,
      requestPermission: function () {
        return Shim.requestPermission();
      },
      isPermissionGranted: isPermissionGranted,
      registerActionTypes: function (types) {
        return send('register_action_types', { types: types }).then(nothing);
      },
      pending: function () {
        return send('get_pending');
      },
      cancel: function (notifications) {
        return send('cancel', { notifications: notifications }).then(nothing);
      },
      cancelAll: function () {
        return send('cancel').then(nothing);
      },
      active: function () {
        return send('get_active');
      },
      removeActive: function (notifications) {
        return send('remove_active', { notifications: notifications }).then(nothing);
      },
      removeAllActive: function () {
        return send('remove_active').then(nothing);
      },
      createChannel: function (channel) {
        return send('create_channel', Object.assign({}, channel)).then(nothing);
      },
      removeChannel: function (id) {
        return send('delete_channel', { id: id }).then(nothing);
      },
      channels: function () {
        return send('listChannels');
      },
      onNotificationReceived: function (handler) {
        return listenTo('notification', handler);
      },
      onAction: function (handler) {
        return listenTo('actionPerformed', handler);
      },
      Schedule: Schedule,
      ScheduleEvery: Object.freeze({
        Year: 'year', Month: 'month', TwoWeeks: 'twoWeeks', Week: 'week',
        Day: 'day', Hour: 'hour', Minute: 'minute', Second: 'second',
      }),
      Importance: numbered({ None: 0, Min: 1, Low: 2, Default: 3, High: 4 }),
      Visibility: numbered({ Secret: -1, Private: 0, Public: 1 }),
    }),
  });
})();
