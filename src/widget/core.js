// The widget's start, its public interface and the export.

/** Redraws the button when the page's theme attributes change. */
let _themeObserver = null;

/**
 * @param {*} v
 * @returns {boolean} v is a plain record
 */
function isRecord(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

/** Builds the widget in the page, once. */
function initWidget() {
  if (byId('orrabot-helm')) return;
  injectCSS();
  if (root.__orrabotPopoutMode) {
    _popoutMode = true;
    document.body.classList.add('ow-popout-mode');
    createChatBar().classList.add('ow-open');
    ensureResponseBubble().classList.add('ow-visible');
    loadHistory();
    setTimeout(function () {
      const input = chatBarEl && chatBarEl.querySelector('#ow-input');
      if (input) input.focus();
    }, 100);
    return;
  }
  const helm = document.createElement('div');
  helm.id = 'orrabot-helm';
  helm.title = 'Orrabot';
  helm.innerHTML = buildShapeSVG();
  placeHelm(helm);
  document.body.appendChild(helm);
  attachHelmHandlers(helm);
  if (!_themeObserver && typeof root.MutationObserver === 'function') {
    _themeObserver = new root.MutationObserver(function () {
      const h = byId('orrabot-helm');
      if (h) h.innerHTML = buildShapeSVG();
    });
    _themeObserver.observe(document.documentElement, {
      attributes: true,
      attributeFilter: ['data-theme', 'data-theme-mode']
    });
  }
}

/**
 * Places the button: shell mode in the window's corner, browser mode at the
 * configured place, else the saved one, else the configured corner.
 * @param {HTMLElement} helm
 */
function placeHelm(helm) {
  const st = helm.style;
  if (_config.shellMode) {
    st.position = 'absolute';
    st.left = '6px';
    st.bottom = '6px';
    st.top = 'auto';
    st.width = SIZE + 'px';
    st.height = SIZE + 'px';
    return;
  }
  const pos = _config.position;
  const saved = savedPos();
  if (isRecord(pos) && typeof pos.x === 'number' && typeof pos.y === 'number') {
    st.left = pos.x + 'px';
    st.top = pos.y + 'px';
  } else if (saved && isFinite(saved.x) && isFinite(saved.y)) {
    st.left = Math.max(0, Math.min(Number(saved.x), root.innerWidth - SIZE)) + 'px';
    st.top = Math.max(0, Math.min(Number(saved.y), root.innerHeight - SIZE)) + 'px';
  } else if (pos === 'bottom-right') {
    st.right = '16px';
    st.bottom = '16px';
  } else {
    st.left = '16px';
    st.bottom = '16px';
  }
}

/** Rebuilds the style element when it exists, and redraws the button. */
function restyle() {
  const css = byId('orrabot-widget-css');
  if (css) {
    css.remove();
    injectCSS();
  }
  const helm = byId('orrabot-helm');
  if (helm) helm.innerHTML = buildShapeSVG();
}

const OrrabotWidget = {
  /**
   * Merges options into the configuration and builds the widget when the
   * document is ready.
   * @param {object} [opts]
   */
  init: function (opts) {
    if (opts == null) opts = {};
    const g = root.__orrabotConfig;
    if (g) {
      Object.keys(g).forEach(function (k) {
        if (!Object.prototype.hasOwnProperty.call(opts, k)) opts[k] = g[k];
      });
    }
    Object.keys(opts).forEach(function (k) {
      const v = opts[k];
      if (k === 'features') {
        // A features value that is not a record leaves the flags alone.
        if (isRecord(v)) Object.keys(v).forEach(function (f) { _config.features[f] = v[f]; });
      } else {
        _config[k] = v;
      }
    });
    if (document.readyState === 'interactive' || document.readyState === 'complete') setTimeout(initWidget, 0);
    else root.addEventListener('DOMContentLoaded', initWidget);
  },
  /** Opens the chat when it is closed. */
  open: function () {
    if (!widgetOpen) toggleWidget();
  },
  /** Closes the chat when it is open. */
  close: function () {
    if (widgetOpen) toggleWidget();
  },
  /**
   * Sends a message as if the user had typed it.
   * @param {string} msg
   */
  send: function (msg) {
    const wasOpen = widgetOpen;
    if (!wasOpen) toggleWidget();
    setTimeout(function () {
      appendUserMessage(msg);
      showLoading();
      apiChatStream(msg, updateShimmerText, showResponse);
    }, wasOpen ? 0 : 500);
  },
  /**
   * @param {string} color
   */
  setAccent: function (color) {
    _config.accent = color;
    restyle();
    const send = byId('ow-send');
    if (send) {
      send.style.background = getAccent();
      send.style.color = '#fff';
    }
  },
  /**
   * @param {string} theme
   */
  setTheme: function (theme) {
    _config.theme = theme;
    restyle();
    if (_config.shellMode && widgetOpen) applyShellColours();
  },
  /**
   * @param {string} shape
   */
  setShape: function (shape) {
    _config.shape = shape;
    const helm = byId('orrabot-helm');
    if (helm) helm.innerHTML = buildShapeSVG();
  },
  /** Pops the chat out into a window of its own. */
  detach: function () {
    detachWidget();
  },
  /** @returns {string} the wheel drawing */
  _buildHelmSVG: function () {
    return buildSVG();
  },
  /** @returns {string} the compass drawing */
  _buildCompassSVG: function () {
    return buildCompassSVG();
  },
  /** Removes the widget from the page. */
  destroy: function () {
    ['orrabot-helm', 'ow-chatbar', 'ow-response', 'orrabot-widget-css'].forEach(function (id) {
      const e = byId(id);
      if (e) e.remove();
    });
    chatBarEl = null;
    widgetOpen = false;
    historyLoaded = false;
  },
  version: '1.0.0'
};

if (typeof module !== 'undefined' && module && module.exports) module.exports = OrrabotWidget;
else root.OrrabotWidget = OrrabotWidget;
if (root.__orrabotConfig) OrrabotWidget.init(root.__orrabotConfig);
