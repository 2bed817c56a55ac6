'use strict';
// Shared fixtures of the widget tests: the fixture gateway, a page server on
// loopback, Debian's Chromium, a stub shell bridge, and the widget's sources
// loaded into a plain script context for its pure functions.

const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const vm = require('node:vm');
const { chromium } = require('playwright-core');

const ROOT = path.join(__dirname, '..', '..');
const SCREENSHOTS = path.join(ROOT, 'out', 'screenshots');
/**
 * How long a test waits for any state it expects before it fails: every
 * wait here (waitFor, waitRequests, Playwright's own waits through the
 * context's default timeout) is bounded by it. Sized for a small, busy
 * two-core machine; it only bounds a failure, a passing test never waits
 * for it. Tests wait for states this way, never for a time.
 */
const DEADLINE_MS = 120000;

/**
 * The served widget script, joined from src/widget/ by the command the build
 * runs, into a folder of this test process that goes when it ends: the tests
 * always take the sources as they are, built or not.
 */
const WIDGET_SCRIPT = (function () {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'veltora-widget-'));
  process.on('exit', function () { fs.rmSync(dir, { recursive: true, force: true }); });
  const file = path.join(dir, 'orrabot-widget.js');
  execFileSync(process.execPath, [path.join(ROOT, 'src', 'widget', 'join.js'), file], { stdio: 'inherit' });
  return file;
})();

/**
 * Starts the fixture gateway on a free loopback port.
 * @returns {Promise<object>} its address and control operations
 */
function startGateway() {
  const child = spawn('python3', [path.join(ROOT, 'tests', 'fixtures', 'gateway.py'), '--port', '0'],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise(function (resolve, reject) {
    const timer = setTimeout(function () { reject(new Error('gateway did not start')); }, DEADLINE_MS);
    child.on('error', reject);
    readline.createInterface({ input: child.stdout }).once('line', function (line) {
      clearTimeout(timer);
      const url = 'http://127.0.0.1:' + line.split(' ')[1];
      /** @param {string} p  @param {object} [body] */
      async function control(p, body) {
        const r = await fetch(url + '/__control/' + p, { method: 'POST', body: JSON.stringify(body || {}) });
        return r.json();
      }
      resolve({
        url: url,
        script: function (p, responses) { return control('script', { path: p, responses: responses }); },
        release: function (gate) { return control('release', { gate: gate }); },
        reset: function () { return control('reset'); },
        requests: async function (p) {
          const all = await control('requests');
          return all.filter(function (r) { return r.method !== 'OPTIONS' && (!p || r.path === p); });
        },
        preflights: async function () {
          return (await control('requests')).filter(function (r) { return r.method === 'OPTIONS'; });
        },
        /** Waits until n requests to path p have arrived, up to DEADLINE_MS. */
        waitRequests: async function (p, n) {
          const end = Date.now() + DEADLINE_MS;
          for (;;) {
            const got = await this.requests(p);
            if (got.length >= n) return got;
            if (Date.now() > end) throw new Error('gateway saw ' + got.length + ' requests to ' + p + ', wanted ' + n);
            await new Promise(function (r) { setTimeout(r, 25); });
          }
        },
        stop: function () { child.kill(); }
      });
    });
  });
}

/**
 * A page server on loopback: the served widget script, a host page, and
 * pages that tests register.
 * @returns {Promise<object>}
 */
function startPages() {
  const pages = new Map();
  const server = http.createServer(function (req, res) {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (url.pathname === '/orrabot-widget.js') {
      res.writeHead(200, { 'Content-Type': 'text/javascript' });
      res.end(fs.readFileSync(WIDGET_SCRIPT));
      return;
    }
    const page = pages.get(url.pathname) ||
      (url.pathname === '/host.html' ? { html: hostPage('') } : null);
    if (!page) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('not found');
      return;
    }
    const served = page.serve ? page.serve() : page;
    res.writeHead(200, Object.assign({ 'Content-Type': 'text/html; charset=utf-8' }, served.headers || {}));
    res.end(served.html);
  });
  return new Promise(function (resolve) {
    server.listen(0, '127.0.0.1', function () {
      resolve({
        url: 'http://127.0.0.1:' + server.address().port,
        add: function (p, html, headers) { pages.set(p, { html: html, headers: headers }); },
        /** Serves a page made anew for each request by serve(). */
        addServed: function (p, serve) { pages.set(p, { serve: serve }); },
        stop: function () { server.close(); }
      });
    });
  });
}

/**
 * A host page that loads the widget script; extra goes into the body first.
 * @param {string} extra
 * @returns {string}
 */
function hostPage(extra) {
  return '<!DOCTYPE html><html><head><meta charset="utf-8"><title>Hôte</title></head><body>' + extra +
    '<script src="/orrabot-widget.js"></script></body></html>';
}

/** The configured policy of the embedded pages, before the shell's additions. */
const PAGE_POLICY = "default-src * 'unsafe-inline' 'unsafe-eval' data: blob:; connect-src *; img-src * data: blob:; " +
  "style-src * 'unsafe-inline'; font-src * data:; frame-src *; media-src * blob:";

/**
 * dist/widget.html as the shell serves it: placeholders filled in, a fresh
 * style nonce, and the policy with 'self', the nonce and the script hashes.
 * @param {string} gatewayUrl
 * @param {string} apiKey
 * @returns {{html: function(): string, headers: function(): object}}
 */
function servedWidgetPage(gatewayUrl, apiKey) {
  const crypto = require('node:crypto');
  /** @param {string} text */
  function hash(text) { return "'sha256-" + crypto.createHash('sha256').update(text).digest('base64') + "'"; }
  return function () {
    const nonce = String(crypto.randomBytes(8).readBigUInt64LE());
    const html = fs.readFileSync(path.join(ROOT, 'dist', 'widget.html'), 'utf8')
      .replace(/%%VELTORA_STYLE_NONCE%%/g, nonce)
      .replace(/%%VELTORA_GATEWAY_URL%%/g, gatewayUrl)
      .replace(/%%VELTORA_GATEWAY_API_KEY%%/g, apiKey);
    const inline = /<script>([\s\S]*?)<\/script>/.exec(html)[1];
    const widget = fs.readFileSync(WIDGET_SCRIPT, 'utf8').replace(/\r\n/g, '\n');
    const policy = PAGE_POLICY.replace("style-src * 'unsafe-inline'", "style-src * 'unsafe-inline' 'self' 'nonce-" + nonce + "'") +
      "; script-src 'self' " + hash(widget) + ' ' + hash(inline);
    return { html: html, headers: { 'Content-Security-Policy': policy } };
  };
}

/** @returns {Promise<import('playwright-core').Browser>} Debian's Chromium */
function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    timeout: DEADLINE_MS,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', '--autoplay-policy=no-user-gesture-required']
  });
}

/**
 * A stub of the shell's bridge, installed before any page script. It records
 * every call in window.__bridgeCalls; http_post and http_get relay to the
 * address given with fetch, as the program's relay does; the window keeps a
 * place in physical pixels that setPosition moves.
 * @param {object} [opts] {x, y} of the window in physical pixels; noWindow
 * @returns {string} the init script
 */
function bridgeStub(opts) {
  return '(' + function (o) {
    const calls = window.__bridgeCalls = [];
    const place = { x: o.x || 0, y: o.y || 0 };
    window.__bridgePlace = place;
    const listeners = {};
    function invoke(cmd, args) {
      calls.push({ cmd: cmd, args: JSON.parse(JSON.stringify(args || {})) });
      const answer = window.__bridgeAnswers && window.__bridgeAnswers[cmd];
      if (answer) return Promise.resolve().then(function () { return answer(args); });
      if (cmd === 'http_post' || cmd === 'http_get') {
        return fetch(args.url, { method: cmd === 'http_post' ? 'POST' : 'GET', headers: args.headers, body: args.body })
          .then(function (r) { return r.text(); }, function (e) { return Promise.reject(String(e.message)); });
      }
      return Promise.resolve(null);
    }
    const win = {
      label: 'orrabot_widget',
      outerPosition: function () {
        calls.push({ cmd: 'outerPosition' });
        return Promise.resolve({ x: place.x, y: place.y });
      },
      setPosition: function (p) {
        calls.push({ cmd: 'setPosition', args: p });
        place.x = p.x * (window.devicePixelRatio || 1);
        place.y = p.y * (window.devicePixelRatio || 1);
        return Promise.resolve(null);
      },
      setResizable: function (b) { calls.push({ cmd: 'setResizable', args: b }); return Promise.resolve(null); },
      startDragging: function () { calls.push({ cmd: 'startDragging' }); return Promise.resolve(null); }
    };
    window.__WEBSHELL__ = {
      core: { invoke: invoke },
      event: {
        listen: function (name, handler) {
          (listeners[name] = listeners[name] || []).push(handler);
          calls.push({ cmd: 'listen', args: name });
          return Promise.resolve(function () {});
        },
        emit: function (name, payload) {
          (listeners[name] || []).forEach(function (h) { h({ event: name, id: 1, payload: payload }); });
          return Promise.resolve(null);
        }
      },
      window: o.noWindow ? undefined : { getCurrentWindow: function () { return win; } }
    };
  } + ')(' + JSON.stringify(opts || {}) + ');';
}

/**
 * Loads widget sources into a fresh script context, for pure functions.
 * @param {string[]} parts file names under src/widget/
 * @param {object} [globals]
 * @returns {vm.Context}
 */
function loadSources(parts, globals) {
  const ctx = vm.createContext(Object.assign({}, globals || {}));
  parts.forEach(function (name) {
    const file = path.join(ROOT, 'src', 'widget', name);
    vm.runInContext("'use strict';\n" + fs.readFileSync(file, 'utf8'), ctx, { filename: file });
  });
  return ctx;
}

/**
 * Waits for fn() to return a truthy value in the page, up to DEADLINE_MS.
 * @param {import('playwright-core').Page} page
 * @param {Function} fn
 * @param {*} [arg]
 */
function waitFor(page, fn, arg) {
  return page.waitForFunction(fn, arg, { timeout: DEADLINE_MS });
}

/**
 * @param {import('playwright-core').Page} page
 * @param {string} name file name without extension
 */
async function screenshot(page, name) {
  fs.mkdirSync(SCREENSHOTS, { recursive: true });
  await page.screenshot({ path: path.join(SCREENSHOTS, name + '.png') });
}

/**
 * Registers the hooks that give a test file Chromium, the fixture gateway
 * (reset before each test) and a page server.
 * @param {function(object)} [setup] runs once they are up
 * @returns {{browser: object, gw: object, pages: object}} filled in before the first test
 */
function useFixtures(setup) {
  const { before, after, beforeEach, afterEach } = require('node:test');
  const f = {};
  before(async function () {
    [f.browser, f.gw, f.pages] = await Promise.all([launchBrowser(), startGateway(), startPages()]);
    if (setup) setup(f);
  });
  after(async function () {
    await f.browser.close();
    f.gw.stop();
    f.pages.stop();
  });
  beforeEach(function () { return f.gw.reset(); });
  // Open pages keep their animations running; close them between tests.
  afterEach(function () {
    return Promise.all(f.browser.contexts().map(function (c) { return c.close(); }));
  });
  return f;
}

/**
 * Opens a page in a fresh browser context.
 * @param {import('playwright-core').Browser} browser
 * @param {string} url
 * @param {object} [opts] init: scripts run before the page's; context options
 * @returns {Promise<import('playwright-core').Page>}
 */
async function openPage(browser, url, opts) {
  const o = Object.assign({ viewport: { width: 1000, height: 700 } }, opts || {});
  const init = o.init || [];
  delete o.init;
  const context = await browser.newContext(o);
  context.setDefaultTimeout(DEADLINE_MS);
  for (const script of init) await context.addInitScript(script);
  const page = await context.newPage();
  page.on('pageerror', function (e) { page.__errors = (page.__errors || []).concat(String(e)); });
  await page.goto(url);
  return page;
}

/**
 * Starts the widget in the page and waits for its button (or pop-out layout).
 * @param {import('playwright-core').Page} page
 * @param {object} config
 */
async function initWidget(page, config) {
  await page.evaluate(function (c) { window.OrrabotWidget.init(c); }, config);
  await waitFor(page, function () { return document.getElementById('orrabot-helm') || document.getElementById('ow-chatbar'); });
}

/**
 * Waits for the n-th reply of the panel and gives its text and markup.
 * @param {import('playwright-core').Page} page
 * @param {number} n counted from 1, history entries excluded
 * @returns {Promise<{text: string, html: string}>}
 */
async function reply(page, n) {
  await waitFor(page, function (k) {
    return document.querySelectorAll('.ow-msg-bot:not(.ow-msg-loading):not(.ow-msg-history)').length >= k;
  }, n);
  return page.evaluate(function (k) {
    const r = document.querySelectorAll('.ow-msg-bot:not(.ow-msg-loading):not(.ow-msg-history) .ow-resp-text')[k - 1];
    return { text: r.textContent, html: r.innerHTML };
  }, n);
}

module.exports = {
  servedWidgetPage, useFixtures, openPage, initWidget, reply,
  ROOT, DEADLINE_MS, WIDGET_SCRIPT, startGateway, startPages, hostPage, launchBrowser, bridgeStub, loadSources, waitFor, screenshot
};
