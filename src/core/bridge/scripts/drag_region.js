// Presses on elements marked with the drag-region attribute ask the shell to move the window
// (single press) or to toggle maximising it (double press).
var attribute = 'data-tavrolinde-drag-region';
var clickableTags = ['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY'];
var clickableRoles = ['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option'];

function isClickable(element) {
  if (clickableTags.indexOf(element.tagName) >= 0) return true;
  var editable = element.getAttribute('contenteditable');
  if (editable !== null && editable !== 'false') return true;
  var tabIndex = element.getAttribute('tabindex');
  if (tabIndex !== null && tabIndex !== '-1') return true;
  return clickableRoles.indexOf(element.getAttribute('role')) >= 0;
}

function isDragRegion(event) {
  var path = event.composedPath();
  for (var i = 0; i < path.length; i++) {
    var element = path[i];
    if (!(element instanceof HTMLElement)) continue;
    var value = element.getAttribute(attribute);
    if (value === null) {
      if (isClickable(element)) return false;
    } else if (value === 'false') {
      return false;
    } else if (value === 'deep') {
      return true;
    } else if (value === '' || value === 'true') {
      return i === 0;
    }
  }
  return false;
}

document.addEventListener('mousedown', function (event) {
  if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return;
  if (!isDragRegion(event)) return;
  event.preventDefault();
  event.stopImmediatePropagation();
  window.__tavrolindeBridge.invoke(
    event.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging');
});
