// Turns a call's payload into a request body: bytes and byte arrays as they are, anything else as
// JSON (Maps as objects, byte buffers as number arrays, the bridge serialisation member
// honoured). The built-ins it uses are taken when the sender is set up, before any page script.
(function () {
  var stringify = JSON.stringify;
  var isArray = Array.isArray;
  var isView = ArrayBuffer.isView;
  var arrayFrom = Array.from;
  var fromEntries = Object.fromEntries;
  var apply = Reflect.apply;
  var mapEntries = Map.prototype.entries;
  var NativeMap = Map;
  var NativeUint8Array = Uint8Array;
  var NativeArrayBuffer = ArrayBuffer;
  function replacer(_key, member) {
    if (member instanceof NativeMap) return fromEntries(apply(mapEntries, member, []));
    if (member instanceof NativeUint8Array) return arrayFrom(member);
    if (member instanceof NativeArrayBuffer) return arrayFrom(new NativeUint8Array(member));
    if (member !== null && typeof member === 'object' && '__tavrolindeToBridge' in member) {
      return member.__tavrolindeToBridge();
    }
    return member;
  }
  return function (value) {
    if (value instanceof NativeArrayBuffer || isView(value) || isArray(value)) {
      return { contentType: 'application/octet-stream', data: value };
    }
    return { contentType: 'application/json', data: stringify(value, replacer) };
  };
})()
