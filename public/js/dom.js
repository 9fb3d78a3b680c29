// Writes to the document only what differs from what it shows: an untouched
// document needs no new style or layout.

export function setText(node, value) {
  if (node.textContent !== value) node.textContent = value;
}
export function setDisplay(node, value) {
  if (node.style.display !== value) node.style.display = value;
}
export function setClass(node, value) {
  if (node.className !== value) node.className = value;
}
export function setAttr(node, name, value) {
  if (node.getAttribute(name) !== value) node.setAttribute(name, value);
}
