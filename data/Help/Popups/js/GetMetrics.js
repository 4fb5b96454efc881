// For a real browser: records the laid-out size of the popup's table on its body.
function loadContent() {
  var table = document.getElementById('popupTable');
  var body = document.getElementById('idBody');
  body.setAttribute('contentWidth', table.offsetWidth);
  body.setAttribute('contentHeight', table.offsetHeight);
}
