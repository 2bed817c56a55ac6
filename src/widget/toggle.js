// Opening and closing the chat, and the widget window in shell mode.

const SHELL_FONT = "-apple-system,BlinkMacSystemFont,'Segoe UI',Roboto,Oxygen,Ubuntu,Cantarell,'Fira Sans'," +
  "'Droid Sans','Helvetica Neue',sans-serif";
const SPIN_EASE = 'cubic-bezier(0.2, 0.8, 0.3, 1)';

/** The closed window's place and the place the opening gave it, logical pixels. */
let _shellPlaces = null;

/**
 * The colours of the open shell-mode layout in the current theme.
 * @returns {object}
 */
function shellColours() {
  const dark = isDark();
  return {
    bg: dark ? '#111' : '#fff',
    border: dark ? '#333' : '#ddd',
    barText: dark ? '#e0e0e0' : 'rgb(82,82,82)',
    text: dark ? '#e0e0e0' : 'rgb(51,51,51)',
    shadow: 'rgba(0,0,0,' + (dark ? '0.25' : '0.08') + ') 0px 4px 24px 0px',
    closeBg: dark ? 'rgba(255,255,255,0.1)' : 'rgba(0,0,0,0.06)',
    closeText: dark ? '#aaa' : 'rgb(102,102,102)',
    gbtn: dark ? '#ccc' : 'rgb(85,85,85)'
  };
}

/**
 * Calls fn for each element matching sel inside parent.
 * @param {Element} parent
 * @param {string} sel
 * @param {function(HTMLElement)} fn
 */
function each(parent, sel, fn) {
  if (parent) parent.querySelectorAll(sel).forEach(fn);
}

/** Lays the open chat out inside the widget window. */
function applyShellLayout() {
  const c = shellColours();
  const bar = createChatBar();
  bar.style.cssText = 'position:fixed;bottom:8px;left:70px;right:8px;top:auto;display:flex;flex-direction:row;' +
    'align-items:flex-end;gap:8px;padding:10px 12px;z-index:10059;min-width:0;box-sizing:border-box;' +
    'background:' + c.bg + ';border:1px solid ' + c.border + ';border-radius:16px;box-shadow:' + c.shadow + ';' +
    'font-size:14px;font-family:' + SHELL_FONT + ';color:' + c.barText + ';';
  bar.classList.add('ow-open');
  each(bar, '.ow-input-wrap', function (e) { e.style.cssText = 'position:relative;flex:1;min-width:100px;'; });
  each(bar, '#ow-input', function (e) {
    e.style.cssText = 'width:100%;min-width:100px;height:40px;min-height:38px;max-height:50vh;resize:none;' +
      'box-sizing:border-box;background:transparent;border:1px solid rgba(128,128,128,0.2);border-radius:8px;' +
      'padding:8px 10px;font-size:14px;line-height:21px;font-family:' + SHELL_FONT + ';color:' + c.text +
      ';outline:none;';
  });
  each(bar, '.ow-btn-grid', function (e) {
    e.style.cssText = 'order:2;display:grid;grid-template-columns:repeat(3,30px);grid-template-rows:repeat(2,30px);' +
      'gap:4px;flex-shrink:0;';
  });
  each(bar, '.ow-gbtn:not(.ow-accent)', function (e) {
    e.style.cssText = 'width:30px;height:30px;display:flex;align-items:center;justify-content:center;' +
      'background:transparent;border:none;padding:0;border-radius:7px;color:' + c.gbtn + ';opacity:0.6;' +
      'transition:opacity 0.2s, background 0.2s;cursor:pointer;';
  });
  each(bar, '#ow-send', function (e) {
    e.style.cssText = 'width:30px;height:30px;display:flex;align-items:center;justify-content:center;' +
      'border-radius:50%;background:' + getAccent() + ';color:#fff;opacity:1;border:none;padding:0;cursor:pointer;';
  });
  each(bar, '.ow-gbtn svg', function (e) { e.style.cssText = 'width:18px;height:18px;'; });

  const panel = ensureResponseBubble();
  panel.style.cssText = 'position:fixed;top:8px;left:70px;right:8px;bottom:102px;display:block;opacity:1;' +
    'pointer-events:auto;z-index:10058;';
  each(panel, '.ow-resp-wrap', function (e) {
    e.style.cssText = 'width:100%;height:100%;min-width:0;position:relative;box-sizing:border-box;';
  });
  each(panel, '.ow-resp-inner', function (e) {
    e.style.cssText = 'height:100%;max-height:none;overflow-y:auto;box-sizing:border-box;border-radius:16px;' +
      'border:1px solid ' + c.border + ';box-shadow:' + c.shadow + ';background:' + c.bg + ';' +
      'padding:14px 36px 14px 16px;font-size:14px;line-height:21px;font-family:' + SHELL_FONT + ';color:' + c.text + ';';
  });
  each(panel, '.ow-resp-close', function (e) {
    e.style.cssText = 'display:block;position:absolute;top:8px;right:8px;width:22px;height:22px;z-index:10070;' +
      'border-radius:50%;border:none;background:' + c.closeBg + ';color:' + c.closeText + ';font-size:14px;' +
      'line-height:22px;text-align:center;padding:0;opacity:0.5;cursor:pointer;';
  });
  panel.classList.add('ow-visible');
}

/** Sets the open shell-mode layout's colours anew, after a theme change. */
function applyShellColours() {
  const c = shellColours();
  /** @param {HTMLElement} e  @param {string} text */
  function box(e, text) {
    e.style.background = c.bg;
    e.style.borderColor = c.border;
    e.style.color = text;
    e.style.boxShadow = c.shadow;
  }
  const bar = byId('ow-chatbar');
  if (bar) box(bar, c.barText);
  const input = byId('ow-input');
  if (input) input.style.color = c.text;
  const panel = byId('ow-response');
  each(panel, '.ow-resp-inner', function (e) { box(e, c.text); });
  each(panel, '.ow-resp-close', function (e) {
    e.style.background = c.closeBg;
    e.style.color = c.closeText;
  });
  each(bar, '.ow-gbtn:not(.ow-accent)', function (e) { e.style.color = c.gbtn; });
}

/** Hides the chat in shell mode before the window shrinks. */
function hideShellLayout() {
  const panel = byId('ow-response');
  if (panel) {
    panel.classList.remove('ow-visible');
    panel.style.cssText = 'display:none;visibility:hidden;';
    each(panel, '.ow-resp-wrap, .ow-resp-inner', function (e) { e.removeAttribute('style'); });
    each(panel, '.ow-resp-close', function (e) { e.style.cssText = 'display:none;'; });
  }
  const bar = byId('ow-chatbar');
  if (bar) {
    bar.classList.remove('ow-open');
    bar.style.cssText = 'display:none;visibility:hidden;';
    each(bar, '#ow-input, .ow-btn-grid, .ow-gbtn, .ow-gbtn svg', function (e) { e.removeAttribute('style'); });
  }
}

/**
 * @param {HTMLElement} helm
 * @param {string} z
 * @param {string} cursor
 */
function styleHelm(helm, z, cursor) {
  helm.style.width = SIZE + 'px';
  helm.style.height = SIZE + 'px';
  helm.style.display = 'block';
  helm.style.zIndex = z;
  helm.style.cursor = cursor;
}

/** Opens the chat when it is closed and closes it when it is open. */
function toggleWidget() {
  widgetOpen = !widgetOpen;
  const helm = byId('orrabot-helm');
  const shell = !!_config.shellMode;
  if (widgetOpen) {
    if (shell) {
      _shellResize(true);
      if (helm) styleHelm(helm, '10070', 'pointer');
      setTimeout(function () { animateHelm('ow-spinning', 4100); }, 100);
      applyShellLayout();
    } else {
      animateHelm('ow-spinning', 4100);
      createChatBar().classList.add('ow-open');
      syncPositions();
    }
    loadHistory();
    setTimeout(function () {
      const input = byId('ow-input');
      if (input) input.focus();
    }, 100);
    if (typeof _config.onOpen === 'function') _config.onOpen();
  } else {
    if (shell) {
      hideShellLayout();
      _shellResize(false);
      setTimeout(function () { animateHelm('ow-unspinning', 3100); }, 150);
      if (helm) styleHelm(helm, '10060', 'grab');
    } else {
      animateHelm('ow-unspinning', 3100);
      hideResponse();
      if (chatBarEl) chatBarEl.classList.remove('ow-open');
    }
    if (typeof _config.onClose === 'function') _config.onClose();
  }
}

/**
 * @param {object} a
 * @param {object} b
 * @returns {boolean} the two places are within a pixel of each other
 */
function samePlace(a, b) {
  return Math.abs(a.x - b.x) < 1 && Math.abs(a.y - b.y) < 1;
}

/**
 * The widget window's step of opening or closing. Closing puts the window
 * back where it was before the opening (moved along with any drag of the
 * open window), so the button lands where the user left it even after an
 * opening held at the top of the screen or a grip resize.
 * @param {boolean} open
 */
function _shellResize(open) {
  if (!_config.shellMode) return;
  const win = shellWindow();
  if (!win) return;
  document.body.style.background = 'transparent';
  document.body.style.overflow = 'hidden';
  let read;
  try {
    read = Promise.resolve(win.outerPosition());
  } catch (e) {
    return;
  }
  read.then(function (pos) {
    if (!pos || typeof pos.x !== 'number' || typeof pos.y !== 'number') return;
    const s = root.devicePixelRatio || 2;
    const x = pos.x / s, y = pos.y / s;
    let target;
    if (open) {
      target = { x: x, y: Math.max(0, y + SHELL_CLOSED_H - SHELL_OPEN_H) };
      _shellPlaces = { closed: { x: x, y: y }, opened: target };
    } else {
      const p = _shellPlaces;
      _shellPlaces = null;
      const here = { x: x, y: y };
      if (!p) target = { x: x, y: y + SHELL_OPEN_H - SHELL_CLOSED_H };
      else if (samePlace(here, p.opened) || samePlace(here, p.closed)) target = p.closed;
      else target = { x: p.closed.x + x - p.opened.x, y: p.closed.y + y - p.opened.y };
    }
    fireAndForget(function () { return win.setPosition({ x: target.x, y: target.y }); });
    if (open) nativeResize(SHELL_OPEN_W, SHELL_OPEN_H);
    else nativeResize(SHELL_CLOSED_W, SHELL_CLOSED_H);
    fireAndForget(function () { return win.setResizable(open); });
  }, function () {});
}

/**
 * Spins the button's drawing.
 * @param {string} cls "ow-spinning" or "ow-unspinning"
 * @param {number} ms how long the class stays
 */
function animateHelm(cls, ms) {
  const helm = byId('orrabot-helm');
  if (!helm) return;
  helm.classList.remove('ow-spinning', 'ow-unspinning');
  void helm.offsetWidth;
  helm.classList.add(cls);
  setTimeout(function () { helm.classList.remove(cls); }, ms);
  if (!_config.shellMode) return;
  const wheel = helm.querySelector('.ow-wheel');
  if (!wheel) return;
  const opening = cls === 'ow-spinning';
  wheel.style.transformBox = 'fill-box';
  wheel.style.transformOrigin = 'center';
  wheel.style.transition = 'transform ' + (opening ? '4s ' : '3s ') + SPIN_EASE;
  wheel.style.transform = opening ? 'rotate(720deg)' : 'rotate(-720deg)';
  setTimeout(function () {
    wheel.style.transition = '';
    wheel.style.transform = '';
  }, ms);
}
