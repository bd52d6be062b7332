// The messenger's questions (an account's verification, a host's yes/no
// box, "open the photo?") as a dialog, one at a time, oldest first: Yes or
// No answers it, Escape answers No. A question answered elsewhere (the
// terminal) or that got its default closes the dialog; on every (re)connect
// the open ones are read afresh.
import { apiGet, apiPost } from './api.js';
import { notice } from './dom.js';

export class QuestionDialog {
  constructor() {
    this.dialog = document.getElementById('question-dialog');
    this.text = document.getElementById('question-text');
    this.yes = document.getElementById('question-yes');
    this.no = document.getElementById('question-no');
    this.open = new Map(); // id -> question
    this.current = null;
    this.yes.addEventListener('click', () => this.answer(true));
    this.no.addEventListener('click', () => this.answer(false));
    this.dialog.addEventListener('cancel', (event) => {
      event.preventDefault();
      this.answer(false);
    });
  }

  async reload() {
    try {
      const { questions } = await apiGet('/api/questions');
      this.open = new Map(questions.map((q) => [q.id, q]));
      if (this.current && !this.open.has(this.current.id)) this.hide();
      this.showNext();
    } catch (error) {
      notice(`questions: ${error.message}`, true);
    }
  }

  asked(question) {
    this.open.set(question.id, question);
    this.showNext();
  }

  withdrawn(withdrawn) {
    this.open.delete(withdrawn.id);
    if (this.current && this.current.id === withdrawn.id) {
      this.hide();
      notice(withdrawn.why === 'answered'
        ? `answered elsewhere: ${withdrawn.answer ? 'yes' : 'no'}`
        : `no longer asked; taken as ${withdrawn.answer ? 'yes' : 'no'}`);
    }
    this.showNext();
  }

  hide() {
    this.current = null;
    if (this.dialog.open) this.dialog.close();
  }

  showNext() {
    if (this.current || this.open.size === 0) return;
    const question = [...this.open.values()].sort((a, b) => a.id - b.id)[0];
    this.current = question;
    this.dialog.dataset.id = String(question.id);
    this.text.textContent = question.text;
    if (!this.dialog.open) this.dialog.showModal();
    (question.defaultAnswer ? this.yes : this.no).focus();
  }

  async answer(yes) {
    const question = this.current;
    if (!question) return;
    this.open.delete(question.id);
    this.hide();
    try {
      await apiPost(`/api/questions/${question.id}`, { answer: yes });
    } catch (error) {
      notice(`${question.text} ${error.message}`, true);
    }
    this.showNext();
  }
}

// A message box that asks nothing: kept in view until dismissed.
export function showUserNotice(box) {
  const list = document.getElementById('user-notices');
  const node = document.createElement('li');
  node.className = 'user-notice';
  const from = box.account || box.caption;
  if (from) {
    const title = document.createElement('strong');
    title.textContent = from;
    node.append(title);
  }
  const text = document.createElement('p');
  text.textContent = box.text;
  node.append(text);
  const dismiss = document.createElement('button');
  dismiss.type = 'button';
  dismiss.textContent = 'Dismiss';
  dismiss.addEventListener('click', () => node.remove());
  node.append(dismiss);
  list.append(node);
}
