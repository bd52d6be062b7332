// Search over the history, with the terminal's own search: results newest
// first with their conversation, author and time, the matched words marked
// (each piece of a snippet is set as text; a match is a <mark> holding text),
// a page at a time; a result opens in its conversation.
import { apiGet } from './api.js';
import { el, clear, dayOf, timeOf } from './dom.js';

const kPerPage = 20;

export class SearchView {
  // conversations(): the contacts and rooms the page knows; openMatch(result)
  // opens a result in its conversation.
  constructor(conversations, openMatch) {
    this.conversations = conversations;
    this.openMatch = openMatch;
    this.form = document.getElementById('search-form');
    this.words = document.getElementById('search-words');
    this.within = document.getElementById('search-in');
    this.author = document.getElementById('search-from');
    this.error = document.getElementById('search-error');
    this.list = document.getElementById('search-results');
    this.moreButton = document.getElementById('search-more');
    this.query = null;
    this.results = [];
    this.more = false;
    this.form.addEventListener('submit', (event) => {
      event.preventDefault();
      this.start();
    });
    this.within.addEventListener('change', () => this.fillAuthors());
    this.moreButton.addEventListener('click', () => this.nextPage());
  }

  // The choices of "in" from the lists of the moment; what was chosen stays.
  fillConversations() {
    const chosen = this.within.value;
    clear(this.within);
    this.within.append(new Option('everywhere', ''));
    for (const item of this.conversations()) {
      this.within.append(new Option(item.label, String(item.id)));
    }
    this.within.value = [...this.within.options].some((o) => o.value === chosen) ? chosen : '';
    this.fillAuthors();
  }

  // "from": anyone, me, and the contact or the room's members chosen in "in".
  fillAuthors() {
    const chosen = this.author.value;
    clear(this.author);
    this.author.append(new Option('anyone', ''));
    this.author.append(new Option('me', 'me'));
    const item = this.conversations().find((c) => String(c.id) === this.within.value);
    if (item && item.kind === 'room') {
      for (const member of item.members) {
        if (!member.me) this.author.append(new Option(member.nick || member.uid, member.uid));
      }
    } else if (item) {
      this.author.append(new Option(item.label, String(item.id)));
    }
    this.author.value = [...this.author.options].some((o) => o.value === chosen) ? chosen : '';
  }

  focus() {
    this.fillConversations();
    this.words.focus();
  }

  async start() {
    const words = this.words.value;
    if (words.trim() === '') return;
    this.query = { q: words, in: this.within.value, from: this.author.value };
    this.results = [];
    this.more = false;
    clear(this.list);
    await this.readPage(null);
  }

  async nextPage() {
    if (!this.query || !this.more || this.results.length === 0) return;
    // From the keyboard, the focus goes on to the first new result: the
    // button it was on may hide.
    const fromButton = document.activeElement === this.moreButton;
    const shown = this.results.length;
    await this.readPage(this.results[this.results.length - 1].event);
    const first = this.list.querySelectorAll('li.search-result')[shown];
    if (fromButton && first) first.focus();
  }

  async readPage(before) {
    const query = new URLSearchParams({ q: this.query.q, count: String(kPerPage) });
    if (this.query.in) query.set('in', this.query.in);
    if (this.query.from) query.set('from', this.query.from);
    if (before) query.set('before', String(before));
    const asked = this.query;
    this.moreButton.disabled = true;
    try {
      const page = await apiGet(`/api/search?${query}`);
      if (asked !== this.query) return;
      this.error.hidden = true;
      this.results = this.results.concat(page.results);
      this.more = page.more;
      this.render();
    } catch (error) {
      if (asked !== this.query) return;
      // A query the store refuses: its words, as the terminal prints them.
      this.error.textContent = error.message;
      this.error.hidden = false;
      this.more = false;
      this.render();
    } finally {
      this.moreButton.disabled = false;
    }
  }

  render() {
    clear(this.list);
    if (this.results.length === 0 && this.error.hidden) {
      this.list.append(el('li', 'empty', 'No messages match'));
    }
    for (const result of this.results) this.list.append(this.resultNode(result));
    this.moreButton.hidden = !this.more;
  }

  resultNode(result) {
    const node = el('li', 'search-result');
    node.dataset.event = String(result.event);
    node.dataset.contact = String(result.contact);
    node.tabIndex = 0;
    const head = el('div', 'head');
    head.append(el('span', 'conversation', result.conversation));
    head.append(el('span', 'author', result.author));
    head.append(el('span', 'time', `${dayOf(result.time)} ${timeOf(result.time)}`));
    node.append(head);
    const snippet = el('div', 'snippet');
    for (const piece of result.snippet) {
      snippet.append(piece.match ? el('mark', null, piece.text) : document.createTextNode(piece.text));
    }
    node.append(snippet);
    node.addEventListener('click', () => this.openMatch(result));
    node.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') this.openMatch(result);
    });
    return node;
  }
}
