// The side bar: accounts with their status, contacts with presence and
// unread counts, rooms with their members; the conversations sorted by their
// latest activity and narrowed by the filter box.
//
// From the keyboard each list is one stop of Tab: the arrow keys, Home and
// End move within it, Enter or Space opens the conversation. The list keeps
// its stop on the entry last moved to, across redraws.
import { el, clear } from './dom.js';

const tabStops = { contacts: null, rooms: null }; // list -> id of the entry Tab lands on

function byLatest(a, b) {
  return (b.latest - a.latest) || a.label.localeCompare(b.label);
}

function matches(item, filter) {
  return !filter || item.label.toLocaleLowerCase().includes(filter);
}

export function renderAccounts(model, onToggle) {
  const list = document.getElementById('accounts');
  clear(list);
  if (model.accounts.length === 0) list.append(el('li', 'empty', 'No accounts'));
  for (const account of model.accounts) {
    const item = el('li', 'account');
    item.dataset.account = account.name;
    item.append(el('span', 'name', account.name));
    const status = el('span', 'status', account.plan || account.status);
    status.classList.toggle('online', account.online);
    item.append(status);
    const toggle = el('button', 'toggle', account.status === 'offline' ? 'Go online' : 'Go offline');
    toggle.type = 'button';
    toggle.addEventListener('click', () => onToggle(account, account.status === 'offline'));
    item.append(toggle);
    item.title = account.displayName;
    list.append(item);
  }
}

function conversationItem(item, selected, onOpen) {
  const node = el('li', 'conversation');
  node.dataset.id = String(item.id);
  node.dataset.kind = item.kind;
  node.tabIndex = -1;
  node.setAttribute('role', 'option');
  node.setAttribute('aria-selected', String(item.id === selected));
  node.classList.toggle('selected', item.id === selected);
  const presence = el('span', 'presence');
  presence.classList.toggle('online', item.online);
  presence.title = item.online ? 'online' : 'offline';
  node.append(presence);
  node.append(el('span', 'name', item.label));
  if (item.kind === 'room') {
    const count = item.members.length;
    node.append(el('span', 'detail members', item.open ? `${count} ${count === 1 ? 'member' : 'members'}` : ''));
  } else {
    node.append(el('span', 'detail', item.online ? 'online' : 'offline'));
  }
  node.append(el('span', 'unread', item.unread > 0 ? String(item.unread) : ''));
  node.addEventListener('click', () => onOpen(item));
  node.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault(); // Space would scroll the side bar
      onOpen(item);
      return;
    }
    const next = neighbour(node, event.key);
    if (next === undefined) return;
    event.preventDefault();
    if (next) moveStop(next);
  });
  node.addEventListener('focus', () => moveStop(node));
  return node;
}

// The entry the key moves to from `node`: undefined for a key that does not
// move, null at either end.
function neighbour(node, key) {
  const entries = [...node.parentElement.querySelectorAll('li.conversation')];
  const at = entries.indexOf(node);
  const to = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: entries.length - 1 }[key];
  if (to === undefined) return undefined;
  return entries[to] || null;
}

function moveStop(node) {
  const list = node.parentElement;
  for (const entry of list.querySelectorAll('li.conversation')) entry.tabIndex = entry === node ? 0 : -1;
  tabStops[list.id] = node.dataset.id;
  if (document.activeElement !== node) node.focus();
}

// Back to the conversation's entry in the side bar (Escape in the text box);
// the filter box when the filter hides it.
export function focusConversation(id) {
  const node = document.querySelector(`li.conversation[data-id="${Number(id)}"]`);
  if (node) node.focus();
  else document.getElementById('filter').focus();
}

export function renderConversations(model, onOpen) {
  const filter = model.filter.trim().toLocaleLowerCase();
  for (const [id, items] of [['contacts', model.contacts], ['rooms', model.rooms]]) {
    const list = document.getElementById(id);
    const focused = document.activeElement && list.contains(document.activeElement)
      ? document.activeElement.dataset.id : null;
    clear(list);
    const shown = items.filter((item) => matches(item, filter)).sort(byLatest);
    if (shown.length === 0) list.append(el('li', 'empty', filter ? 'None match' : 'None yet'));
    // Tab lands where the person last was in the list, else on the open
    // conversation, else on the first entry.
    const stop = [tabStops[id], String(model.selected)].find(
      (wanted) => shown.some((item) => String(item.id) === wanted)) || (shown[0] && String(shown[0].id));
    for (const item of shown) {
      const node = conversationItem(item, model.selected, onOpen);
      if (node.dataset.id === stop) node.tabIndex = 0;
      list.append(node);
      if (focused === node.dataset.id) node.focus();
    }
  }
}

// The state as the server gives it, in the shape the lists draw.
export function takeState(model, state) {
  model.accounts = state.accounts;
  model.contacts = state.contacts.map((c) => ({ ...c, kind: 'contact', label: c.name }));
  model.rooms = state.rooms.map((r) => ({ ...r, kind: 'room', label: r.title }));
}

export function findConversation(model, id) {
  return model.contacts.find((c) => c.id === id) || model.rooms.find((r) => r.id === id) || null;
}
