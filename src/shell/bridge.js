// The script bridge, installed by the web-process extension in the main
// frame of every page before the page's own scripts run. It is called with
// the native transports (for calls without and with bytes) and the native
// page-transition notice, and returns
// the entry points the extension uses to answer calls, deliver events and
// read the document's address.
(function (post, postBytes, transition) {
  'use strict';
  // Taken now, before any page script can replace them.
  const PromiseCtor = Promise;
  const MapCtor = Map;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const freeze = Object.freeze;
  const defineProperty = Object.defineProperty;
  const StringCtor = String;
  const ArrayCtor = Array;
  const Uint8ArrayCtor = Uint8Array;
  const ArrayBufferCtor = ArrayBuffer;
  const isView = ArrayBuffer.isView;
  const addListener = EventTarget.prototype.addEventListener;
  const MutationObserverCtor = MutationObserver;
  const observeNode = MutationObserver.prototype.observe;
  const apply = Reflect.apply;
  // The document's own address, read through the engine's own getter: it
  // moves only with the document's own same-document navigations, never to
  // a load in progress.
  const urlOf = Function.prototype.call.bind(
    Object.getOwnPropertyDescriptor(Document.prototype, 'URL').get);
  /** The document this bridge speaks for. */
  let doc = document;

  /** Calls waiting for their answer, by transport id. */
  const pending = new MapCtor();
  /** Event handlers, by handler id: { event, handler }. */
  const listeners = new MapCtor();
  let nextCall = 1;
  let nextHandler = 1;
  let windowLabel = null;

  /**
   * Sends one message text, and the byte members taken out of it; the
   * promise settles with the shell's answer.
   * @param {string} text
   * @param {Array<Array<*>>} [members] [JSON pointer, Uint8Array] pairs
   * @returns {Promise<any>}
   */
  function send(text, members) {
    return new PromiseCtor(function (resolve, reject) {
      const id = nextCall++;
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        // Most calls carry no bytes: they cross without a members value,
        // which the engine would otherwise wrap on every call.
        if (members && members.length) postBytes(id, StringCtor(text), members, urlOf(doc));
        else post(id, StringCtor(text), urlOf(doc));
      } catch (e) {
        pending.delete(id);
        reject(StringCtor(e && e.message ? e.message : e));
      }
    });
  }

  /**
   * Sends one raw message text; the promise settles with the shell's answer.
   * @param {string} text
   * @returns {Promise<any>}
   */
  function ipc(text) {
    return send(text);
  }

  function message(cmd, args) {
    return stringify({ cmd: StringCtor(cmd), args: args === undefined ? {} : args });
  }

  /**
   * Calls a command or a shell operation ("plugin:AREA|OPERATION").
   * @param {string} cmd
   * @param {object} [args]
   * @returns {Promise<any>}
   */
  function invoke(cmd, args) {
    let text;
    try {
      text = message(cmd, args);
    } catch (e) {
      return PromiseCtor.reject(StringCtor(e && e.message ? e.message : e));
    }
    return ipc(text);
  }

  function op(area, name, args) {
    return invoke('plugin:' + area + '|' + name, args || {});
  }

  /**
   * @param {string} event
   * @param {function({event: string, id: number, payload: any})} handler
   * @returns {Promise<function(): Promise<void>>} the unlisten function
   */
  function listen(event, handler) {
    const id = nextHandler++;
    return op('event', 'listen', { event: event, handler: id }).then(function () {
      listeners.set(id, { event: StringCtor(event), handler: handler });
      return function () { return unlisten(event, id); };
    });
  }

  function unlisten(event, id) {
    listeners.delete(id);
    return op('event', 'unlisten', { event: event, eventId: id });
  }

  const core = freeze({ invoke: invoke, ipc: ipc });
  const event = freeze({
    listen: listen,
    unlisten: unlisten,
    emit: function (name, payload) { return op('event', 'emit', { event: name, payload: payload }); },
    emitTo: function (label, name, payload) {
      return op('event', 'emit_to', { target: label, event: name, payload: payload });
    },
  });

  // Window operations, camelCase on the page side; each takes at most one
  // value and acts on this page's window unless another label is given.
  const WINDOW_OPS = [
    'available_monitors', 'center', 'close', 'current_monitor', 'cursor_position', 'hide',
    'inner_position', 'inner_size', 'internal_toggle_maximize', 'is_always_on_top',
    'is_closable', 'is_decorated', 'is_enabled', 'is_focused', 'is_fullscreen',
    'is_maximizable', 'is_maximized', 'is_minimizable', 'is_minimized', 'is_resizable',
    'is_visible', 'maximize', 'minimize', 'monitor_from_point', 'outer_position', 'outer_size',
    'primary_monitor', 'scale_factor', 'set_always_on_top', 'set_decorations', 'set_focus',
    'set_position', 'set_resizable', 'set_size', 'set_title', 'show', 'start_dragging',
    'start_resize_dragging', 'theme', 'title', 'toggle_maximize', 'unmaximize', 'unminimize',
  ];

  function camel(name) {
    return name.replace(/_([a-z])/g, function (_, c) { return c.toUpperCase(); });
  }

  function windowHandle(label) {
    const handle = { label: label };
    WINDOW_OPS.forEach(function (name) {
      handle[camel(name)] = function (value) {
        const args = { label: label };
        if (value !== undefined) args.value = value;
        return op('window', name, args);
      };
    });
    return freeze(handle);
  }

  const windowApi = {
    getCurrentWindow: function () { return windowHandle(windowLabel); },
    getAllWindows: function () {
      return op('window', 'get_all_windows').then(function (labels) {
        return labels.map(windowHandle);
      });
    },
  };
  // Set once by the window's own start-up script, before the page runs.
  defineProperty(windowApi, '__init', {
    value: function (label) { if (windowLabel === null) windowLabel = StringCtor(label); },
  });

  const app = freeze({
    getName: function () { return op('app', 'name'); },
    getVersion: function () { return op('app', 'version'); },
    getIdentifier: function () { return op('app', 'identifier'); },
    getShellVersion: function () { return op('app', 'shell_version'); },
    getBundleType: function () { return op('app', 'bundle_type'); },
  });

  const opener = freeze({
    openUrl: function (url) { return op('opener', 'open_url', { url: url }); },
    openPath: function (path) { return op('opener', 'open_path', { path: path }); },
    revealItemInDir: function (path) { return op('opener', 'reveal_item_in_dir', { path: path }); },
  });

  /**
   * Bytes to send beside the text: the page's bytes at |pointer| are kept
   * in |members| and the text holds null in their place.
   * @param {any} value an ArrayBuffer, a typed array, or anything else (kept)
   * @param {string} pointer
   * @param {Array<Array<*>>} members
   * @returns {any}
   */
  function takeBytes(value, pointer, members) {
    let bytes = null;
    if (value instanceof ArrayBufferCtor) bytes = new Uint8ArrayCtor(value);
    else if (isView(value)) bytes = new Uint8ArrayCtor(value.buffer, value.byteOffset, value.byteLength);
    else return value;
    members.push([pointer, bytes]);
    return null;
  }

  /**
   * Copies the arguments with their byte members (file bytes, pixels, an
   * icon given as either) taken out into |members|.
   * @param {object} [args]
   * @param {string} pointer where |args| is in the arguments
   * @param {Array<Array<*>>} members
   * @returns {object}
   */
  function withoutBytes(args, pointer, members) {
    if (!args || typeof args !== 'object') return args;
    const out = {};
    for (const key in args) out[key] = args[key];
    if ('bytes' in out) out.bytes = takeBytes(out.bytes, pointer + '/bytes', members);
    if ('rgba' in out) out.rgba = takeBytes(out.rgba, pointer + '/rgba', members);
    if (out.icon && typeof out.icon === 'object') {
      if (out.icon instanceof ArrayBufferCtor || isView(out.icon)) {
        out.icon = takeBytes(out.icon, pointer + '/icon', members);
      } else if ('rgba' in out.icon) {
        out.icon = withoutBytes(out.icon, pointer + '/icon', members);
      }
    }
    return out;
  }

  /** A shell operation whose byte members cross as bytes. */
  function opWithBytes(area, name, args) {
    const members = [];
    let text;
    try {
      // Reading the bytes throws for a detached buffer: a rejection too.
      const plain = withoutBytes(args || {}, '', members);
      text = message('plugin:' + area + '|' + name, plain);
    } catch (e) {
      return PromiseCtor.reject(StringCtor(e && e.message ? e.message : e));
    }
    return send(text, members);
  }

  /**
   * One helper per operation of an area, named in camelCase; each takes
   * the operation's arguments object.
   * @param {string} area
   * @param {string[]} names
   * @param {object} [extra] further members
   * @returns {object}
   */
  function areaApi(area, names, extra) {
    const api = {};
    names.forEach(function (name) {
      api[camel(name)] = function (args) { return opWithBytes(area, name, args); };
    });
    for (const key in extra) api[key] = extra[key];
    return freeze(api);
  }

  // Resources made by these areas are numbers (resource ids) that belong
  // to this page until resources.close or until the page goes.
  const menu = areaApi('menu', [
    'append', 'create_default', 'get', 'insert', 'is_checked', 'is_enabled', 'items', 'new',
    'popup', 'prepend', 'remove', 'remove_at', 'set_accelerator', 'set_as_app_menu',
    'set_as_help_menu_for_nsapp', 'set_as_window_menu', 'set_as_windows_menu_for_nsapp',
    'set_checked', 'set_enabled', 'set_icon', 'set_text', 'text',
  ], { EVENT: 'webshell://menu' });
  const tray = areaApi('tray', [
    'get_by_id', 'new', 'remove_by_id', 'set_icon', 'set_icon_as_template', 'set_menu',
    'set_show_menu_on_left_click', 'set_temp_dir_path', 'set_title', 'set_tooltip', 'set_visible',
  ], { EVENT: 'webshell://tray' });
  const image = areaApi('image', ['from_bytes', 'from_path', 'new', 'rgba', 'size']);
  const resources = freeze({
    close: function (rid) { return op('resources', 'close', { rid: rid }); },
  });

  function shortcut(name) {
    return function (value) { return op('global-shortcut', name, { shortcut: value }); };
  }
  const globalShortcut = freeze({
    register: shortcut('register'),
    registerAll: shortcut('register_all'),
    unregister: shortcut('unregister'),
    unregisterAll: shortcut('unregister_all'),
    isRegistered: shortcut('is_registered'),
  });

  defineProperty(window, '__WEBSHELL__', {
    value: freeze({
      core: core,
      event: event,
      window: freeze(windowApi),
      app: app,
      opener: opener,
      globalShortcut: globalShortcut,
      menu: menu,
      tray: tray,
      image: image,
      resources: resources,
    }),
    enumerable: false,
    writable: false,
    configurable: false,
  });

  const entry = {
    /** The address of the document, as it reads now. */
    address: function () { return urlOf(doc); },
    /**
     * The document that took over this window object (and so this bridge)
     * from the blank document it was made for: the bridge speaks for it.
     */
    adopt: function () {
      doc = document;
      observe(doc);
    },
    /**
     * Settles call |id| with the shell's answer: JSON text, or when |isString|
     * the resolved string itself.
     * @param {number} id
     * @param {boolean} ok
     * @param {string} json
     * @param {boolean} [isString]
     */
    settle: function (id, ok, json, isString) {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      if (isString === true) {
        call.resolve(json);
        return;
      }
      let value;
      try {
        value = parse(json);
      } catch (e) {
        call.reject('malformed answer');
        return;
      }
      if (ok) call.resolve(value);
      else call.reject(typeof value === 'string' ? value : stringify(value));
    },
    /**
     * Resolves call |id| with bytes, which the page gets as an array of
     * numbers from 0 to 255.
     * @param {number} id
     * @param {Uint8Array} bytes
     */
    settleBytes: function (id, bytes) {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      const length = bytes.length;
      const value = new ArrayCtor(length);
      for (let i = 0; i < length; i++) value[i] = bytes[i];
      call.resolve(value);
    },
    /** Delivers an event to the handler registered under |id|. */
    dispatch: function (name, id, json) {
      const entry = listeners.get(id);
      if (!entry || entry.event !== name) return;
      let payload;
      try {
        payload = parse(json);
      } catch (e) {
        return;
      }
      try {
        entry.handler({ event: name, id: id, payload: payload });
      } catch (e) {
        setTimeout(function () { throw e; });
      }
    },
  };

  /**
   * Tells the extension when this document goes into the back/forward
   * cache or leaves for good (pagehide) and when it comes back (pageshow).
   * Only the browser's own events count. Added before any page script, on
   * capture, so no page listener runs first or stops it. Naming |entry|
   * here puts it in the scope that every function of the bridge keeps:
   * the extension holds it only weakly, so the document must.
   * @param {PageTransitionEvent} e
   */
  function onTransition(e) {
    if (!e.isTrusted || !entry) return;
    transition(e.type === 'pageshow', e.persisted === true);
  }
  function addTransitionListeners() {
    // Runs after page scripts too: nothing they can replace.
    apply(addListener, window, ['pageshow', onTransition, true]);
    apply(addListener, window, ['pagehide', onTransition, true]);
  }
  addTransitionListeners();
  // document.open() erases the window's listeners, ours among them, and
  // empties the document as it does: an observer of the document's
  // children, which the page cannot reach, adds them again (adding the
  // same listener twice changes nothing).
  const observer = new MutationObserverCtor(addTransitionListeners);
  const observe = function (d) { apply(observeNode, observer, [d, { childList: true }]); };
  observe(doc);

  return entry;
})
