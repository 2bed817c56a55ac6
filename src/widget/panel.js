// Reply panel: user bubbles, the loader, replies, feedback and history.

const USER_BUBBLE_STYLE = ';color:#fff;border-radius:16px 16px 4px 16px;padding:8px 14px;max-width:82%;' +
  'font-size:13px;text-align:left;word-break:break-word;line-height:1.45;box-shadow:0 1px 3px rgba(0,0,0,0.1);';
const FEEDBACK_BUTTON_STYLE = 'background:none;border:none;cursor:pointer;font-size:14px;opacity:0.4;' +
  'padding:2px 4px;border-radius:4px;-webkit-tap-highlight-color:transparent;';
/** A feedback command left in an assistant entry of the history. */
const FEEDBACK_COMMAND_RE = /\n*\/feedback\s+\S+\s+(?:up|down)(?![A-Za-z0-9_])/g;

/**
 * @param {string} tag
 * @param {string} [cls]
 * @returns {HTMLElement}
 */
function el(tag, cls) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  return e;
}

/** @returns {HTMLElement} the reply panel, built on first need */
function ensureResponseBubble() {
  let panel = byId('ow-response');
  if (panel) return panel;
  panel = el('div');
  panel.id = 'ow-response';
  const wrap = el('div', 'ow-resp-wrap');
  const close = el('button', 'ow-resp-close');
  close.type = 'button';
  close.textContent = '×';
  close.title = 'Fermer';
  close.addEventListener('click', function () {
    // The pop-out layout shows the panel whatever its class says: the close
    // button closes the pop-out window instead.
    if (_popoutMode) root.close();
    else if (_config.shellMode) toggleWidget();
    else hideResponse();
  });
  wrap.appendChild(el('div', 'ow-resp-inner'));
  wrap.appendChild(close);
  panel.appendChild(wrap);
  document.body.appendChild(panel);
  return panel;
}

/**
 * @param {HTMLElement} panel
 * @returns {HTMLElement} its message list
 */
function messageList(panel) {
  return panel.querySelector('.ow-resp-inner');
}

/**
 * Shows the panel with its list scrolled to the end.
 * @param {HTMLElement} panel
 */
function revealPanel(panel) {
  panel.classList.add('ow-visible');
  syncPositions();
  const list = messageList(panel);
  list.scrollTop = list.scrollHeight;
}

/** @param {HTMLElement} panel */
function removeLoader(panel) {
  const old = panel.querySelector('.ow-msg-loading');
  if (old) old.remove();
}

/** Shows a fresh loader; there is never more than one. */
function showLoading() {
  const panel = ensureResponseBubble();
  removeLoader(panel);
  const msg = el('div', 'ow-msg ow-msg-bot ow-msg-loading');
  const loader = el('div', 'ow-inline-loader');
  const spinner = el('div', 'ow-spinner');
  spinner.innerHTML = buildSpinnerSVG();
  const label = el('span', 'ow-shimmer-text');
  label.textContent = 'Chargement';
  loader.appendChild(spinner);
  loader.appendChild(label);
  msg.appendChild(loader);
  messageList(panel).appendChild(msg);
  revealPanel(panel);
}

/**
 * Keeps at most MAX_MESSAGES messages, removing the oldest first.
 * @param {HTMLElement} list
 */
function trimHistory(list) {
  const msgs = list.querySelectorAll('.ow-msg');
  for (let n = msgs.length; n > MAX_MESSAGES; n--) msgs[msgs.length - n].remove();
}

/**
 * A user bubble; the text and the accent never go through markup.
 * @param {string} text
 * @param {string} cls
 * @returns {HTMLElement}
 */
function userMessage(text, cls) {
  const msg = el('div', cls);
  msg.style.textAlign = 'right';
  const bubble = el('div', 'ow-msg-bubble');
  bubble.style.cssText = 'display:inline-block;background:' + getAccent() + USER_BUBBLE_STYLE;
  bubble.textContent = text;
  msg.appendChild(bubble);
  return msg;
}

/** @param {string} text the user's message */
function appendUserMessage(text) {
  const panel = ensureResponseBubble();
  const list = messageList(panel);
  list.appendChild(userMessage(text, 'ow-msg ow-msg-user'));
  trimHistory(list);
  revealPanel(panel);
}

/**
 * The feedback row of a reply.
 * @param {string} text the reply as received
 * @returns {HTMLElement}
 */
function feedbackRow(text) {
  const row = el('div', 'ow-feedback');
  row.style.cssText = 'display:flex;gap:4px;margin-top:4px;';
  const up = feedbackButton('ow-fb-up', '👍', 'Bonne réponse');
  const down = feedbackButton('ow-fb-down', '👎', 'Mauvaise réponse');
  /** @param {HTMLElement} on  @param {HTMLElement} off  @param {string} rating */
  function wire(on, off, rating) {
    on.addEventListener('click', function () {
      on.style.opacity = '1';
      off.style.opacity = '0.4';
      apiFeedback(rating, text);
    });
  }
  wire(up, down, 'up');
  wire(down, up, 'down');
  row.appendChild(up);
  row.appendChild(down);
  return row;
}

/**
 * @param {string} cls
 * @param {string} label
 * @param {string} title
 * @returns {HTMLElement}
 */
function feedbackButton(cls, label, title) {
  const b = el('button', cls);
  b.type = 'button';
  b.textContent = label;
  b.title = title;
  b.style.cssText = FEEDBACK_BUTTON_STYLE;
  return b;
}

/**
 * A reply is long past 4 lines or 200 UTF-16 code units.
 * @param {string} text
 * @returns {boolean}
 */
function isLongReply(text) {
  return text.split('\n').length > 4 || text.length > 200;
}

/**
 * Adds an assistant reply.
 * @param {string} text
 */
function showResponse(text) {
  const reply = text == null ? '' : String(text);
  const panel = ensureResponseBubble();
  const list = messageList(panel);
  removeLoader(panel);
  list.querySelectorAll('details.ow-compact[open]').forEach(function (d) { d.open = false; });
  const body = el('div', 'ow-resp-text');
  body.innerHTML = miniMarkdown(reply);
  const msg = el('div', 'ow-msg ow-msg-bot');
  if (isLongReply(reply)) {
    const details = el('details', 'ow-compact');
    details.open = true;
    const summary = el('summary');
    summary.textContent = '▾ Réponse';
    details.appendChild(summary);
    details.appendChild(body);
    msg.appendChild(details);
  } else {
    msg.appendChild(body);
  }
  if (_config.features.feedback) msg.appendChild(feedbackRow(reply));
  list.appendChild(msg);
  trimHistory(list);
  msg.querySelectorAll('.ow-suggestion-btn').forEach(function (b) {
    b.addEventListener('click', function () {
      const input = byId('ow-input');
      if (!input) return;
      input.value = b.getAttribute('data-msg') || '';
      input.focus();
    });
  });
  revealPanel(panel);
  if (typeof _config.onMessage === 'function') _config.onMessage(reply);
}

/** Hides the panel; its messages stay. */
function hideResponse() {
  const panel = byId('ow-response');
  if (panel) panel.classList.remove('ow-visible');
}

/** Requests the past conversation once per life of the widget and shows it. */
function loadHistory() {
  if (historyLoaded || !_config.apiUrl || !_config.apiKey) return;
  historyLoaded = true;
  apiHistory(function (entries) {
    if (!entries.length) return;
    const panel = ensureResponseBubble();
    const list = messageList(panel);
    if (list.querySelector('.ow-msg')) return;
    entries.slice(-10).forEach(function (entry) {
      const e = entry && typeof entry === 'object' ? entry : {};
      const content = e.content == null ? '' : String(e.content);
      if (e.role === 'user') {
        list.appendChild(userMessage(content, 'ow-msg ow-msg-user ow-msg-history'));
        return;
      }
      const msg = el('div', 'ow-msg ow-msg-bot ow-msg-history');
      const body = el('div', 'ow-resp-text');
      body.innerHTML = miniMarkdown(content.replace(FEEDBACK_COMMAND_RE, ''));
      msg.appendChild(body);
      list.appendChild(msg);
    });
    const sep = el('div', 'ow-history-sep');
    const label = el('span');
    label.textContent = 'conversation précédente ↑';
    sep.appendChild(label);
    list.appendChild(sep);
    list.scrollTop = list.scrollHeight;
  });
}
