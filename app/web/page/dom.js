// Small helpers to build the page. Text from outside (names, titles,
// messages) is only ever set as text, never parsed as HTML.

export function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

export function clear(node) {
  while (node.firstChild) node.removeChild(node.firstChild);
}

let noticeTimer = 0;
// A short message above the text box; a problem stays longer.
export function notice(text, problem = false) {
  const box = document.getElementById('notice');
  box.textContent = text;
  box.classList.toggle('problem', problem);
  box.hidden = false;
  clearTimeout(noticeTimer);
  noticeTimer = setTimeout(() => { box.hidden = true; }, problem ? 8000 : 4000);
}

export function dayOf(seconds) {
  return new Date(seconds * 1000).toLocaleDateString(undefined,
    { weekday: 'long', year: 'numeric', month: 'long', day: 'numeric' });
}

export function timeOf(seconds) {
  return new Date(seconds * 1000).toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' });
}
