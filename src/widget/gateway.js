// Gateway client: requests to the assistant gateway, every outcome a text.

/** Progress labels of the pipeline steps. */
const NODE_LABELS = labelTable({
  perceive: 'Perception...',
  analyzer: 'Analyse du message...',
  chat_respond: 'Rédaction...',
  clarify: 'Précision nécessaire...',
  planner: 'Planification...',
  executor: 'Exécution...',
  step_checker: 'Vérification...',
  replanner: 'Replanification...',
  synthesizer: 'Rédaction de la réponse...',
  reflect: 'Mémorisation...',
  adaptive_planner: 'Analyse adaptative...'
});

/** Verbs of the executor's actions. */
const EXECUTOR_LABELS = labelTable({
  LIST: 'Recherche',
  CREATE: 'Création',
  UPDATE: 'Mise à jour',
  DELETE: 'Suppression',
  REPORT: 'Analyse',
  SEARCH: 'Recherche',
  READ: 'Lecture',
  ANALYZE: 'Analyse',
  CONVERT: 'Conversion',
  COUNT: 'Comptage'
});

/** Object phrases of the executor's entities. */
const ENTITY_LABELS = labelTable({
  CUSTOMER: 'des clients',
  SALES_INVOICE: 'des factures',
  QUOTATION: 'des devis',
  SUPPLIER: 'des fournisseurs',
  ITEM: 'des articles',
  SALES_ORDER: 'des commandes',
  LEAD: 'des prospects',
  PROJECT: 'des projets',
  ACCOUNTING: 'comptable',
  PAYMENT_ENTRY: 'des paiements',
  PURCHASE_INVOICE: 'des achats',
  TASK: 'des tâches',
  TIMESHEET: 'du temps',
  EMPLOYEE: 'des employés',
  CONTACT: 'des contacts',
  OPPORTUNITY: 'des opportunités',
  EVENT: 'des événements',
  TODO: 'des rappels',
  DOCUMENT: 'dans les documents',
  WEB: 'sur le web'
});

/**
 * A lookup table without a prototype, so that a gateway's "constructor"
 * or "__proto__" finds no label.
 * @param {Object<string, string>} entries
 * @returns {Object<string, string>}
 */
function labelTable(entries) {
  return Object.assign(Object.create(null), entries);
}

/**
 * @param {Object<string, string>} table
 * @param {*} key
 * @returns {string|undefined}
 */
function lookup(table, key) {
  return typeof key === 'string' ? table[key] : undefined;
}

/** @returns {Object<string, string>} the JSON request headers */
function apiHeaders() {
  return { 'Content-Type': 'application/json', 'X-API-Key': _config.apiKey };
}

/** @returns {Object<string, string>} the key-only headers */
function keyHeader() {
  return { 'X-API-Key': _config.apiKey };
}

/** @returns {boolean} requests go through the program's relay */
function _canShell() {
  const b = bridge();
  return !!(_config.shellMode && b && b.core && typeof b.core.invoke === 'function');
}

/**
 * POSTs through the program's relay.
 * @param {string} url
 * @param {Object<string, string>} headers
 * @param {*} body
 * @returns {Promise<string>} the reply body text
 */
function _shellPost(url, headers, body) {
  return Promise.resolve().then(function () {
    return bridge().core.invoke('http_post', {
      url: url,
      headers: headers,
      body: typeof body === 'string' ? body : JSON.stringify(body)
    });
  });
}

/**
 * GETs through the program's relay.
 * @param {string} url
 * @param {Object<string, string>} headers
 * @returns {Promise<string>} the reply body text
 */
function _shellGet(url, headers) {
  return Promise.resolve().then(function () {
    return bridge().core.invoke('http_get', { url: url, headers: headers });
  });
}

/**
 * @param {string} message
 * @returns {string} the chat request record
 */
function chatBody(message) {
  return JSON.stringify({ message: message, user_id: _config.userId });
}

/**
 * One chat request; the callback gets the answer or a failure text.
 * @param {string} message
 * @param {function(string)} onDone
 */
function apiChat(message, onDone) {
  const url = _config.apiUrl + '/api/chat';
  const body = chatBody(message);
  const shell = _canShell();
  const sent = shell ? _shellPost(url, apiHeaders(), body)
    : fetch(url, { method: 'POST', headers: apiHeaders(), body: body }).then(function (r) { return r.text(); });
  sent.then(function (text) {
    const d = JSON.parse(text);
    return d.response || d.error || 'Réponse inattendue';
  }).then(onDone, function (e) {
    // The relay rejects with its text; the page route's errors carry a message.
    const why = shell ? String(e) : e && e.message;
    onDone('Erreur réseau: ' + (why || 'connexion impossible'));
  });
}

/**
 * The label of one stream event, or null for none.
 * @param {object} ev
 * @returns {string|null}
 */
function statusLabel(ev) {
  if (!ev.status) return null;
  if (ev.status === 'executor' && ev.detail) return buildExecutorLabel(ev.detail);
  const label = lookup(NODE_LABELS, ev.status);
  return label === undefined ? ev.status : label;
}

/**
 * The streamed chat; falls back to the plain chat when the stream cannot
 * start. A stream that breaks or ends without its final event answers the
 * failure text, so that the loader never turns for ever.
 * @param {string} message
 * @param {function(string)} onStatus progress labels
 * @param {function(string)} onDone the text to show
 */
function apiChatStream(message, onStatus, onDone) {
  if (_canShell()) {
    apiChat(message, onDone);
    return;
  }
  let finished = false;
  /** @param {string} text */
  function finish(text) {
    if (finished) return;
    finished = true;
    onDone(text);
  }
  /** @param {string} line  @returns {boolean} the final event was handled */
  function handleLine(line) {
    if (line.slice(0, 6) !== 'data: ') return false;
    let ev;
    try {
      ev = JSON.parse(line.slice(6));
    } catch (e) {
      return false;
    }
    if (!ev || typeof ev !== 'object') return false;
    if (ev.done) {
      finish(ev.response || '');
      return true;
    }
    const label = statusLabel(ev);
    if (label !== null) onStatus(label);
    return false;
  }
  let reader;
  fetch(_config.apiUrl + '/api/chat/stream', { method: 'POST', headers: apiHeaders(), body: chatBody(message) })
    .then(function (r) {
      if (!r.ok || !r.body) throw new Error('stream');
      reader = r.body.getReader();
    })
    .then(function () {
      const decoder = new TextDecoder('utf-8');
      let buffer = '';
      /** @returns {Promise|undefined} */
      function pump() {
        return reader.read().then(function (chunk) {
          if (chunk.done) {
            buffer += decoder.decode();
            if (buffer.trim() !== '' && handleLine(buffer)) return;
            finish('Erreur réseau: connexion impossible');
            return;
          }
          buffer += decoder.decode(chunk.value, { stream: true });
          const lines = buffer.split('\n');
          buffer = lines.pop();
          // After the final event the rest of the stream is left unread.
          for (let i = 0; i < lines.length; i++) {
            if (handleLine(lines[i])) return;
          }
          return pump();
        });
      }
      return pump().then(null, function (e) {
        finish('Erreur réseau: ' + ((e && e.message) || 'connexion impossible'));
      });
    }, function () {
      apiChat(message, onDone);
    });
}

/**
 * @param {string} detail action "/" entity
 * @returns {string}
 */
function buildExecutorLabel(detail) {
  const parts = String(detail).split('/');
  const action = lookup(EXECUTOR_LABELS, parts[0]);
  const entity = parts.length > 1 ? lookup(ENTITY_LABELS, parts[1]) : undefined;
  return (action === undefined ? parts[0] : action) + (entity ? ' ' + entity : '') + '...';
}

/**
 * Shows a progress label in the loader, fading it over.
 * @param {string} label
 */
function updateShimmerText(label) {
  const el = document.querySelector('.ow-shimmer-text');
  if (!el) return;
  el.style.opacity = '0';
  setTimeout(function () {
    el.textContent = label;
    el.style.opacity = '1';
  }, 150);
}

/**
 * Sends a rating; fire and forget.
 * @param {string} rating "up" or "down"
 * @param {string} text the rated reply
 */
function apiFeedback(rating, text) {
  const url = _config.apiUrl + '/api/feedback';
  const body = JSON.stringify({ rating: rating, message: String(text).slice(0, 200), user_id: _config.userId });
  const sent = _canShell() ? _shellPost(url, apiHeaders(), body)
    : fetch(url, { method: 'POST', headers: apiHeaders(), body: body });
  sent.then(null, function () {});
}

/**
 * POSTs a multipart form on the page's own route and parses the reply.
 * @param {string} path
 * @param {Blob} file
 * @param {string} [name] file name
 * @returns {Promise<object>}
 */
function postForm(path, file, name) {
  return Promise.resolve().then(function () {
    const form = new FormData();
    if (name === undefined) form.append('file', file);
    else form.append('file', file, name);
    form.append('user_id', _config.userId);
    return fetch(_config.apiUrl + path, { method: 'POST', headers: keyHeader(), body: form });
  }).then(function (r) { return r.json(); });
}

/**
 * Sends a recording for transcription.
 * @param {Blob} blob
 * @param {function(?string, ?string)} onDone text, error
 */
function apiTranscribe(blob, onDone) {
  postForm('/api/transcribe', blob, 'recording.webm').then(function (d) {
    return [d.text || null, d.error || null];
  }).then(function (r) { onDone(r[0], r[1]); }, function (e) {
    onDone(null, (e && e.message) || null);
  });
}

/**
 * Uploads a file for analysis.
 * @param {File} file
 * @param {function(string)} onDone
 */
function apiAnalyzeDoc(file, onDone) {
  postForm('/api/analyze-doc', file).then(function (d) {
    return d.analysis || d.response || d.error || 'Fichier envoyé';
  }).then(onDone, function (e) {
    onDone('Erreur upload: ' + ((e && e.message) || 'échec'));
  });
}

/**
 * Asks for the past conversation; any failure gives an empty list.
 * @param {function(Array)} onDone
 */
function apiHistory(onDone) {
  Promise.resolve().then(function () {
    const url = _config.apiUrl + '/api/memory?user_id=' + encodeURIComponent(_config.userId);
    return _canShell() ? _shellGet(url, keyHeader())
      : fetch(url, { headers: keyHeader() }).then(function (r) { return r.text(); });
  }).then(function (text) {
    const d = JSON.parse(text);
    const h = d && d.history;
    return Array.isArray(h) ? h : [];
  }).then(onDone, function () {
    // Not sent, refused, not JSON, or JSON null.
    onDone([]);
  });
}
