// Pop-out: the chat in a window of its own.

const POPOUT_W = 420;
const POPOUT_H = 640;
const POPOUT_NAME = 'orrabot_detached';
const STANDALONE_PAGE = '/assets/borvak/orrabot.html';
const POPOUT_FONT = '-apple-system,BlinkMacSystemFont,Segoe UI,Roboto,sans-serif';

/** The current pop-out window, or null. */
let _detachedWindow = null;

/** @returns {string} the pop-out document's background */
function popoutBackground() {
  return isDark() ? '#0d0d0d' : '#f5f5f5';
}

/** Pops the chat out, or brings the existing pop-out forward. */
function detachWidget() {
  if (_detachedWindow && !_detachedWindow.closed) {
    _detachedWindow.focus();
    return;
  }
  const pip = root.documentPictureInPicture;
  if (!pip || typeof pip.requestWindow !== 'function') {
    _detachFallback();
    return;
  }
  Promise.resolve().then(function () {
    return pip.requestWindow({ width: POPOUT_W, height: POPOUT_H });
  }).then(function (win) {
    _detachedWindow = win;
    win.document.body.style.cssText = 'margin:0;font-family:' + POPOUT_FONT + ';background:' + popoutBackground() +
      ';height:100vh;overflow:hidden;';
    _injectWidgetIntoWindow(win);
    _hideParentWidget();
    win.addEventListener('pagehide', _restoreParentWidget);
  }).then(null, function () {
    _detachedWindow = null;
    _detachFallback();
  });
}

/** The pop-up path of the pop-out. */
function _detachFallback() {
  const L = root.screen.width / 2 - POPOUT_W / 2;
  const T = root.screen.height / 2 - POPOUT_H / 2;
  const features = 'width=' + POPOUT_W + ',height=' + POPOUT_H + ',left=' + L + ',top=' + T +
    ',resizable=yes,scrollbars=no,toolbar=no,menubar=no,location=no,status=no';
  let win = root.open(STANDALONE_PAGE, POPOUT_NAME, features);
  if (!win) {
    win = root.open('about:blank', POPOUT_NAME, features);
    if (!win) return;
    const d = win.document;
    d.open();
    d.write('<!DOCTYPE html><html><head><meta charset="utf-8"><title>Orrabot</title><style>' +
      '*{margin:0;padding:0;box-sizing:border-box;}body{font-family:' + POPOUT_FONT + ';background:' +
      popoutBackground() + ';height:100vh;overflow:hidden;}</style></head><body></body></html>');
    d.close();
    _injectWidgetIntoWindow(win);
  }
  _detachedWindow = win;
  _hideParentWidget();
  root.addEventListener('beforeunload', function () {
    if (win && !win.closed) win.close();
  });
  const watch = setInterval(function () {
    if (!_detachedWindow || _detachedWindow.closed) {
      clearInterval(watch);
      _restoreParentWidget();
    }
  }, 500);
}

/** @returns {?string} the address of the widget script */
function _getSelfSource() {
  const scripts = document.querySelectorAll('script[src]');
  for (let i = 0; i < scripts.length; i++) {
    if (scripts[i].src.indexOf('orrabot-widget') !== -1) return scripts[i].src;
  }
  return null;
}

/**
 * Writes the configuration and the widget script into a same-origin window.
 * @param {Window} win
 */
function _injectWidgetIntoWindow(win) {
  const copy = {};
  Object.keys(_config).forEach(function (k) { copy[k] = _config[k]; });
  const d = win.document;
  const cfg = d.createElement('script');
  cfg.textContent = 'window.__orrabotPopoutMode = true; window.__orrabotConfig = ' + JSON.stringify(copy) + ';';
  d.head.appendChild(cfg);
  const loader = d.createElement('script');
  const src = _getSelfSource();
  if (src) {
    loader.src = src;
  } else {
    // Nothing brings the script here; start it once something defines it.
    loader.textContent = 'var t = setInterval(function () { if (window.OrrabotWidget) { clearInterval(t); ' +
      'window.OrrabotWidget.init(window.__orrabotConfig); } }, 50);';
  }
  d.body.appendChild(loader);
}

/** Hides the host page's widget while the chat is popped out. */
function _hideParentWidget() {
  // In shell mode the open layout is inline: close it and shrink the window.
  if (_config.shellMode && widgetOpen) {
    hideShellLayout();
    _shellResize(false);
  }
  const helm = byId('orrabot-helm');
  if (helm) helm.style.display = 'none';
  const bar = byId('ow-chatbar');
  if (bar) bar.classList.remove('ow-open');
  const panel = byId('ow-response');
  if (panel) panel.classList.remove('ow-visible');
  widgetOpen = false;
}

/** Shows the host page's button again; the chat stays closed. */
function _restoreParentWidget() {
  _detachedWindow = null;
  const helm = byId('orrabot-helm');
  if (helm) helm.style.display = '';
}
