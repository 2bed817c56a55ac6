// Configuration, constants and the state shared by the widget's parts.

/** Local-storage key of the button's saved place (browser mode). */
const POS_KEY = 'orrabot_helm_pos';
/** Width and height of the widget button, CSS pixels. */
const SIZE = 56;
/** Least width of the chat bar and the reply panel in browser mode. */
const BAR_W = 440;
/** Greatest height of the reply panel's message list in browser mode. */
const RESP_H = 400;
/** Most messages the reply panel keeps. */
const MAX_MESSAGES = 20;
/** Widget window sizes in shell mode, logical pixels. */
const SHELL_CLOSED_W = 68;
const SHELL_CLOSED_H = 68;
const SHELL_OPEN_W = 520;
const SHELL_OPEN_H = 560;
/** How far past a viewport edge a drag must go to pop the chat out. */
const EDGE_THRESHOLD = 15;
/** Label of the widget window, for the resize command. */
const WIDGET_LABEL = 'orrabot_widget';

/** The script's global object. */
const root = typeof globalThis !== 'undefined' ? globalThis
  : typeof window !== 'undefined' ? window : topThis;

/**
 * The widget configuration. Every part reads it at the moment of use.
 * `init` merges into it; unknown keys are kept and travel with a pop-out.
 */
const _config = {
  apiUrl: '',
  apiKey: '',
  userId: 'default',
  position: 'bottom-left',
  shape: 'helm',
  accent: '#F07840',
  theme: 'dark',
  features: {
    fileUpload: true,
    voiceInput: true,
    docSearch: true,
    secretary: false,
    feedback: true
  },
  onMessage: null,
  onOpen: null,
  onClose: null,
  shellMode: false
};

/** The chat is open. */
let widgetOpen = false;
/** The chat bar element, built on first need. */
let chatBarEl = null;
/** The history request has been made in this life of the widget. */
let historyLoaded = false;
/** The current browser-mode press has moved past its threshold. */
let dragged = false;
/** The widget runs inside a pop-out window. */
let _popoutMode = false;

/**
 * The shell's script bridge, looked up at each use: a page may get it late
 * and the widget must work without it.
 * @returns {object|null}
 */
function bridge() {
  const b = root.__WEBSHELL__;
  return b && typeof b === 'object' ? b : null;
}

/**
 * The bridge's current-window object, or null without a window interface.
 * @returns {object|null}
 */
function shellWindow() {
  const b = bridge();
  if (!b || !b.window || typeof b.window.getCurrentWindow !== 'function') return null;
  try {
    return b.window.getCurrentWindow() || null;
  } catch (e) {
    return null;
  }
}

/**
 * Calls a bridge operation without waiting for it; its failures are ignored.
 * @param {Function} fn
 */
function fireAndForget(fn) {
  try {
    const p = fn();
    if (p && typeof p.then === 'function') p.then(null, function () {});
  } catch (e) { /* the shell refused or lacks the operation */ }
}

/**
 * Calls one of the program's commands through the bridge, ignoring the
 * answer. Without the command interface nothing happens.
 * @param {string} cmd
 * @param {object} args
 */
function invokeQuietly(cmd, args) {
  const b = bridge();
  if (!b || !b.core || typeof b.core.invoke !== 'function') return;
  fireAndForget(function () { return b.core.invoke(cmd, args); });
}

/**
 * Asks the program to resize the widget window.
 * @param {number} width
 * @param {number} height
 */
function nativeResize(width, height) {
  invokeQuietly('resize_window', { label: WIDGET_LABEL, width: width, height: height });
}

/**
 * @param {string} id
 * @returns {HTMLElement|null}
 */
function byId(id) {
  return document.getElementById(id);
}
