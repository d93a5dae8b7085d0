// The bridge core: the parts below share this one function scope.
(function () {
  'use strict';
  var bridge = window.__tavrolindeBridge;
  function define(target, name, value) {
    Object.defineProperty(target, name, { value: value });
  }
  __RAW_freeze_prototype__
  __RAW_pattern_script__
  __RAW_ipc_script__
  __RAW_core_script__
  __RAW_event_initialization_script__
})();
