'use strict';
// The widget's start and public interface in Chromium: configuration merge,
// modes, placement, send timing, destroy, the styles under a nonce policy.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./helpers');

const f = h.useFixtures(function () {
  f.pages.add('/twice.html', '<!DOCTYPE html><html><head><script src="/orrabot-widget.js"></script><script>' +
    'OrrabotWidget.init({ accent: "#00ff00" }); OrrabotWidget.init({ shape: "compass" });' +
    'window.__builtBeforeParse = !!document.getElementById("orrabot-helm");</script></head><body><p>x</p></body></html>');
  f.pages.add('/own-helm.html', h.hostPage('<div id="orrabot-helm">hôte</div>'));
  f.pages.add('/nonce.html', '<!DOCTYPE html><html><head><meta charset="utf-8"><style nonce="n0nce42">' +
    'html, body { margin: 0; background: #eee; }</style></head><body>' +
    '<script src="/orrabot-widget.js"></script></body></html>', {
    'Content-Security-Policy': "default-src 'self'; connect-src *; script-src 'self'; style-src 'self' 'nonce-n0nce42'"
  });
  f.pages.add('/hostile.html', '<!DOCTYPE html><html><head><meta charset="utf-8"><script>' +
    'var initWidget = 1, escHtml = 2, _config = 3, toggleWidget = 4, root = 5; var module = { exports: 0 };' +
    'Object.freeze(Object.prototype); Object.freeze(Array.prototype); Object.freeze(Function.prototype);' +
    'Object.freeze(String.prototype); Object.freeze(Promise.prototype);' +
    '</script></head><body><script src="/orrabot-widget.js"></script></body></html>');
});

/**
 * @param {string} [path]
 * @param {object} [opts] openPage options
 */
function host(path, opts) {
  return h.openPage(f.browser, f.pages.url + (path || '/host.html'), opts);
}

/** @param {import('playwright-core').Page} page */
function helmBox(page) {
  return page.evaluate(function () {
    const r = document.getElementById('orrabot-helm').getBoundingClientRect();
    return { left: r.left, top: r.top, right: innerWidth - r.right, bottom: innerHeight - r.bottom };
  });
}

test('defaults: browser mode, 16 px from the left and bottom, the wheel', async function () {
  const page = await host();
  await h.initWidget(page);
  const got = await page.evaluate(function () {
    const b = document.getElementById('orrabot-helm');
    const cs = getComputedStyle(b);
    return {
      title: b.title, position: cs.position, z: cs.zIndex, w: b.offsetWidth,
      wheel: !!b.querySelector('#bo'), styles: document.querySelectorAll('#orrabot-widget-css').length,
      keys: Object.keys(window.OrrabotWidget), version: window.OrrabotWidget.version
    };
  });
  assert.deepEqual(got, {
    title: 'Orrabot', position: 'fixed', z: '10060', w: 56, wheel: true, styles: 1,
    keys: ['init', 'open', 'close', 'send', 'setAccent', 'setTheme', 'setShape', 'detach', '_buildHelmSVG',
      '_buildCompassSVG', 'destroy', 'version'],
    version: '1.0.0'
  });
  const box = await helmBox(page);
  assert.equal(box.left, 16);
  assert.equal(box.bottom, 16);
});

test('placement rules', async function (t) {
  /** [name, saved value or null, config, expected left/top/right/bottom subset] */
  const cases = [
    ['a position record beats a saved place, unclamped', '{"x":300,"y":200}', { position: { x: -20, y: 30 } },
      { left: -20, top: 30 }],
    ['a saved place beats bottom-right, pulled inside', '{"x":5000,"y":-40}', { position: 'bottom-right' },
      { left: 1000 - 56, top: 0 }],
    ['bottom-right', null, { position: 'bottom-right' }, { right: 16, bottom: 16 }],
    ['a saved value without x is no place', '{"y":10}', {}, { left: 16, bottom: 16 }],
    ['a saved value that is not JSON is no place', '{x', {}, { left: 16, bottom: 16 }],
    ['shell mode ignores both', '{"x":300,"y":200}', { shellMode: true, position: { x: 1, y: 2 } },
      { left: 6, bottom: 6 }]
  ];
  for (const [name, saved, config, expected] of cases) {
    await t.test(name, async function () {
      const init = saved === null ? [] : ['localStorage.setItem("orrabot_helm_pos", ' + JSON.stringify(saved) + ')'];
      const page = await host('/host.html', { init: init });
      await h.initWidget(page, config);
      const box = await helmBox(page);
      for (const k of Object.keys(expected)) assert.equal(box[k], expected[k], k);
      await page.context().close();
    });
  }
});

test('configuration merge: features, the global configuration, keys without value', async function () {
  const page = await host('/host.html', { init: ['window.__orrabotConfig = { userId: "a", apiKey: "k" };'] });
  // The script started itself from the global configuration.
  await h.waitFor(page, function () { return document.getElementById('orrabot-helm'); });
  await page.evaluate(function (url) {
    window.OrrabotWidget.init({ apiUrl: url, userId: 'b', features: { docSearch: false } });
  }, f.gw.url);
  await page.evaluate(function () { window.OrrabotWidget.open(); });
  const buttons = await page.$$eval('.ow-gbtn', function (bs) { return bs.map(function (b) { return b.id; }); });
  assert.deepEqual(buttons, ['ow-attach', 'ow-mic', 'ow-send']);

  const users = [];
  for (const opts of [{}, { userId: 'b' }, { userId: undefined }]) {
    await page.evaluate(function (o) {
      if ('userId' in o && o.userId === null) o.userId = undefined;
      window.OrrabotWidget.init(o);
      window.OrrabotWidget.send('m');
    }, 'userId' in opts && opts.userId === undefined ? { userId: null } : opts);
    const reqs = await f.gw.waitRequests('/api/chat/stream', users.length + 1);
    users.push(JSON.parse(reqs[users.length].body).user_id);
  }
  assert.deepEqual(users, ['a', 'b', undefined]);
});

test('init returns before the build; two early calls build once', async function () {
  const page = await host();
  const built = await page.evaluate(function () {
    window.OrrabotWidget.init();
    const now = !!document.getElementById('orrabot-helm');
    window.OrrabotWidget.setShape('compass');
    return now;
  });
  assert.equal(built, false);
  await h.waitFor(page, function () { return document.querySelector('#orrabot-helm #cg'); });

  const early = await host('/twice.html');
  await h.waitFor(early, function () { return document.getElementById('orrabot-helm'); });
  const got = await early.evaluate(function () {
    const b = document.getElementById('orrabot-helm');
    return {
      before: window.__builtBeforeParse, helms: document.querySelectorAll('#orrabot-helm').length,
      styles: document.querySelectorAll('style').length, compass: !!b.querySelector('#cg'),
      green: b.innerHTML.indexOf('#00ff00') !== -1
    };
  });
  assert.deepEqual(got, { before: false, helms: 1, styles: 1, compass: true, green: true });
});

test('a page with its own orrabot-helm gets nothing', async function () {
  const page = await host('/own-helm.html');
  await page.evaluate(function () { window.OrrabotWidget.init(); });
  await page.evaluate(function () { return new Promise(function (r) { setTimeout(r, 20); }); });
  const got = await page.evaluate(function () {
    return [document.querySelectorAll('#orrabot-helm').length, !!document.getElementById('orrabot-widget-css')];
  });
  assert.deepEqual(got, [1, false]);
});

test('open, close and send timing', async function () {
  const page = await host();
  await h.initWidget(page, { apiUrl: f.gw.url, apiKey: 'k' });
  await page.evaluate(function () {
    window.__calls = [];
    window.OrrabotWidget.init({
      onOpen: function () { window.__calls.push('open'); },
      onClose: function () { window.__calls.push('close'); }
    });
  });
  const seq = await page.evaluate(async function () {
    const W = window.OrrabotWidget;
    W.close();
    W.open();
    W.open();
    W.close();
    W.close();
    const tick = function () { return new Promise(function (r) { setTimeout(r, 0); }); };
    W.send('fermé');
    const openedAtOnce = document.getElementById('ow-chatbar').classList.contains('ow-open');
    await tick();
    const afterTick = document.querySelectorAll('.ow-msg-user').length;
    return { calls: window.__calls.slice(), openedAtOnce: openedAtOnce, afterTick: afterTick };
  });
  assert.deepEqual(seq, { calls: ['open', 'close', 'open'], openedAtOnce: true, afterTick: 0 });
  await h.waitFor(page, function () { return document.querySelectorAll('.ow-msg-user').length === 1; });
  const open = await page.evaluate(async function () {
    window.OrrabotWidget.send('  ouvert  ');
    const now = document.querySelectorAll('.ow-msg-user').length;
    await new Promise(function (r) { setTimeout(r, 0); });
    const users = document.querySelectorAll('.ow-msg-user .ow-msg-bubble');
    return { now: now, text: users[users.length - 1].textContent, loaders: document.querySelectorAll('.ow-msg-loading').length };
  });
  assert.deepEqual(open, { now: 1, text: '  ouvert  ', loaders: 1 });
  const reqs = await f.gw.waitRequests('/api/chat/stream', 2);
  // Both are sent unchanged; the two requests may reach the gateway in either order.
  assert.deepEqual(reqs.map(function (r) { return JSON.parse(r.body).message; }).sort(), ['  ouvert  ', 'fermé']);
});

test('destroy, then init builds again and asks for the history anew', async function () {
  const page = await host();
  await h.initWidget(page, { apiUrl: f.gw.url, apiKey: 'k' });
  await page.evaluate(function () { window.OrrabotWidget.open(); });
  await f.gw.waitRequests('/api/memory', 1);
  const gone = await page.evaluate(function () {
    window.OrrabotWidget.destroy();
    return ['orrabot-helm', 'ow-chatbar', 'ow-response', 'orrabot-widget-css'].filter(function (id) {
      return document.getElementById(id);
    });
  });
  assert.deepEqual(gone, []);
  await h.initWidget(page, {});
  const closed = await page.evaluate(function () { return !document.getElementById('ow-chatbar'); });
  assert.equal(closed, true);
  await page.evaluate(function () { window.OrrabotWidget.open(); });
  await f.gw.waitRequests('/api/memory', 2);
});

test('accent, theme and shape changes redraw what exists', async function () {
  const page = await host();
  const before = await page.evaluate(function () {
    window.OrrabotWidget.setAccent('#123456');
    window.OrrabotWidget.setTheme('light');
    return !!document.getElementById('orrabot-widget-css');
  });
  assert.equal(before, false);
  await h.initWidget(page, {});
  const got = await page.evaluate(function () {
    const W = window.OrrabotWidget;
    const b = document.getElementById('orrabot-helm');
    const css = function () { return document.getElementById('orrabot-widget-css').textContent; };
    const r = { built: b.innerHTML.indexOf('#123456') !== -1 && css().indexOf('--ow-accent:#123456') !== -1 };
    W.open();
    W.setAccent('#abcdef');
    r.accent = css().indexOf('--ow-accent:#abcdef;--ow-accent-rgb:171, 205, 239') !== -1 &&
      b.innerHTML.indexOf('#abcdef') !== -1;
    r.send = document.getElementById('ow-send').style.background;
    W.setAccent('javascript:x');
    r.fallback = document.getElementById('ow-send').style.background;
    const oldSvg = b.firstChild;
    document.documentElement.setAttribute('data-theme', 'x');
    return new Promise(function (resolve) {
      setTimeout(function () {
        r.redrawn = b.firstChild !== oldSvg;
        W.setShape('Compass');
        r.wheel = !!b.querySelector('#bo');
        W.setShape('compass');
        r.compass = !!b.querySelector('#cg');
        r.styles = document.querySelectorAll('#orrabot-widget-css').length;
        resolve(r);
      }, 0);
    });
  });
  assert.deepEqual(got, {
    built: true, accent: true, send: 'rgb(171, 205, 239)', fallback: 'rgb(240, 120, 64)', redrawn: true,
    wheel: true, compass: true, styles: 1
  });
});

test('under a policy with a style nonce the widget is still styled', async function () {
  const page = await host('/nonce.html', {
    init: ['window.__violations = []; document.addEventListener("securitypolicyviolation", function (e) {' +
      ' window.__violations.push(e.violatedDirective + " " + e.sample); });']
  });
  await h.initWidget(page, { apiUrl: f.gw.url, apiKey: 'k' });
  await page.evaluate(function () { window.OrrabotWidget.send('m'); });
  await h.reply(page, 1);
  const got = await page.evaluate(function () {
    const cs = function (sel) { return getComputedStyle(document.querySelector(sel)); };
    return {
      helm: cs('#orrabot-helm').position + ' ' + cs('#orrabot-helm').zIndex,
      bar: cs('#ow-chatbar').display + ' ' + cs('#ow-chatbar').zIndex,
      wrap: cs('.ow-input-wrap').position + ' ' + cs('.ow-input-wrap').flexGrow,
      grip: cs('.ow-resize-grip').display,
      feedback: cs('.ow-feedback').display + ' ' + cs('.ow-fb-up').opacity,
      bubble: cs('.ow-msg-bubble').backgroundColor,
      violations: window.__violations
    };
  });
  assert.deepEqual(got, {
    helm: 'fixed 10060', bar: 'flex 10059', wrap: 'relative 1', grip: 'none', feedback: 'flex 0.4',
    bubble: 'rgb(240, 120, 64)', violations: []
  });
});

test('a hostile page with clashing globals and frozen prototypes', async function () {
  const page = await host('/hostile.html');
  await h.initWidget(page, { apiUrl: f.gw.url, apiKey: 'k' });
  await page.evaluate(function () { window.OrrabotWidget.send('m'); });
  assert.match((await h.reply(page, 1)).text, /Voici le point/);
  assert.deepEqual(page.__errors || [], []);
});

test('screenshots of the wheel and the compass in both looks', async function () {
  for (const shape of ['helm', 'compass']) {
    for (const theme of ['dark', 'light']) {
      const page = await host('/host.html', { viewport: { width: 120, height: 120 } });
      await h.initWidget(page, { shape: shape, theme: theme, position: { x: 32, y: 32 } });
      await page.evaluate(function (bg) { document.body.style.background = bg; }, theme === 'dark' ? '#222' : '#f4f4f4');
      await h.screenshot(page, 'button-' + shape + '-' + theme);
      await page.context().close();
    }
  }
});
