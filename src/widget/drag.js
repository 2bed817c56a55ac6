// Dragging the button, its saved place, and the chat following it.

/** The current browser-mode press went past a viewport edge. */
let _draggedOutside = false;
/** Browser-mode press: its point and the button's corner at the press. */
let _press = null;
/** Ends the pending shell-mode press, or null when none is pending. */
let _endShellPress = null;

/**
 * The button's place as laid out, without the hover scale that its bounding
 * box would include (which would make the saved place creep at each press).
 * @param {HTMLElement} helm
 * @returns {{left: number, top: number, right: number}}
 */
function helmRect(helm) {
  return { left: helm.offsetLeft, top: helm.offsetTop, right: helm.offsetLeft + helm.offsetWidth };
}

/** @returns {?{x: number, y: number}} the saved place */
function savedPos() {
  try {
    const v = JSON.parse(root.localStorage.getItem(POS_KEY));
    return v && typeof v === 'object' && v.x != null ? v : null;
  } catch (e) {
    return null;
  }
}

/**
 * @param {number} x
 * @param {number} y
 */
function savePos(x, y) {
  try {
    root.localStorage.setItem(POS_KEY, JSON.stringify({ x: x, y: y }));
  } catch (e) { /* no storage, or full */ }
}

/**
 * Starts a browser-mode press.
 * @param {number} cx
 * @param {number} cy
 */
function beginDrag(cx, cy) {
  const helm = byId('orrabot-helm');
  dragged = false;
  _draggedOutside = false;
  const r = helmRect(helm);
  _press = { x: cx, y: cy, left: r.left, top: r.top };
  // A button placed by a corner rule keeps its place once it is placed by
  // left and top.
  helm.style.left = r.left + 'px';
  helm.style.top = r.top + 'px';
  helm.style.bottom = 'auto';
  helm.style.right = 'auto';
}

/**
 * Follows the pointer, held inside the viewport.
 * @param {number} cx
 * @param {number} cy
 * @param {Event} [evt] a touch move, whose scrolling is cancelled
 */
function moveDrag(cx, cy, evt) {
  if (!_press) return;
  if (evt && evt.cancelable) evt.preventDefault();
  const helm = byId('orrabot-helm');
  if (!helm) return;
  const dx = cx - _press.x, dy = cy - _press.y;
  const vw = root.innerWidth, vh = root.innerHeight;
  if (Math.abs(dx) > 6 || Math.abs(dy) > 6) dragged = true;
  if (cx < -EDGE_THRESHOLD || cx > vw + EDGE_THRESHOLD || cy < -EDGE_THRESHOLD || cy > vh + EDGE_THRESHOLD) {
    _draggedOutside = true;
  }
  helm.style.left = Math.max(0, Math.min(_press.left + dx, vw - SIZE)) + 'px';
  helm.style.top = Math.max(0, Math.min(_press.top + dy, vh - SIZE)) + 'px';
  syncPositions();
}

/** Ends a browser-mode press: saves the place, then pops out or toggles. */
function endDrag() {
  _press = null;
  const helm = byId('orrabot-helm');
  if (!helm) return;
  const r = helmRect(helm);
  savePos(r.left, r.top);
  if (dragged && _draggedOutside) detachWidget();
  else if (!dragged) toggleWidget();
}

/**
 * Wires the button's press handling for the mode in use.
 * @param {HTMLElement} helm
 */
function attachHelmHandlers(helm) {
  if (_config.shellMode) {
    helm.addEventListener('mousedown', shellPress);
    return;
  }
  helm.addEventListener('mousedown', function (e) {
    if (e.button !== 0) return;
    e.preventDefault();
    beginDrag(e.clientX, e.clientY);
    /** @param {MouseEvent} m */
    function move(m) { moveDrag(m.clientX, m.clientY); }
    function up() {
      document.removeEventListener('mousemove', move);
      document.removeEventListener('mouseup', up);
      endDrag();
    }
    document.addEventListener('mousemove', move);
    document.addEventListener('mouseup', up);
  });
  helm.addEventListener('touchstart', function (e) {
    const t = e.touches[0];
    if (!t) return;
    // Cancelling the start keeps the web view from deriving mouse events,
    // so a tap is one press.
    if (e.cancelable) e.preventDefault();
    beginDrag(t.clientX, t.clientY);
    /** @param {TouchEvent} m */
    function move(m) {
      const p = m.touches[0];
      if (p) moveDrag(p.clientX, p.clientY, m);
    }
    function end() {
      document.removeEventListener('touchmove', move);
      document.removeEventListener('touchend', end);
      document.removeEventListener('touchcancel', end);
      endDrag();
    }
    document.addEventListener('touchmove', move, { passive: false });
    document.addEventListener('touchend', end);
    // A cancelled touch ends the press as a release would.
    document.addEventListener('touchcancel', end);
  }, { passive: false });
}

/**
 * Shell mode: a press toggles the chat, or drags the whole window once the
 * mouse has moved more than 4 screen pixels.
 * @param {MouseEvent} e
 */
function shellPress(e) {
  if (e.button !== 0) return;
  e.preventDefault();
  // A press whose release the page's right-click guard swallowed is still
  // pending: it ends here rather than toggling along with this one.
  if (_endShellPress) _endShellPress();
  const helm = e.currentTarget;
  const win = shellWindow();
  if (!win) {
    toggleWidget();
    return;
  }
  const sx = e.screenX, sy = e.screenY;
  /** @param {MouseEvent} m */
  function move(m) {
    // No button held: the release went unseen, so the press is over.
    if ((m.buttons & 1) === 0) {
      stop();
      return;
    }
    if (Math.abs(m.screenX - sx) <= 4 && Math.abs(m.screenY - sy) <= 4) return;
    stop();
    helm.style.transition = 'transform 0.15s ease';
    helm.style.transform = 'scale(1.08)';
    fireAndForget(function () { return win.startDragging(); });
    setTimeout(function () {
      helm.style.transition = 'transform 0.2s ease';
      helm.style.transform = '';
      setTimeout(function () { helm.style.transition = ''; }, 250);
    }, 200);
  }
  function up() {
    stop();
    helm.style.transform = '';
    toggleWidget();
  }
  function stop() {
    document.removeEventListener('mousemove', move);
    document.removeEventListener('mouseup', up);
    if (_endShellPress === stop) _endShellPress = null;
  }
  _endShellPress = stop;
  document.addEventListener('mousemove', move);
  document.addEventListener('mouseup', up);
}

/** Keeps the chat bar and the reply panel beside the button (browser mode). */
function syncPositions() {
  if (_popoutMode || (_config.shellMode && widgetOpen)) return;
  const helm = byId('orrabot-helm');
  if (!helm) return;
  const r = helmRect(helm);
  const bar = byId('ow-chatbar');
  const w = (bar && bar.offsetWidth) || BAR_W;
  const vw = root.innerWidth, vh = root.innerHeight;
  const left = Math.min(r.right + 8, vw - w - 8);
  const top = Math.max(4, Math.min(r.top + SIZE / 2 - 28, vh - 60));
  if (bar) {
    bar.style.left = left + 'px';
    bar.style.top = top + 'px';
  }
  const panel = byId('ow-response');
  if (!panel) return;
  panel.style.left = left + 'px';
  const wrap = panel.querySelector('.ow-resp-wrap');
  if (bar && wrap) wrap.style.width = bar.offsetWidth + 'px';
  const list = panel.querySelector('.ow-resp-inner');
  const h = list ? Math.min(list.scrollHeight, RESP_H) : RESP_H;
  panel.style.top = Math.max(4, top - h - 4) + 'px';
}
