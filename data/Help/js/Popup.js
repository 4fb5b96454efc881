// For a real browser: the viewer shows popups itself.
function el(id) { return document.getElementById(id); }
function showPopup(event, page) {
  el('popupFrame').src = './Popups/' + page;
  el('popupDiv').style.left = event.clientX + 'px';
  el('popupDiv').style.top = event.clientY + 'px';
  el('popupDiv').style.display = 'block';
  return false;
}
function hidePopup() { el('popupDiv').style.display = 'none'; }
function movePopup() {
  var body = el('popupFrame').contentWindow.document.getElementById('idBody');
  if (!body) return;
  el('popupTitle').innerHTML = el('popupFrame').contentWindow.document.title;
  el('popupFrame').style.width = body.getAttribute('contentWidth') + 'px';
  el('popupFrame').style.height = body.getAttribute('contentHeight') + 'px';
}
