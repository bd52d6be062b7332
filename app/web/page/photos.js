// Photos in the conversation, both ways.
//
// A received photo is a placeholder until the messenger has saved it: it asks
// for the download (the terminal's "download #n") when the placeholder comes
// into view or is clicked, shows the progress the transfer events tell, then
// the picture, served by its event id. A click opens it full size in the
// page (Escape closes it); "Link" shows the service's address as text to
// copy, never followed by itself.
//
// Sending: a file picker beside the text box and drag and drop onto the
// conversation; each photo shows below the conversation with what became
// of it: started, uploaded, sent, or why not.
import { apiRequest as request } from './api.js';
import { el, clear } from './dom.js';

const kFetching = 'fetching';

// event id -> { stage: 'idle' | 'fetching' | 'saved' | 'failed', bytes, expected, reason }
const received = new Map();

function stateOf(id) {
  if (!received.has(id)) received.set(id, { stage: 'idle', bytes: 0, expected: -1, reason: '' });
  return received.get(id);
}

const observer = 'IntersectionObserver' in window
  ? new IntersectionObserver((entries) => {
    for (const entry of entries) {
      if (!entry.isIntersecting) continue;
      observer.unobserve(entry.target);
      fetchPhoto(Number(entry.target.dataset.photo));
    }
  }, { rootMargin: '200px' })
  : null;

// The node a received photo shows as; it follows the photo's state.
export function photoNode(event) {
  const box = el('div', 'photo');
  box.dataset.photo = String(event.id);
  box.dataset.name = event.fileName || 'photo';
  drawPhoto(box);
  if (stateOf(event.id).stage === 'idle' && observer) observer.observe(box);
  return box;
}

function redraw(id) {
  for (const box of document.querySelectorAll(`.photo[data-photo="${id}"]`)) drawPhoto(box);
}

function button(label, className, onClick) {
  const node = el('button', className, label);
  node.type = 'button';
  node.addEventListener('click', (event) => {
    event.stopPropagation();
    onClick();
  });
  return node;
}

// One picture element per photo, moved into each redrawn conversation, so
// that a redraw neither fetches nor decodes it again.
const pictures = new Map();
function pictureOf(id, name) {
  let picture = pictures.get(id);
  if (picture) return picture;
  picture = el('img');
  picture.alt = name;
  picture.src = `/api/photo/${id}`;
  picture.addEventListener('error', () => {
    pictures.delete(id);
    const state = stateOf(id);
    state.stage = 'failed';
    state.reason = 'the picture could not be shown';
    // Saved somewhere the page does not show from (the terminal's
    // "download #n <folder>"): saved once more into the downloads.
    if (!state.askedAgain) {
      state.askedAgain = true;
      fetchPhoto(id, true);
      return;
    }
    redraw(id);
  });
  pictures.set(id, picture);
  return picture;
}

function drawPhoto(box) {
  const id = Number(box.dataset.photo);
  const name = box.dataset.name;
  const state = stateOf(id);
  clear(box);
  box.dataset.stage = state.stage;
  if (state.stage === 'saved') {
    const open = button('', 'photo-open', () => openFullSize(id, name));
    open.setAttribute('aria-label', `Open ${name} full size`);
    open.append(pictureOf(id, name));
    box.append(open);
    const tools = el('div', 'photo-tools');
    tools.append(button('Full size', 'photo-full', () => openFullSize(id, name)));
    tools.append(button('Link', 'photo-link', () => showLink(box, id)));
    const save = el('a', 'photo-download', 'Download');
    save.href = `/api/photo/${id}`;
    save.download = name;
    tools.append(save);
    box.append(tools);
    return;
  }
  if (state.stage === kFetching) {
    box.append(el('span', 'photo-name', name));
    const bar = el('progress');
    if (state.expected > 0) {
      bar.max = state.expected;
      bar.value = Math.min(state.bytes, state.expected);
    }
    box.append(bar);
    box.append(el('span', 'photo-status', state.expected > 0
      ? `${Math.round((100 * Math.min(state.bytes, state.expected)) / state.expected)} %`
      : 'loading…'));
    return;
  }
  if (state.stage === 'failed') {
    box.append(el('span', 'photo-status problem', `${name}: not loaded: ${state.reason}`));
    box.append(button('Try again', 'photo-load', () => fetchPhoto(id, true)));
    return;
  }
  box.append(button(`Show photo ${name}`, 'photo-load', () => fetchPhoto(id)));
}

// Asks the messenger to save the photo; the transfer events tell the rest.
async function fetchPhoto(id, again = false) {
  const state = stateOf(id);
  if (state.stage === 'saved' || state.stage === kFetching) return;
  if (state.stage === 'failed' && !again) return;
  state.stage = kFetching;
  state.bytes = 0;
  state.expected = -1;
  redraw(id);
  try {
    const answer = await request(`/api/photo/${id}/download`, { method: 'POST' });
    if (answer.saved) state.stage = 'saved';
  } catch (error) {
    state.stage = 'failed';
    state.reason = error.message;
  }
  redraw(id);
}

// The event stream was dropped and is back: a download told nothing since
// is asked about again (the messenger starts none twice).
export function resyncPhotos() {
  for (const [id, state] of received) {
    if (state.stage !== kFetching) continue;
    state.stage = 'idle';
    fetchPhoto(id);
  }
}

async function showLink(box, id) {
  let row = box.querySelector('.photo-address');
  if (row) {
    row.remove();
    return;
  }
  row = el('div', 'photo-address');
  box.append(row);
  try {
    const answer = await request(`/api/photo/${id}/link`);
    const field = el('input');
    field.readOnly = true;
    field.value = answer.link;
    field.setAttribute('aria-label', 'The photo\'s address');
    row.append(field);
    if (navigator.clipboard) {
      row.append(button('Copy', 'photo-copy', () => navigator.clipboard.writeText(answer.link)));
    }
    field.select();
  } catch (error) {
    row.append(el('span', 'problem', `no address: ${error.message}`));
  }
}

// The picture full size over the page; a click or Escape closes it.
let overlay = null;
let focusedBefore = null;
function openFullSize(id, name) {
  closeFullSize();
  focusedBefore = document.activeElement;
  overlay = el('div', 'photo-overlay');
  overlay.id = 'photo-overlay';
  overlay.setAttribute('role', 'dialog');
  overlay.setAttribute('aria-label', name);
  overlay.tabIndex = -1;
  const picture = el('img');
  picture.alt = name;
  picture.src = `/api/photo/${id}`;
  overlay.append(picture);
  overlay.addEventListener('click', closeFullSize);
  document.body.append(overlay);
  overlay.focus();
}

function closeFullSize() {
  if (!overlay) return;
  overlay.remove();
  overlay = null;
  if (focusedBefore && focusedBefore.isConnected) focusedBefore.focus();
  focusedBefore = null;
}

document.addEventListener('keydown', (event) => {
  if (event.key === 'Escape' && overlay) {
    event.preventDefault();
    closeFullSize();
  }
});

// --- Sending ---

const sending = []; // { contact, name, transfer, stage, reason, note }
const early = new Map(); // transfer id -> its events told before its upload was answered
let shownContact = null;
let sendingList = null;

const kStageWords = {
  uploading: 'handing it to the messenger…',
  started: 'started',
  uploaded: 'uploaded',
  sent: 'sent',
  failed: 'not sent',
};

function drawSending() {
  clear(sendingList);
  for (const entry of sending) {
    if (entry.contact !== shownContact) continue;
    const node = el('li', `sending ${entry.stage}`);
    node.dataset.stage = entry.stage;
    node.append(el('span', 'sending-name', `Photo ${entry.name}`));
    node.append(el('span', 'sending-stage', kStageWords[entry.stage]));
    if (entry.reason) node.append(el('span', 'sending-reason', entry.reason));
    if (entry.note) node.append(el('span', 'sending-note', entry.note));
    sendingList.append(node);
  }
  sendingList.hidden = sendingList.childElementCount === 0;
}

// The conversation in view changed: its photos being sent show.
export function showSending(contact) {
  shownContact = contact;
  if (sendingList) drawSending();
}

function applyOffer(entry, told) {
  const stages = { started: 'started', running: 'started', uploaded: 'uploaded', done: 'sent', failed: 'failed' };
  const stage = stages[told.stage];
  if (!stage || entry.stage === 'sent' || entry.stage === 'failed') return;
  entry.stage = stage;
  if (stage === 'failed') entry.reason = told.reason;
}

async function sendFile(contact, file) {
  const entry = { contact, name: file.name || 'photo', transfer: 0, stage: 'uploading', reason: '', note: '' };
  sending.push(entry);
  drawSending();
  const form = new FormData();
  form.append('contact', String(contact));
  form.append('file', file, file.name);
  try {
    const answer = await request('/api/photo', { method: 'POST', body: form });
    entry.transfer = answer.transfer;
    if (entry.stage === 'uploading') entry.stage = 'started';
    for (const told of early.get(answer.transfer) || []) applyOffer(entry, told);
    early.delete(answer.transfer);
  } catch (error) {
    entry.stage = 'failed';
    entry.reason = error.status === 413 ? 'the file is too large to hand over' : error.message;
  }
  drawSending();
}

// A transfer event: a download's progress or a sent photo's acknowledgement.
export function onTransfer(told) {
  if (told.kind === 'download') {
    const state = stateOf(told.photo);
    if (told.stage === 'done') {
      state.stage = 'saved';
    } else if (told.stage === 'failed') {
      state.stage = 'failed';
      state.reason = told.reason || 'the service gave no reason';
    } else if (state.stage !== 'saved') {
      state.stage = kFetching;
      state.bytes = told.bytes;
      state.expected = told.expected;
    }
    redraw(told.photo);
    return;
  }
  const entry = sending.find((e) => e.transfer === told.id);
  if (entry) {
    applyOffer(entry, told);
    if (told.stage === 'failed') entry.note = told.note || '';
    drawSending();
    return;
  }
  // Its upload is not answered yet: kept for it (a few only).
  if (!early.has(told.id)) early.set(told.id, []);
  early.get(told.id).push(told);
  if (early.size > 50) early.delete(early.keys().next().value);
}

// The picker beside the text box and the drop onto the conversation;
// `view` says which conversation is open.
export function attachPhotoSending(view) {
  const composer = document.getElementById('composer');
  const conversation = document.getElementById('conversation');
  sendingList = el('ol', 'sending-list');
  sendingList.id = 'sending';
  sendingList.setAttribute('aria-live', 'polite');
  sendingList.hidden = true;
  conversation.insertBefore(sendingList, composer);

  const picker = el('input', 'photo-file');
  picker.type = 'file';
  picker.accept = 'image/*';
  picker.multiple = true;
  picker.id = 'photo-file';
  picker.tabIndex = -1;
  picker.setAttribute('aria-hidden', 'true');
  const pick = button('Photo…', 'photo-pick', () => picker.click());
  pick.title = 'Send a photo (or drop one onto the conversation)';
  composer.insertBefore(pick, composer.querySelector('button[type="submit"]'));
  composer.append(picker);
  picker.addEventListener('change', () => {
    if (view.item) for (const file of picker.files) sendFile(view.item.id, file);
    picker.value = '';
  });

  const carriesFiles = (event) => event.dataTransfer && [...event.dataTransfer.types].includes('Files');
  conversation.addEventListener('dragover', (event) => {
    if (!view.item || !carriesFiles(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
    conversation.classList.add('dropping');
  });
  conversation.addEventListener('dragleave', (event) => {
    if (!conversation.contains(event.relatedTarget)) conversation.classList.remove('dropping');
  });
  conversation.addEventListener('drop', (event) => {
    conversation.classList.remove('dropping');
    if (!view.item || !carriesFiles(event)) return;
    event.preventDefault();
    for (const file of event.dataTransfer.files) sendFile(view.item.id, file);
  });
}
