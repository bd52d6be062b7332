// The conversation view: the latest page of history, older pages as the
// person scrolls up, live messages as they are stored, authors in rooms, day
// separators; and the text box (Enter sends, Shift+Enter breaks the line).
import { api } from './api.js';
import { el, clear, dayOf, timeOf, notice } from './dom.js';
import { photoNode, showSending } from './photos.js';

export class ConversationView {
  // onRead: called once the server has marked the conversation read.
  constructor(onRead = () => {}) {
    this.onRead = onRead;
    this.item = null;
    // Counts the conversations opened: an answer that comes after another
    // was opened is dropped. (The item itself is replaced by each new state
    // while the same conversation stays open.)
    this.opened = 0;
    this.events = [];
    this.moreBefore = false;
    this.loadingOlder = false;
    this.list = document.getElementById('messages');
    this.title = document.getElementById('conversation-title');
    this.members = document.getElementById('members');
    this.composer = document.getElementById('composer');
    this.text = document.getElementById('message-text');
    this.list.addEventListener('scroll', () => {
      if (this.list.scrollTop < 40) this.loadOlder();
      else if (this.list.scrollHeight - this.list.scrollTop - this.list.clientHeight < 40) this.loadNewer();
    });
    this.text.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' && !event.shiftKey && !event.isComposing) {
        event.preventDefault();
        this.send();
      }
    });
    this.composer.addEventListener('submit', (event) => {
      event.preventDefault();
      this.send();
    });
  }

  async open(item) {
    const opened = ++this.opened;
    this.item = item;
    this.events = [];
    this.moreBefore = false;
    this.moreAfter = false;
    this.match = null;
    this.title.textContent = item.label;
    this.composer.hidden = false;
    this.showMembers();
    showSending(item.id);
    clear(this.list);
    try {
      const page = await api.history(item.id);
      if (this.opened !== opened) return;
      this.events = page.events;
      this.moreBefore = page.moreBefore;
      this.render();
      this.list.scrollTop = this.list.scrollHeight;
      await this.markRead();
    } catch (error) {
      notice(`history: ${error.message}`, true);
    }
    this.text.focus();
  }

  // The conversation's entry changed (a new state): its title and members.
  refresh(item) {
    if (!this.item || !item || item.id !== this.item.id) return;
    this.item = item;
    this.title.textContent = item.label;
    this.showMembers();
  }

  showMembers() {
    clear(this.members);
    const room = this.item.kind === 'room';
    this.members.hidden = !room;
    if (!room) return;
    if (!this.item.open) {
      this.members.append(el('li', 'member-note', 'members show once the account has been online'));
      return;
    }
    for (const member of this.item.members) {
      const node = el('li', 'member', member.nick || member.uid);
      node.title = member.uid;
      if (member.me) node.classList.add('me');
      this.members.append(node);
    }
  }

  async loadOlder() {
    if (!this.item || !this.moreBefore || this.loadingOlder || this.events.length === 0) return;
    this.loadingOlder = true;
    const opened = this.opened;
    const height = this.list.scrollHeight;
    try {
      const page = await api.history(this.item.id, this.events[0].position);
      if (this.opened !== opened) return;
      const known = new Set(this.events.map((e) => e.id));
      this.events = page.events.filter((e) => !known.has(e.id)).concat(this.events);
      this.moreBefore = page.moreBefore;
      this.render();
      // Keep in view what the person was reading.
      this.list.scrollTop = this.list.scrollHeight - height;
      await this.markRead();
    } catch (error) {
      notice(`history: ${error.message}`, true);
    } finally {
      this.loadingOlder = false;
    }
  }

  // A message stored in the history; true when it belongs here.
  live(event) {
    if (!this.item || event.contact !== this.item.id) return false;
    if (this.events.some((e) => e.id === event.id)) return true;
    if (this.moreAfter) return false; // not in view: shown once the person reads on to it
    const atBottom = this.list.scrollHeight - this.list.scrollTop - this.list.clientHeight < 60;
    this.events.push(event);
    this.events.sort((a, b) => (a.time - b.time) || (a.id - b.id));
    this.render();
    if (atBottom || event.mine) this.list.scrollTop = this.list.scrollHeight;
    if (!document.hidden) this.markRead();
    return true;
  }

  // The event stream was down a while: what came meanwhile, after the
  // newest message shown (the latest page when none was). Away from the
  // newest (a search result's page), it comes as the person reads on.
  async catchUp() {
    if (!this.item || this.moreAfter) return;
    const opened = this.opened;
    const newest = this.events[this.events.length - 1];
    try {
      const page = newest
        ? await api.after(this.item.id, newest.position) : await api.history(this.item.id);
      if (this.opened !== opened) return;
      const known = new Set(this.events.map((e) => e.id));
      const missed = page.events.filter((e) => !known.has(e.id));
      if (newest) this.moreAfter = page.moreAfter;
      else this.moreBefore = page.moreBefore;
      if (missed.length === 0) return;
      const atBottom = this.list.scrollHeight - this.list.scrollTop - this.list.clientHeight < 60;
      this.events = this.events.concat(missed);
      this.events.sort((a, b) => (a.time - b.time) || (a.id - b.id));
      this.render();
      if (atBottom) this.list.scrollTop = this.list.scrollHeight;
      if (!document.hidden) await this.markRead();
    } catch (error) {
      notice(`history: ${error.message}`, true);
    }
  }

  async markRead() {
    if (!this.item || this.events.length === 0) return;
    try {
      await api.read(this.item.id, this.events[0].position);
      this.onRead(this.item);
    } catch (error) {
      notice(`marking read: ${error.message}`, true);
    }
  }

  render() {
    clear(this.list);
    if (this.moreBefore) this.list.append(el('li', 'more', 'Scroll up for older messages'));
    let day = '';
    for (const event of this.events) {
      const thisDay = dayOf(event.time);
      if (thisDay !== day) {
        this.list.append(el('li', 'day', thisDay));
        day = thisDay;
      }
      this.list.append(this.messageNode(event));
    }
    if (this.events.length === 0) this.list.append(el('li', 'empty', 'No messages yet'));
  }

  messageNode(event) {
    const node = el('li', `message ${event.kind}`);
    node.dataset.id = String(event.id);
    if (event.id === this.match) node.classList.add('match');
    if (event.mine) node.classList.add('mine');
    if (event.kind !== 'notice') node.append(el('span', 'author', event.author));
    let text = event.text;
    if (event.kind === 'photo') text = `[photo ${event.fileName}]${text ? ' ' + text : ''}`;
    node.append(el('span', 'text', text));
    if (event.kind === 'photo' && !event.mine) node.append(photoNode(event));
    node.append(el('span', 'time', timeOf(event.time)));
    return node;
  }

  async send() {
    const text = this.text.value;
    const item = this.item;
    if (!item || text.trim() === '') return;
    // Emptied at once, not when the server answers: what is typed meanwhile
    // stays, and a second Enter cannot send the same text twice.
    this.text.value = '';
    try {
      await api.send(item.id, text);
    } catch (error) {
      // Given back, ahead of anything typed since, when its conversation is
      // still open; otherwise the notice carries it.
      if (this.item && this.item.id === item.id) {
        this.text.value = this.text.value ? `${text}\n${this.text.value}` : text;
        notice(`not sent: ${error.message}`, true);
      } else {
        notice(`not sent to ${item.label}: ${error.message}: ${text}`, true);
      }
    }
  }

  // A search result in its conversation: the page around it, the match
  // marked and in view. Nothing is marked read until the person reads on to
  // the newest messages.
  async openAround(item, eventId) {
    const opened = ++this.opened;
    this.item = item;
    this.events = [];
    this.title.textContent = item.label;
    this.composer.hidden = false;
    this.showMembers();
    clear(this.list);
    try {
      const page = await api.around(item.id, eventId);
      if (this.opened !== opened) return;
      this.events = page.events;
      this.moreBefore = page.moreBefore;
      this.moreAfter = page.moreAfter;
      this.match = page.match;
      this.render();
      const node = this.list.querySelector(`li.message[data-id="${page.match}"]`);
      if (node) node.scrollIntoView({ block: 'center' });
    } catch (error) {
      notice(`history: ${error.message}`, true);
    }
  }

  // The page after the newest shown, towards the newest of all.
  async loadNewer() {
    if (!this.item || !this.moreAfter || this.loadingNewer || this.events.length === 0) return;
    this.loadingNewer = true;
    const opened = this.opened;
    try {
      const page = await api.after(this.item.id, this.events[this.events.length - 1].position);
      if (this.opened !== opened) return;
      const known = new Set(this.events.map((e) => e.id));
      const top = this.list.scrollTop;
      this.events = this.events.concat(page.events.filter((e) => !known.has(e.id)));
      this.moreAfter = page.moreAfter;
      this.render();
      this.list.scrollTop = top;
      if (!this.moreAfter) await this.markRead();
    } catch (error) {
      notice(`history: ${error.message}`, true);
    } finally {
      this.loadingNewer = false;
    }
  }
}
