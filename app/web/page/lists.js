// The side bar: accounts with their status, contacts with presence and
// unread counts, rooms with their members; the conversations sorted by their
// latest activity and narrowed by the filter box.
import { el, clear } from './dom.js';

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
  node.tabIndex = 0;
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
    if (event.key === 'Enter') onOpen(item);
  });
  return node;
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
    for (const item of shown) {
      const node = conversationItem(item, model.selected, onOpen);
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
