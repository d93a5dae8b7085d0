// How the page is served; fixed for the life of the document.
function deepFreeze(value) {
  Object.getOwnPropertyNames(value).forEach(function (name) {
    var member = value[name];
    if (member !== null && typeof member === 'object') deepFreeze(member);
  });
  return Object.freeze(value);
}
define(bridge, 'servingPattern', deepFreeze(__TEMPLATE_pattern__));
