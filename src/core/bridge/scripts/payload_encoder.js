(function (value) {
  if (value instanceof ArrayBuffer || ArrayBuffer.isView(value) || Array.isArray(value)) {
    return { contentType: 'application/octet-stream', data: value };
  }
  var data = JSON.stringify(value, function (_key, member) {
    if (member instanceof Map) return Object.fromEntries(member.entries());
    if (member instanceof Uint8Array) return Array.from(member);
    if (member instanceof ArrayBuffer) return Array.from(new Uint8Array(member));
    if (member !== null && typeof member === 'object' && '__tavrolindeToBridge' in member) {
      return member.__tavrolindeToBridge();
    }
    return member;
  });
  return { contentType: 'application/json', data: data };
})
