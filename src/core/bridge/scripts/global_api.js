// The global API object: convenience functions over the bridge object. Each function sends one
// fixed command; which of them the shell accepts is decided by its access tables.
(function () {
  'use strict';
  var bridge = window.__tavrolindeBridge;

  function invoke(cmd, args, options) {
    return bridge.invoke(cmd, args, options);
  }

  // A function that sends "plugin:<plugin>|<name>" with its arguments named by `params`.
  function command(plugin, name, params) {
    var cmd = 'plugin:' + plugin + '|' + name;
    params = params || [];
    return function () {
      var args = {};
      for (var i = 0; i < params.length; i++) args[params[i]] = arguments[i];
      return invoke(cmd, args);
    };
  }

  // Messages from the shell, numbered from 0, delivered to onmessage in number order.
  class Channel {
    constructor(onmessage) {
      var self = this;
      var next = 0;
      var early = new Map();
      this.onmessage = onmessage || function () {};
      this.id = bridge.transformCallback(function (packet) {
        early.set(packet.index, packet);
        while (early.has(next)) {
          var current = early.get(next);
          early.delete(next);
          next++;
          if (current.end) {
            bridge.unregisterCallback(self.id);
            return;
          }
          self.onmessage(current.message);
        }
      });
    }
    close() {
      bridge.unregisterCallback(this.id);
    }
    __tavrolindeToBridge() {
      return '__CHANNEL__:' + this.id;
    }
  }

  // A handle to an object the shell keeps for the page.
  class Resource {
    constructor(rid) {
      this.rid = rid;
    }
    close() {
      return invoke('plugin:resources|close', { rid: this.rid });
    }
  }

  class PluginListener {
    constructor(plugin, event, channelId) {
      this.plugin = plugin;
      this.event = event;
      this.channelId = channelId;
    }
    unregister() {
      bridge.unregisterCallback(this.channelId);
      return invoke('plugin:' + this.plugin + '|remove_listener',
        { event: this.event, channelId: this.channelId });
    }
  }

  function addPluginListener(plugin, event, callback) {
    var handler = new Channel(callback);
    var args = { event: event, handler: handler };
    return invoke('plugin:' + plugin + '|register_listener', args)
      .catch(function () {
        return invoke('plugin:' + plugin + '|registerListener', args);
      })
      .then(function () {
        return new PluginListener(plugin, event, handler.id);
      }, function (failure) {
        handler.close();
        throw failure;
      });
  }

  var core = Object.freeze({
    invoke: invoke,
    transformCallback: function (callback, once) {
      return bridge.transformCallback(callback, once);
    },
    convertFileSrc: function (filePath, protocol) {
      return bridge.convertFileSrc(filePath, protocol);
    },
    isShell: function () {
      return window.__tavrolindeShell === true;
    },
    Channel: Channel,
    Resource: Resource,
    PluginListener: PluginListener,
    addPluginListener: addPluginListener,
    checkPermissions: function (plugin) {
      return invoke('plugin:' + plugin + '|check_permissions');
    },
    requestPermissions: function (plugin) {
      return invoke('plugin:' + plugin + '|request_permissions');
    },
  });

  // Sizes and positions in logical (scaled) or physical pixels.
  class Size {
    constructor(kind, width, height) {
      this.type = kind;
      this.width = width;
      this.height = height;
    }
    toPhysical(scale) {
      return new Size('Physical', Math.round(this.width * (this.type === 'Logical' ? scale : 1)),
        Math.round(this.height * (this.type === 'Logical' ? scale : 1)));
    }
    toLogical(scale) {
      return new Size('Logical', this.width / (this.type === 'Physical' ? scale : 1),
        this.height / (this.type === 'Physical' ? scale : 1));
    }
  }
  class Position {
    constructor(kind, x, y) {
      this.type = kind;
      this.x = x;
      this.y = y;
    }
    toPhysical(scale) {
      var factor = this.type === 'Logical' ? scale : 1;
      return new Position('Physical', Math.round(this.x * factor), Math.round(this.y * factor));
    }
    toLogical(scale) {
      var factor = this.type === 'Physical' ? scale : 1;
      return new Position('Logical', this.x / factor, this.y / factor);
    }
  }
  var dpi = Object.freeze({
    LogicalSize: function (width, height) { return new Size('Logical', width, height); },
    PhysicalSize: function (width, height) { return new Size('Physical', width, height); },
    LogicalPosition: function (x, y) { return new Position('Logical', x, y); },
    PhysicalPosition: function (x, y) { return new Position('Physical', x, y); },
  });

  var WindowEvents = Object.freeze({
    Resized: 'window:resized',
    Moved: 'window:moved',
    CloseRequested: 'window:close-requested',
    Destroyed: 'window:destroyed',
    Focused: 'window:focused',
    Blurred: 'window:blurred',
    ScaleFactorChanged: 'window:scale-factor-changed',
    ThemeChanged: 'window:theme-changed',
    DragEntered: 'window:drag-entered',
    DragOver: 'window:drag-over',
    DragDropped: 'window:drag-dropped',
    DragLeft: 'window:drag-left',
  });

  function listen(event, handler, options) {
    var target = (options && options.target) || { kind: 'Any' };
    var handlerId = bridge.transformCallback(handler);
    return invoke('plugin:event|listen', { event: event, target: target, handler: handlerId })
      .then(function (eventId) {
        return function unlisten() {
          window.__tavrolindeEventInternals.unregisterListener(event, eventId);
          return invoke('plugin:event|unlisten', { event: event, eventId: eventId });
        };
      }, function (failure) {
        bridge.unregisterCallback(handlerId);
        throw failure;
      });
  }

  var event = Object.freeze({
    WindowEvents: WindowEvents,
    listen: listen,
    once: function (name, handler, options) {
      var unlisten = null;
      return listen(name, function (received) {
        if (unlisten) unlisten();
        handler(received);
      }, options).then(function (stop) {
        unlisten = stop;
        return stop;
      });
    },
    emit: command('event', 'emit', ['event', 'payload']),
    emitTo: command('event', 'emit_to', ['target', 'event', 'payload']),
  });

  var app = Object.freeze({
    getName: command('app', 'name'),
    getVersion: command('app', 'version'),
    getIdentifier: command('app', 'identifier'),
    show: command('app', 'app_show'),
    hide: command('app', 'app_hide'),
    setTheme: command('app', 'set_app_theme', ['theme']),
    defaultWindowIcon: command('app', 'default_window_icon'),
  });

  var image = Object.freeze({
    fromRgba: command('image', 'new', ['rgba', 'width', 'height']),
    fromBytes: command('image', 'from_bytes', ['bytes']),
    fromPath: command('image', 'from_path', ['path']),
    rgba: command('image', 'rgba', ['rid']),
    size: command('image', 'size', ['rid']),
  });

  var menu = Object.freeze({
    create: command('menu', 'new', ['kind', 'options']),
    append: command('menu', 'append', ['rid', 'kind', 'items']),
    remove: command('menu', 'remove', ['rid', 'kind', 'item']),
    popup: command('menu', 'popup', ['rid', 'kind', 'window', 'at']),
    setAsAppMenu: command('menu', 'set_as_app_menu', ['rid']),
    setAsWindowMenu: command('menu', 'set_as_window_menu', ['rid', 'window']),
  });

  // Mocking replaces the bridge for pages that run in a plain browser; inside the shell the
  // bridge is real and cannot be replaced.
  function notInShell() {
    throw new Error('mocks are not available inside the shell');
  }
  var mocks = Object.freeze({ mockIPC: notInShell, mockWindows: notInShell, clearMocks: notInShell });

  var Directory = Object.freeze({
    AppConfig: 1, AppData: 2, AppLocalData: 3, AppCache: 4, AppLog: 5,
    Home: 6, Temp: 7, Download: 8, Document: 9, Picture: 10, Desktop: 11,
  });
  function directory(which) {
    return function () {
      return invoke('plugin:path|resolve_directory', { directory: which });
    };
  }
  var path = Object.freeze({
    Directory: Directory,
    sep: function () { return bridge.plugins.path.sep; },
    delimiter: function () { return bridge.plugins.path.delimiter; },
    appConfigDir: directory(Directory.AppConfig),
    appDataDir: directory(Directory.AppData),
    appLocalDataDir: directory(Directory.AppLocalData),
    appCacheDir: directory(Directory.AppCache),
    appLogDir: directory(Directory.AppLog),
    homeDir: directory(Directory.Home),
    tempDir: directory(Directory.Temp),
    downloadDir: directory(Directory.Download),
    documentDir: directory(Directory.Document),
    resolveDirectory: command('path', 'resolve_directory', ['directory', 'path']),
    resolve: function () { return invoke('plugin:path|resolve', { paths: Array.from(arguments) }); },
    join: function () { return invoke('plugin:path|join', { paths: Array.from(arguments) }); },
    normalize: command('path', 'normalize', ['path']),
    dirname: command('path', 'dirname', ['path']),
    extname: command('path', 'extname', ['path']),
    basename: command('path', 'basename', ['path', 'ext']),
    isAbsolute: command('path', 'is_absolute', ['path']),
  });

  var tray = Object.freeze({
    create: function (options, onAction) {
      var handler = new Channel(onAction);
      return invoke('plugin:tray|new', { options: options || {}, handler: handler })
        .catch(function (failure) {
          handler.close();
          throw failure;
        });
    },
    getById: command('tray', 'get_by_id', ['id']),
    removeById: command('tray', 'remove_by_id', ['id']),
    setIcon: command('tray', 'set_icon', ['rid', 'icon']),
    setMenu: command('tray', 'set_menu', ['rid', 'menu']),
    setTooltip: command('tray', 'set_tooltip', ['rid', 'tooltip']),
    setVisible: command('tray', 'set_visible', ['rid', 'visible']),
  });

  // Window and web view handles send their label with every command.
  function labelled(plugin, names) {
    var methods = {};
    Object.keys(names).forEach(function (method) {
      var cmd = 'plugin:' + plugin + '|' + names[method];
      methods[method] = function (value) {
        return invoke(cmd, value === undefined ? { label: this.label } : { label: this.label, value: value });
      };
    });
    return methods;
  }

  function WindowHandle(label) {
    this.label = label;
  }
  Object.assign(WindowHandle.prototype, labelled('window', {
    show: 'show', hide: 'hide', close: 'close', destroy: 'destroy', setFocus: 'set_focus',
    minimize: 'minimize', unminimize: 'unminimize', maximize: 'maximize', unmaximize: 'unmaximize',
    toggleMaximize: 'toggle_maximize', isMaximized: 'is_maximized', isMinimized: 'is_minimized',
    isVisible: 'is_visible', isFullscreen: 'is_fullscreen', setFullscreen: 'set_fullscreen',
    title: 'title', setTitle: 'set_title', innerSize: 'inner_size', setSize: 'set_size',
    outerPosition: 'outer_position', setPosition: 'set_position', scaleFactor: 'scale_factor',
    startDragging: 'start_dragging', setIcon: 'set_icon',
  }));

  function WebviewHandle(label) {
    this.label = label;
  }
  Object.assign(WebviewHandle.prototype, labelled('webview', {
    close: 'webview_close', setFocus: 'set_webview_focus', setZoom: 'set_webview_zoom',
    setSize: 'set_webview_size', setPosition: 'set_webview_position', print: 'print',
    reparent: 'reparent', clearBrowsingData: 'clear_all_browsing_data',
  }));

  var window_ = Object.freeze({
    Window: WindowHandle,
    getCurrentWindow: function () { return new WindowHandle(bridge.metadata.currentWindow.label); },
    getAllWindows: command('window', 'get_all_windows'),
  });

  var webview = Object.freeze({
    Webview: WebviewHandle,
    getCurrentWebview: function () { return new WebviewHandle(bridge.metadata.currentWebview.label); },
    getAllWebviews: command('webview', 'get_all_webviews'),
    create: command('webview', 'create_webview', ['windowLabel', 'options']),
  });

  var webviewWindow = Object.freeze({
    getCurrentWebviewWindow: function () {
      return new WindowHandle(bridge.metadata.currentWindow.label);
    },
    create: command('webview', 'create_webview_window', ['options']),
  });

  window.tavrolinde = {
    app: app,
    core: core,
    dpi: dpi,
    event: event,
    image: image,
    menu: menu,
    mocks: mocks,
    path: path,
    tray: tray,
    webview: webview,
    webviewWindow: webviewWindow,
    window: window_,
  };
})();
