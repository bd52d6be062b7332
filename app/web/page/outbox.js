// The outbox: what could not be sent waits there, with why and what comes of
// it, as the terminal's 'outbox' lists it; "Resend" sends one again at once,
// "Discard" drops one for good once its person confirms it in the entry.
// The list is read afresh whenever a send ends or an entry leaves.
import { apiGet, apiPost } from './api.js';
import { el, clear, notice, dayOf, timeOf } from './dom.js';

// What becomes of the entry, in the terminal's words.
function planOf(entry) {
  const tag = `[${entry.account}]`;
  if (entry.sending) return 'being sent now';
  if (entry.unanswered && entry.kind === 'photo') {
    return 'the service did not answer and may have it: not sent again by itself';
  }
  let plan = entry.unanswered
    ? `the service did not answer; when ${tag} comes online, it leaves the outbox should the service show it within one poll round, else it is sent again`
    : `sent again when ${tag} comes online, after its first poll round`;
  if (entry.waitsForRound) plan += ' (waiting for that round now)';
  return plan;
}

export class OutboxView {
  // onCount: told how many entries wait, after each read.
  constructor(onCount = () => {}) {
    this.onCount = onCount;
    this.list = document.getElementById('outbox-entries');
    this.entries = [];
    this.reading = null;
    this.confirming = null;  // the number whose discard waits for an answer
  }

  // Reads the outbox; a read asked for while one runs follows it once.
  async load() {
    if (this.reading) {
      this.again = true;
      return this.reading;
    }
    this.reading = (async () => {
      do {
        this.again = false;
        try {
          this.entries = (await apiGet('/api/outbox')).entries;
          this.render();
        } catch (error) {
          notice(`outbox: ${error.message}`, true);
        }
      } while (this.again);
      this.reading = null;
    })();
    return this.reading;
  }

  render() {
    clear(this.list);
    if (this.entries.length === 0) this.list.append(el('li', 'empty', 'The outbox is empty'));
    for (const entry of this.entries) this.list.append(this.entryNode(entry));
    this.onCount(this.entries.length);
  }

  entryNode(entry) {
    const node = el('li', 'outbox-entry');
    node.dataset.number = String(entry.number);
    const head = el('div', 'head');
    head.append(el('span', 'number', `#${entry.number}`));
    head.append(el('span', 'to', `to ${entry.to || 'a contact no longer there'}`));
    head.append(el('span', 'time', `${dayOf(entry.time)} ${timeOf(entry.time)}`));
    node.append(head);
    const what = entry.kind === 'photo'
      ? `[photo ${entry.photo}]${entry.text ? ' ' + entry.text : ''}` : entry.text;
    node.append(el('div', 'what', what));
    node.append(el('div', 'reason', `${entry.reason}; ${planOf(entry)}`));
    const resend = el('button', 'resend', entry.sending ? 'Sending…' : 'Resend');
    resend.type = 'button';
    resend.disabled = entry.sending;
    resend.addEventListener('click', () => this.resend(entry, resend));
    const discard = el('button', 'discard', 'Discard');
    discard.type = 'button';
    discard.disabled = entry.sending;
    discard.addEventListener('click', () => this.askDiscard(entry, node));
    node.append(resend, discard);
    // A question still open when the list is read again stays open.
    if (this.confirming === entry.number && !entry.sending) this.askDiscard(entry, node, false);
    return node;
  }

  // Asks in the entry itself, as the settings ask before removing an account.
  askDiscard(entry, node, focus = true) {
    if (node.querySelector('.confirm')) return;
    this.confirming = entry.number;
    const confirm = el('div', 'confirm');
    confirm.setAttribute('role', 'alertdialog');
    const what = entry.kind === 'photo' ? `the photo ${entry.photo}` : 'this message';
    confirm.append(el('span', '', `Discard ${what} to ${entry.to || 'a contact no longer there'}? It is not sent then.`));
    const keep = el('button', 'keep', 'Keep');
    keep.type = 'button';
    keep.addEventListener('click', () => {
      this.confirming = null;
      confirm.remove();
    });
    const discard = el('button', 'confirm-discard danger', 'Discard');
    discard.type = 'button';
    discard.addEventListener('click', () => this.discard(entry, discard));
    confirm.append(discard, keep);
    node.append(confirm);
    if (focus) keep.focus();
  }

  // Told by the "outboxLeft" event that follows (app.js), as a discard at
  // the terminal is.
  async discard(entry, button) {
    button.disabled = true;
    this.confirming = null;
    try {
      await apiPost(`/api/outbox/${entry.number}/discard`, {});
    } catch (error) {
      notice(`outbox #${entry.number}: ${error.message}`, true);
    }
    await this.load();
  }

  async resend(entry, button) {
    button.disabled = true;
    try {
      await apiPost(`/api/outbox/${entry.number}/resend`, {});
      notice(`outbox #${entry.number}: sending again`);
    } catch (error) {
      notice(`outbox #${entry.number}: ${error.message}`, true);
    }
    await this.load();
  }
}
