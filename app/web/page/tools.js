// The outbox, the search and the questions beside the conversation: the two
// panels behind the buttons of the side bar, the question dialog, the
// notices of message boxes, and the events that keep them current.
import { OutboxView } from './outbox.js';
import { SearchView } from './search.js';
import { QuestionDialog, showUserNotice } from './questions.js';

// conversations(): the contacts and rooms; openMatch(result): opens a
// search result in its conversation.
export function installTools({ conversations, openMatch }) {
  const panel = document.getElementById('tool-panel');
  const count = document.querySelector('#open-outbox .count');
  const outbox = new OutboxView((n) => { count.textContent = n > 0 ? String(n) : ''; });
  const search = new SearchView(conversations, openMatch);
  const questions = new QuestionDialog();

  const show = (which) => {
    const shown = !panel.hidden && panel.dataset.shows === which;
    panel.hidden = shown;
    panel.dataset.shows = which;
    for (const id of ['search-panel', 'outbox-panel']) {
      document.getElementById(id).hidden = id !== `${which}-panel`;
    }
    if (shown) return;
    if (which === 'search') search.focus();
    else outbox.load();
  };
  document.getElementById('open-search').addEventListener('click', () => show('search'));
  document.getElementById('open-outbox').addEventListener('click', () => show('outbox'));
  // Closed by its button or Escape; the focus goes back to what opened it.
  const close = () => {
    panel.hidden = true;
    const opener = document.getElementById(`open-${panel.dataset.shows}`);
    if (opener) opener.focus();
  };
  document.getElementById('close-panel').addEventListener('click', close);
  panel.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      close();
    }
  });

  const handlers = {
    hello: () => {
      outbox.load();
      questions.reload();
    },
    send: () => outbox.load(),
    outboxLeft: () => outbox.load(),
    outboxWaits: () => outbox.load(),
    question: (asked) => questions.asked(asked),
    questionWithdrawn: (withdrawn) => questions.withdrawn(withdrawn),
    notice: showUserNotice,
  };
  // The page's own handlers and these, both for an event both follow.
  return (base) => {
    const joined = { ...base };
    for (const [name, handler] of Object.entries(handlers)) {
      const first = base[name];
      joined[name] = first ? (data) => { first(data); handler(data); } : handler;
    }
    return joined;
  };
}
