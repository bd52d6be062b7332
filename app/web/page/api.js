// The messenger's JSON API and its event stream. The address carries the
// token in its fragment, which a browser never sends: it is handed to the
// server once for a session cookie (HttpOnly, so no script reads it again)
// and then dropped from the address.

export class ApiError extends Error {
  constructor(status, message, body = null) {
    super(message);
    this.status = status;
    this.body = body; // the answer's JSON, when it had one
  }
}

export async function openSession() {
  const match = /^#token=([^&]+)/.exec(window.location.hash);
  if (!match) return; // a reload: the cookie is there already
  const token = decodeURIComponent(match[1]);
  const answer = await fetch('/api/session', {
    method: 'POST',
    headers: { 'X-Veltrana-Token': token },
    credentials: 'same-origin',
  });
  history.replaceState(null, '', window.location.pathname + window.location.search);
  if (!answer.ok) throw new ApiError(answer.status, 'the address is not valid (any more)');
}

async function call(path, options = {}) {
  const answer = await fetch(path, { credentials: 'same-origin', ...options });
  let body = null;
  try {
    body = await answer.json();
  } catch (e) {
    body = null;
  }
  if (!answer.ok) {
    const why = body && typeof body.error === 'string' ? body.error : `HTTP ${answer.status}`;
    throw new ApiError(answer.status, why, body);
  }
  return body;
}

function post(path, value) {
  return call(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(value),
  });
}

export const api = {
  state: () => call('/api/state'),
  history: (contact, before, count = 50) => {
    const query = new URLSearchParams({ count: String(count) });
    if (before) query.set('before', before);
    return call(`/api/history/${encodeURIComponent(contact)}?${query}`);
  },
  send: (contact, text) => post('/api/send', { contact, text }),
  read: (contact, from) => post('/api/read', from ? { contact, from } : { contact }),
  around: (contact, event) =>
    call(`/api/history/${encodeURIComponent(contact)}/around/${encodeURIComponent(event)}`),
  after: (contact, position) =>
    // a position is digits and a colon, safe in a path as it is
    call(`/api/history/${encodeURIComponent(contact)}/after/${position}`),
  setOnline: (account, online) =>
    post(`/api/account/${encodeURIComponent(account)}/status`, { online }),
};

// Follows the server's events. "hello" comes first on every connection,
// also after a dropped one: the caller reads the state afresh then.
export function followEvents(handlers, onConnection) {
  let source = null;
  const names = ['hello', 'message', 'account', 'contact', 'room', 'send', 'outboxLeft',
    'outboxWaits', 'reconnect', 'transfer'];
  for (const name of Object.keys(handlers)) if (!names.includes(name)) names.push(name);
  const connect = () => {
    source = new EventSource('/api/events');
    for (const name of names) {
      source.addEventListener(name, (event) => {
        let data = {};
        try {
          data = JSON.parse(event.data);
        } catch (e) {
          return;
        }
        if (name === 'hello') onConnection(true);
        if (handlers[name]) handlers[name](data);
      });
    }
    source.onerror = () => {
      onConnection(false);
      // The browser reconnects by itself unless the server refused the
      // stream; then try again a little later.
      if (source.readyState === EventSource.CLOSED) {
        source.close();
        setTimeout(connect, 3000);
      }
    };
  };
  connect();
}

// The account pages, accounts and network settings (settings.js).
export const settingsApi = {
  page: (account, kind) =>
    call(`/api/accounts/${encodeURIComponent(account)}/page/${encodeURIComponent(kind)}`),
  apply: (account, kind, values) =>
    post(`/api/accounts/${encodeURIComponent(account)}/page/${encodeURIComponent(kind)}/apply`,
      { values }),
  addAccount: (name, displayName) => post('/api/accounts', { name, displayName }),
  removeAccount: (account) => post(`/api/accounts/${encodeURIComponent(account)}/remove`, {}),
  network: () => call('/api/network'),
  setNetwork: (changes) => post('/api/network', changes),
};
// For the page's other modules: a GET, a POST of a JSON value, and any
// request with its own options (a form with a file, say).
export { call as apiGet, post as apiPost, call as apiRequest };
