// The browser face of veltrana: opens the session, reads the state, follows
// the messenger's events and draws the side bar and the conversation.
import { api, openSession, followEvents } from './api.js';
import { notice } from './dom.js';
import {
  renderAccounts, renderConversations, takeState, findConversation, focusConversation,
} from './lists.js';
import { ConversationView } from './conversation.js';
import { installTools } from './tools.js';
import { attachPhotoSending, onTransfer, resyncPhotos } from './photos.js';

const model = { accounts: [], contacts: [], rooms: [], selected: null, filter: '' };
// The unread counts come from the server: read afresh once it marked some read.
const conversation = new ConversationView(() => reloadSoon());
attachPhotoSending(conversation);
const plans = new Map(); // account -> { words } of the reconnect its reconnector plans
let unseen = 0; // messages that came while the tab was hidden

function draw() {
  for (const account of model.accounts) {
    const plan = plans.get(account.name);
    account.plan = plan ? plan.words : '';
  }
  renderAccounts(model, toggleAccount);
  renderConversations(model, openConversation);
  document.title = unseen > 0 && document.hidden ? `(${unseen}) Veltrana` : 'Veltrana';
}

async function loadState() {
  try {
    takeState(model, await api.state());
    draw();
    conversation.refresh(findConversation(model, model.selected));
  } catch (error) {
    notice(`state: ${error.message}`, true);
  }
}

// Many changes come at once (a login brings every friend): one read for them.
let stateTimer = 0;
function reloadSoon() {
  clearTimeout(stateTimer);
  stateTimer = setTimeout(loadState, 150);
}

async function openConversation(item) {
  model.selected = item.id;
  item.unread = 0;
  draw();
  await conversation.open(item);
}

async function toggleAccount(account, online) {
  try {
    await api.setOnline(account.name, online);
  } catch (error) {
    notice(`${account.name}: ${error.message}`, true);
  }
}

// A desktop notice for a message from someone else that is not in view;
// the browser asks once, at the person's first click or key press in the
// page (it asks only in answer to one).
function notify(event, shown) {
  if (event.mine || (shown && !document.hidden) || !('Notification' in window)) return;
  if (Notification.permission !== 'granted') return;
  const body = event.kind === 'photo' ? `[photo ${event.fileName}]` : event.text;
  new Notification(event.author, { body, tag: `veltrana-${event.contact}` });
}
function askForNotices() {
  document.removeEventListener('click', askForNotices);
  document.removeEventListener('keydown', askForNotices);
  if ('Notification' in window && Notification.permission === 'default') {
    Notification.requestPermission();
  }
}
document.addEventListener('click', askForNotices);
document.addEventListener('keydown', askForNotices);

function onMessage(event) {
  const item = findConversation(model, event.contact);
  const shown = conversation.live(event);
  notify(event, shown);
  if (!item) {
    reloadSoon();
    return;
  }
  item.latest = Math.max(item.latest, event.time);
  if (!event.mine && (!shown || document.hidden)) {
    if (!shown) item.unread += 1;
    if (document.hidden) unseen += 1;
  }
  draw();
}

function onAccount(change) {
  if (change.kind === 'loginFailed') notice(`${change.account}: login failed: ${change.reason}`, true);
  if (change.kind === 'status') plans.delete(change.account);
  reloadSoon();
}

// An account added or removed, here or at the terminal: the side bar and an
// open settings dialog read the accounts again.
function onAccountList() {
  reloadSoon();
  window.dispatchEvent(new CustomEvent('veltrana:account-list'));
}

// A countdown beside the account until its retry. Each plan counts down on
// its own: one that was replaced or ended stops, never writes over the next.
function onReconnect(plan) {
  if (plan.plan !== 'retryIn') {
    plans.delete(plan.account);
    draw();
    return;
  }
  const due = Date.now() + plan.delayMs;
  const entry = { words: '' };
  plans.set(plan.account, entry);
  const tick = () => {
    const left = Math.ceil((due - Date.now()) / 1000);
    if (left <= 0 || plans.get(plan.account) !== entry) return;
    entry.words = `reconnecting in ${left} s`;
    draw();
    setTimeout(tick, 1000);
  };
  tick();
}

function onSend(outcome) {
  if (!outcome.sent) notice(`message to ${outcome.to} failed: ${outcome.reason}${outcome.note}`, true);
}

// In the terminal's words; a discard is told here whichever face made it,
// this page's own Discard button included.
function onOutboxLeft(left) {
  if (left.why === 'sent') notice(`outbox #${left.number} was sent; it left the outbox`);
  else if (left.why === 'arrivedAfterAll') notice(`outbox #${left.number} reached the service after all; it left the outbox`);
  else if (left.why === 'discarded') notice(`outbox #${left.number} was discarded; it is not sent`);
}

function onConnection(live) {
  document.body.classList.toggle('disconnected', !live);
}

async function start() {
  try {
    await openSession();
  } catch (error) {
    notice(`${error.message}: open the address veltrana printed`, true);
    return;
  }
  document.getElementById('filter').addEventListener('input', (event) => {
    model.filter = event.target.value;
    renderConversations(model, openConversation);
  });
  // Escape in the text box: back to the conversation's entry in the side bar.
  document.getElementById('message-text').addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && !event.isComposing && model.selected !== null) {
      event.preventDefault();
      focusConversation(model.selected);
    }
  });
  window.addEventListener('veltrana:accounts-changed', reloadSoon); // settings.js
  document.addEventListener('visibilitychange', () => {
    if (!document.hidden) {
      unseen = 0;
      conversation.markRead();
      draw();
    }
  });
  const withTools = installTools({
    conversations: () => model.contacts.concat(model.rooms),
    openMatch: async (result) => {
      const item = findConversation(model, result.contact);
      if (!item) return;
      model.selected = item.id;
      draw();
      await conversation.openAround(item, result.event);
    },
  });
  followEvents(withTools({
    // The first on each connection: after a dropped one, what came meanwhile.
    hello: () => {
      loadState();
      resyncPhotos();
      conversation.catchUp();
    },
    message: onMessage,
    account: onAccount,
    accountList: onAccountList,
    contact: reloadSoon,
    room: reloadSoon,
    send: onSend,
    outboxLeft: onOutboxLeft,
    reconnect: onReconnect,
    transfer: onTransfer,
  }), onConnection);
}

start();
