// The settings dialog: the accounts with their account and options pages
// (drawn from the plug-in's templates by page_form.js), adding and removing
// an account (asked once more in the dialog), and the network settings.
// Opened by the Settings button; Escape or Close ends it.
import { settingsApi, api } from './api.js';
import { el, clear } from './dom.js';
import { PageForm } from './page_form.js';

const dialog = el('dialog', 'settings');
dialog.id = 'settings';
dialog.setAttribute('aria-label', 'Settings');

function button(text, className, onClick) {
  const node = el('button', className, text);
  node.type = 'button';
  node.addEventListener('click', onClick);
  return node;
}

function field(labelText, input) {
  const label = el('label', 'settings-field');
  label.append(el('span', '', labelText), input);
  return label;
}

const status = el('p', 'settings-status');
status.setAttribute('role', 'status');
function say(text, problem = false) {
  status.textContent = text;
  status.classList.toggle('problem', problem);
}

// The main list changes with the accounts: the page reads its state again.
function accountsChanged() {
  window.dispatchEvent(new CustomEvent('veltrana:accounts-changed'));
}

const header = el('header', 'settings-header');
const views = {
  accounts: el('section', 'settings-view'),
  page: el('section', 'settings-view'),
  network: el('section', 'settings-view'),
};
views.accounts.id = 'settings-accounts';
views.page.id = 'settings-page';
views.network.id = 'settings-network';
header.append(el('h1', '', 'Settings'),
  button('Accounts', 'tab', () => showAccounts()),
  button('Network', 'tab', () => showNetwork()),
  button('Close', 'close', () => dialog.close()));
dialog.append(header, views.accounts, views.page, views.network, status);

function show(name) {
  for (const [key, view] of Object.entries(views)) view.hidden = key !== name;
  for (const tab of header.querySelectorAll('.tab')) {
    tab.classList.toggle('current', tab.textContent.toLowerCase() === name);
  }
}

// --- Accounts ---

async function showAccounts(message = '', problem = false) {
  show('accounts');
  say(message, problem);
  const view = views.accounts;
  clear(view);
  let state;
  try {
    state = await api.state();
  } catch (error) {
    say(`accounts: ${error.message}`, true);
    return;
  }
  view.append(accountList(state.accounts), addForm());
}

function accountList(accounts) {
  const list = el('ul', 'settings-account-list');
  for (const account of accounts) list.append(accountEntry(account));
  if (accounts.length === 0) list.append(el('li', 'empty', 'No accounts'));
  return list;
}

// An account added or removed at any face (app.js): the list shown is read
// again; the status line and a name being typed for a new one stay.
async function refreshAccountList() {
  const shown = views.accounts.querySelector('.settings-account-list');
  if (!dialog.open || views.accounts.hidden || !shown) return;
  try {
    const state = await api.state();
    if (shown.isConnected) shown.replaceWith(accountList(state.accounts));
  } catch {
    // Read again when the dialog next shows the accounts.
  }
}
window.addEventListener('veltrana:account-list', refreshAccountList);

function accountEntry(account) {
  const item = el('li', 'settings-account');
  item.dataset.account = account.name;
  item.append(el('span', 'name', account.name), el('span', 'display-name', account.displayName),
    button('Account', 'open-account', () => showPage(account.name, 'account')),
    button('Options', 'open-options', () => showPage(account.name, 'options')),
    button('Remove…', 'remove', () => askRemoval(item, account)));
  return item;
}

function askRemoval(item, account) {
  if (item.querySelector('.confirm')) return;
  const confirm = el('div', 'confirm');
  confirm.setAttribute('role', 'alertdialog');
  confirm.append(el('span', '',
    `Remove the account ${account.name} ("${account.displayName}") with its contacts, history and settings?`));
  const keep = button('Keep', 'keep', () => {
    confirm.remove();
    say(`${account.name}: account kept`);
  });
  const remove = button('Remove', 'confirm-remove danger', async () => {
    try {
      await settingsApi.removeAccount(account.name);
      accountsChanged();
      showAccounts(`${account.name}: account removed`);
    } catch (error) {
      say(`${account.name}: ${error.message}`, true);
    }
  });
  confirm.append(remove, keep);
  item.append(confirm);
  keep.focus();
}

function addForm() {
  const form = el('form', 'settings-add');
  const name = el('input');
  name.id = 'add-account-name';
  name.required = true;
  name.pattern = '[A-Za-z0-9_\\-]{1,64}';
  const displayName = el('input');
  displayName.id = 'add-account-display-name';
  const add = el('button', '', 'Add');
  add.type = 'submit';
  form.append(el('h2', '', 'Add an account'),
    field('Name (letters, digits, _ and -)', name), field('Shown as', displayName), add);
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    try {
      const added = await settingsApi.addAccount(name.value, displayName.value);
      accountsChanged();
      // Its login and password come next, on its account page.
      await showPage(added.name, 'account', `${added.name}: account added; enter its login and password`);
    } catch (error) {
      say(`not added: ${error.message}`, true);
    }
  });
  return form;
}

// --- An account's page ---

async function showPage(account, kind, message = '') {
  show('page');
  say(message);
  const view = views.page;
  clear(view);
  let page;
  try {
    page = await settingsApi.page(account, kind);
  } catch (error) {
    say(`${account}: ${error.message}`, true);
    return;
  }
  drawPage(account, kind, page);
}

function drawPage(account, kind, page) {
  const view = views.page;
  clear(view);
  const form = new PageForm(page);
  view.dataset.account = account;
  view.dataset.kind = kind;
  const title = kind === 'account' ? `${account}: account` : `${account}: options`;
  // A form, so that Enter in a box applies as the Apply button does.
  const formNode = el('form', 'settings-page-form');
  formNode.noValidate = true; // the messenger checks, and says why per field
  const apply = el('button', 'apply', 'Apply');
  apply.type = 'submit';
  formNode.addEventListener('submit', async (event) => {
    event.preventDefault();
    apply.disabled = true;
    try {
      const answer = await settingsApi.apply(account, kind, form.values());
      drawPage(account, kind, answer.page);
      say(`${account}: settings saved`);
    } catch (error) {
      if (error.body && Array.isArray(error.body.fields)) form.showProblems(error.body.fields);
      say(`${account}: ${error.message}`, true);
    } finally {
      apply.disabled = false;
    }
  });
  // Nothing typed is kept: the page is read afresh when it is opened again.
  const cancel = button('Cancel', 'cancel', () => showAccounts(`${account}: nothing saved`));
  const actions = el('div', 'settings-actions');
  actions.append(apply, cancel);
  formNode.append(form.node, actions);
  view.append(el('h2', '', title), formNode);
  form.fit();
  const first = form.node.querySelector('input');
  if (first) first.focus();
}

// --- Network ---

async function showNetwork() {
  show('network');
  say('');
  const view = views.network;
  clear(view);
  let stored;
  try {
    stored = await settingsApi.network();
  } catch (error) {
    say(`network: ${error.message}`, true);
    return;
  }
  const form = el('form', 'settings-network');
  const caBundle = el('input');
  caBundle.id = 'network-ca-bundle';
  caBundle.value = stored.caBundle;
  caBundle.placeholder = "the system's trust store";
  const connectTo = el('textarea');
  connectTo.id = 'network-connect-to';
  connectTo.rows = 4;
  connectTo.value = stored.connectTo;
  connectTo.placeholder = 'HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT, one a line';
  const edited = new Set();
  caBundle.addEventListener('input', () => edited.add('caBundle'));
  connectTo.addEventListener('input', () => edited.add('connectTo'));
  const save = el('button', '', 'Save');
  save.type = 'submit';
  form.append(el('h2', '', 'Network'),
    field('CA bundle (a PEM file of CA certificates; empty: the system\'s)', caBundle),
    field('Connect to (the service\'s host names sent elsewhere; empty: nowhere else)', connectTo),
    save);
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const changes = {};
    if (edited.has('caBundle')) changes.caBundle = caBundle.value.trim();
    if (edited.has('connectTo')) changes.connectTo = connectTo.value.trim();
    try {
      const now = await settingsApi.setNetwork(changes);
      caBundle.value = now.caBundle;
      connectTo.value = now.connectTo;
      edited.clear();
      say('network settings saved; they hold from the next connection on');
    } catch (error) {
      say(`network: ${error.message}`, true);
    }
  });
  view.append(form);
}

document.body.append(dialog);
document.getElementById('open-settings').addEventListener('click', () => {
  dialog.showModal();
  showAccounts();
});
