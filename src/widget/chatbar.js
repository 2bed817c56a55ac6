// Chat bar: the input and the button grid.

const DOC_PREFIX = 'cherche dans les documents ';
const SECRETARY_MESSAGE = 'lance un appel secrétaire';
const FILE_TYPES = '.pdf,.png,.jpg,.jpeg,.xlsx,.csv,.docx,.odt,.txt,.epub';
const GRIP_STYLE = 'position:absolute;bottom:0;right:0;width:20px;height:20px;display:block;opacity:0.5;' +
  'z-index:10;pointer-events:auto;cursor:nwse-resize;border-bottom-right-radius:8px;' +
  'background:linear-gradient(135deg,transparent 40%,rgba(128,128,128,0.4) 40%,transparent 50%,' +
  'rgba(128,128,128,0.4) 60%,transparent 65%,rgba(128,128,128,0.4) 80%);';

/**
 * Sends a text as the user's message, with the loader and the streamed chat.
 * @param {string} text
 */
function sendMessage(text) {
  appendUserMessage(text);
  showLoading();
  apiChatStream(text, updateShimmerText, showResponse);
}

/** @returns {HTMLElement} the chat bar, built on its first call */
function createChatBar() {
  if (chatBarEl) return chatBarEl;
  const f = _config.features;
  const shell = !!_config.shellMode;
  /** @param {string} id  @param {string} title  @param {string} icon  @param {string} [extra] */
  function button(id, title, icon, extra) {
    return '<button type="button" id="' + id + '" class="ow-gbtn' + (extra || '') + '" title="' + title + '">' +
      icon + '</button>';
  }
  const bar = document.createElement('div');
  bar.id = 'ow-chatbar';
  bar.innerHTML = '<div class="ow-input-wrap"><textarea id="ow-input" rows="1" placeholder="Écrivez un message...">' +
    '</textarea><div class="ow-resize-grip"></div></div><div class="ow-btn-grid">' +
    (f.fileUpload ? button('ow-attach', 'Joindre un fichier', ICON_ATTACH) : '') +
    (f.voiceInput ? button('ow-mic', 'Message vocal', ICON_MIC) : '') +
    (f.docSearch ? button('ow-doc', 'Chercher dans la doc', ICON_DOC) : '') +
    (f.secretary ? button('ow-call', 'Appel secrétaire IA', ICON_PHONE) : '') +
    button('ow-send', 'Envoyer', ICON_SEND, ' ow-accent') + '</div>';
  document.body.appendChild(bar);
  chatBarEl = bar;

  const input = bar.querySelector('#ow-input');
  const wrap = bar.querySelector('.ow-input-wrap');
  const grip = bar.querySelector('.ow-resize-grip');
  // Style attributes in markup are refused under the shell's policy.
  wrap.style.cssText = 'position:relative;flex:1;min-width:100px;';
  grip.style.display = 'none';

  function doSend() {
    const text = input.value.trim();
    if (!text) return;
    input.value = '';
    sendMessage(text);
  }
  bar.querySelector('#ow-send').addEventListener('click', doSend);
  input.addEventListener('keydown', function (e) {
    if (e.key === 'Enter' && !e.shiftKey) {
      e.preventDefault();
      doSend();
    }
  });

  const attach = bar.querySelector('#ow-attach');
  if (attach) attach.addEventListener('click', function () {
    const chooser = document.createElement('input');
    chooser.type = 'file';
    chooser.accept = FILE_TYPES;
    chooser.addEventListener('change', function () {
      const file = chooser.files && chooser.files[0];
      if (!file) return;
      appendUserMessage('📎 ' + file.name);
      showLoading();
      apiAnalyzeDoc(file, showResponse);
    });
    chooser.click();
  });

  const mic = bar.querySelector('#ow-mic');
  if (mic) wireMicrophone(mic, input, doSend);

  const doc = bar.querySelector('#ow-doc');
  if (doc) doc.addEventListener('click', function () {
    const text = input.value.trim();
    if (!text) {
      input.value = DOC_PREFIX;
      input.focus();
      return;
    }
    input.value = '';
    sendMessage(DOC_PREFIX + text);
  });

  const call = bar.querySelector('#ow-call');
  if (call) call.addEventListener('click', function () {
    showLoading();
    apiChatStream(SECRETARY_MESSAGE, updateShimmerText, showResponse);
  });

  if (typeof root.ResizeObserver === 'function') {
    new root.ResizeObserver(function () { syncPositions(); }).observe(input);
  }
  if (shell) wireGrip(grip, input);
  return bar;
}

/**
 * The microphone toggle: record, then transcribe and send.
 * @param {HTMLElement} mic
 * @param {HTMLTextAreaElement} input
 * @param {function()} doSend
 */
function wireMicrophone(mic, input, doSend) {
  let recording = false;
  let mediaRecorder = null;
  // A second click while the microphone request is pending is ignored.
  let asking = false;
  mic.addEventListener('click', function () {
    if (recording) {
      recording = false;
      mic.classList.remove('ow-recording');
      if (mediaRecorder && mediaRecorder.state === 'recording') mediaRecorder.stop();
      return;
    }
    if (asking) return;
    const devices = root.navigator && root.navigator.mediaDevices;
    if (!devices || typeof devices.getUserMedia !== 'function') {
      showResponse('Microphone non disponible.');
      return;
    }
    asking = true;
    devices.getUserMedia({ audio: true }).then(function (stream) {
      asking = false;
      startRecording(stream);
    }, function (e) {
      asking = false;
      showResponse('Micro non disponible: ' + ((e && e.message) || ''));
    });
  });

  /** @param {MediaStream} stream */
  function startRecording(stream) {
    const chunks = [];
    let rec, webm = false;
    try {
      webm = typeof MediaRecorder.isTypeSupported === 'function' && MediaRecorder.isTypeSupported('audio/webm');
      rec = webm ? new MediaRecorder(stream, { mimeType: 'audio/webm' }) : new MediaRecorder(stream);
    } catch (e) {
      stream.getTracks().forEach(function (t) { t.stop(); });
      showResponse('Micro non disponible: ' + ((e && e.message) || ''));
      return;
    }
    mediaRecorder = rec;
    recording = true;
    mic.classList.add('ow-recording');
    rec.addEventListener('dataavailable', function (e) {
      if (e.data && e.data.size) chunks.push(e.data);
    });
    rec.addEventListener('stop', function () {
      stream.getTracks().forEach(function (t) { t.stop(); });
      // A recorder without WebM types the blob itself; the file name stays.
      const blob = new Blob(chunks, { type: webm ? 'audio/webm' : rec.mimeType });
      showLoading();
      apiTranscribe(blob, function (text, error) {
        if (text) {
          input.value = text;
          doSend();
        } else {
          showResponse('Erreur transcription: ' + (error || 'inconnue'));
        }
      });
    });
    rec.start();
  }
}

/**
 * The shell-mode grip: enlarges the input and the widget window together.
 * @param {HTMLElement} grip
 * @param {HTMLTextAreaElement} input
 */
function wireGrip(grip, input) {
  grip.style.cssText = GRIP_STYLE;
  let resizing = false;
  let startX = 0, startY = 0, startH = 0;
  grip.addEventListener('pointerdown', function (e) {
    e.preventDefault();
    e.stopPropagation();
    resizing = true;
    startX = e.clientX;
    startY = e.clientY;
    startH = input.offsetHeight;
    try {
      grip.setPointerCapture(e.pointerId);
    } catch (err) { /* the pointer is already gone */ }
  });
  grip.addEventListener('pointermove', function (e) {
    if (!resizing) return;
    const dx = e.clientX - startX, dy = e.clientY - startY;
    const h = Math.max(38, startH + dy);
    input.style.height = h + 'px';
    const panel = byId('ow-response');
    if (panel) panel.style.bottom = (h + 44) + 'px';
    if (_canShell()) scheduleWindowResize(Math.max(SHELL_OPEN_W, SHELL_OPEN_W + dx), Math.max(SHELL_OPEN_H, SHELL_OPEN_H + dy));
  });
  function stop() { resizing = false; }
  grip.addEventListener('pointerup', stop);
  grip.addEventListener('pointercancel', stop);
}

/** The window resize booked for the next animation frame, or null. */
let pendingResize = null;

/**
 * Resizes the widget window at most once per animation frame, to the first
 * size asked for within it.
 * @param {number} width
 * @param {number} height
 */
function scheduleWindowResize(width, height) {
  if (pendingResize) return;
  pendingResize = { width: width, height: height };
  root.requestAnimationFrame(function () {
    const r = pendingResize;
    pendingResize = null;
    nativeResize(r.width, r.height);
  });
}
