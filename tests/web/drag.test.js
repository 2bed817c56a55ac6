'use strict';
// Browser mode: dragging the button with the mouse and by touch, its saved
// place, the chat following it, and the pop-up pop-out.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./helpers');

const STANDALONE = '<!DOCTYPE html><html><head><meta charset="utf-8"><title>Orrabot service</title></head><body>' +
  '<script>window.__orrabotPopoutMode = true; window.__orrabotConfig = {};</script>' +
  '<script src="/orrabot-widget.js"></script></body></html>';
const f = h.useFixtures(function (fx) {
  fx.pages.add('/assets/borvak/orrabot.html', STANDALONE);
  fx.pages.add('/tall.html', h.hostPage('<div style="height:3000px"></div>'));
});

/**
 * A host page with the widget at a configured or default place. The page
 * offers no Document Picture-in-Picture, so pop-outs take the pop-up path.
 * @param {object} [config]
 * @param {object} [opts] openPage options; path: the host page (/host.html)
 */
async function hostWidget(config, opts) {
  const o = Object.assign({}, opts || {});
  o.init = ['delete window.documentPictureInPicture;'].concat(o.init || []);
  const path = o.path || '/host.html';
  delete o.path;
  const page = await h.openPage(f.browser, f.pages.url + path, o);
  await h.initWidget(page, Object.assign({ apiUrl: f.gw.url, apiKey: 'k' }, config || {}));
  return page;
}

/** @param {import('playwright-core').Page} page */
function state(page) {
  return page.evaluate(function () {
    const b = document.getElementById('orrabot-helm');
    const bar = document.getElementById('ow-chatbar');
    return {
      left: parseFloat(b.style.left), top: parseFloat(b.style.top), saved: localStorage.getItem('orrabot_helm_pos'),
      open: !!(bar && bar.classList.contains('ow-open')), shown: document.getElementById('orrabot-helm').style.display
    };
  });
}

/**
 * Presses the button's centre, moves by each step, releases.
 * @param {import('playwright-core').Page} page
 * @param {number[][]} steps viewport points
 */
async function mouseDrag(page, steps) {
  const b = await page.$eval('#orrabot-helm', function (e) { const r = e.getBoundingClientRect(); return [r.left + 28, r.top + 28]; });
  await page.mouse.move(b[0], b[1]);
  await page.mouse.down();
  for (const [x, y] of steps) await page.mouse.move(b[0] + x, b[1] + y);
  await page.mouse.up();
}

test('mouse presses: toggle, threshold, clamping, saved place', async function (t) {
  /** [name, moves from the press point, expected left/top, opened] */
  const cases = [
    ['no move toggles and saves the place', [], [100, 100], true],
    ['6 pixels is no drag', [[6, -6]], [106, 94], true],
    ['7 pixels is a drag', [[7, 0]], [107, 100], false],
    ['held inside the viewport', [[-300, -300]], [0, 0], false],
    ['the bar follows the button', [[200, 150]], [300, 250], false]
  ];
  for (const [name, moves, at, opened] of cases) {
    await t.test(name, async function () {
      const page = await hostWidget({ position: { x: 100, y: 100 } });
      await mouseDrag(page, moves);
      const s = await state(page);
      assert.deepEqual([s.left, s.top, s.open], at.concat([opened]));
      assert.equal(s.saved, JSON.stringify({ x: at[0], y: at[1] }));
      await page.context().close();
    });
  }
});

test('a click leaves a button placed by a corner rule where it is shown', async function (t) {
  /** [name, config, host page, scroll, expected place] (viewport 1000 x 700) */
  const cases = [
    ['default corner', {}, '/host.html', 0, { x: 16, y: 628 }],
    ['bottom-right', { position: 'bottom-right' }, '/host.html', 0, { x: 928, y: 628 }],
    ['page scrolled by 800 px', {}, '/tall.html', 800, { x: 16, y: 628 }]
  ];
  for (const [name, config, path, scroll, want] of cases) {
    await t.test(name, async function () {
      const page = await hostWidget(config, { path: path });
      await page.evaluate(function (y) { window.scrollTo(0, y); }, scroll);
      await h.waitFor(page, function (y) { return window.scrollY === y; }, scroll);
      const shown = await page.$eval('#orrabot-helm', function (e) {
        const r = e.getBoundingClientRect();
        return { x: r.left, y: r.top };
      });
      assert.deepEqual(shown, want);
      await mouseDrag(page, []);
      const s = await state(page);
      assert.deepEqual({ saved: JSON.parse(s.saved), left: s.left, top: s.top, open: s.open },
        { saved: shown, left: shown.x, top: shown.y, open: true });
      await page.context().close();
    });
  }
});

test('the chat bar and the panel sit beside the button', async function () {
  const page = await hostWidget({ position: { x: 100, y: 560 } });
  await page.evaluate(function () { window.OrrabotWidget.send('x'); });
  await h.reply(page, 1);
  await mouseDrag(page, [[50, -60]]);
  const got = await page.evaluate(function () {
    const helm = document.getElementById('orrabot-helm');
    const b = { right: helm.offsetLeft + 56, top: helm.offsetTop };
    const bar = document.getElementById('ow-chatbar').getBoundingClientRect();
    const panel = document.getElementById('ow-response').getBoundingClientRect();
    const list = document.querySelector('.ow-resp-inner');
    return {
      barLeft: bar.left - b.right, barTop: bar.top - b.top, panelLeft: panel.left - bar.left,
      panelGap: bar.top - panel.top - Math.min(list.scrollHeight, 400),
      wrapWidth: document.querySelector('.ow-resp-wrap').offsetWidth - bar.width
    };
  });
  assert.deepEqual(got, { barLeft: 8, barTop: 0, panelLeft: 0, panelGap: 4, wrapWidth: 0 });
});

test('the saved place is used at the next start, pulled inside the viewport', async function () {
  const page = await hostWidget();
  await mouseDrag(page, [[400, -300]]);
  const saved = (await state(page)).saved;
  await page.setViewportSize({ width: 300, height: 700 });
  await page.reload();
  await h.initWidget(page, {});
  const s = await state(page);
  const want = JSON.parse(saved);
  assert.deepEqual([s.left, s.top], [300 - 56, want.y]);
});

test('touch: a tap opens, a second tap closes, a drag moves', async function () {
  const page = await hostWidget({ position: { x: 100, y: 100 } }, { hasTouch: true });
  const cdp = await page.context().newCDPSession(page);
  /** @param {string} type  @param {number} x  @param {number} y */
  function touch(type, x, y) {
    return cdp.send('Input.dispatchTouchEvent', { type: type, touchPoints: type === 'touchEnd' ? [] : [{ x: x, y: y }] });
  }
  await touch('touchStart', 128, 128);
  await touch('touchEnd');
  assert.equal((await state(page)).open, true);
  await touch('touchStart', 128, 128);
  await touch('touchEnd');
  assert.equal((await state(page)).open, false);
  await touch('touchStart', 128, 128);
  await touch('touchMove', 160, 200);
  await touch('touchMove', 200, 250);
  await touch('touchEnd');
  const s = await state(page);
  assert.deepEqual([s.left, s.top, s.open, s.saved], [172, 222, false, '{"x":172,"y":222}']);
});

test('a drag out of the viewport pops the chat out; closing the pop-up brings the button back', async function () {
  const page = await hostWidget({ position: { x: 100, y: 100 } });
  await page.evaluate(function () {
    window.__opened = [];
    const open = window.open;
    window.open = function (url, name, features) {
      window.__opened.push([url, name, features]);
      return open.apply(window, arguments);
    };
    window.OrrabotWidget.open();
  });
  const [popup] = await Promise.all([
    page.waitForEvent('popup'),
    // Out past the right edge by more than 15 px, then back inside before the release.
    mouseDrag(page, [[400, 0], [1000 - 128 + 20, 0], [200, 0]])
  ]);
  const s = await state(page);
  assert.deepEqual([s.left, s.open, s.shown, s.saved], [300, false, 'none', '{"x":300,"y":100}']);
  const [opened, screen] = await page.evaluate(function () { return [window.__opened, [screen.width, screen.height]]; });
  assert.deepEqual(opened, [['/assets/borvak/orrabot.html', 'orrabot_detached',
    'width=420,height=640,left=' + (screen[0] / 2 - 210) + ',top=' + (screen[1] / 2 - 320) +
    ',resizable=yes,scrollbars=no,toolbar=no,menubar=no,location=no,status=no']]);
  await popup.waitForLoadState();
  assert.equal(popup.url(), f.pages.url + '/assets/borvak/orrabot.html');
  // Nothing is written into the service's own page.
  assert.equal(await popup.evaluate(function () { return document.querySelectorAll('script').length; }), 2);
  // A second pop-out only brings the window forward.
  await page.evaluate(function () { window.OrrabotWidget.detach(); });
  assert.equal((await page.evaluate(function () { return window.__opened; })).length, 1);
  await popup.close();
  await h.waitFor(page, function () { return document.getElementById('orrabot-helm').style.display === ''; });
  assert.equal((await state(page)).open, false);
});

test('with the stand-alone page refused, the widget is written into an empty pop-up', async function () {
  const page = await hostWidget({ userId: 'pop', accent: '#123456' }, {
    init: ['(' + function () {
      const open = window.open;
      window.open = function (url) { return url === 'about:blank' ? open.apply(window, arguments) : null; };
    } + ')()']
  });
  await page.evaluate(function () { window.OrrabotWidget.init({ onOpen: function () {}, onMessage: function () {} }); });
  const [popup] = await Promise.all([page.waitForEvent('popup'), page.evaluate(function () { window.OrrabotWidget.detach(); })]);
  await h.waitFor(popup, function () { return document.querySelector('#ow-chatbar.ow-open'); });
  const got = await popup.evaluate(function () {
    return {
      title: document.title, mode: document.body.classList.contains('ow-popout-mode'),
      helm: !!document.getElementById('orrabot-helm'), panel: document.getElementById('ow-response').classList.contains('ow-visible'),
      callbacks: [window.__orrabotConfig.onOpen, window.__orrabotConfig.onMessage, window.__orrabotConfig.onClose],
      user: window.__orrabotConfig.userId, accent: window.__orrabotConfig.accent,
      bar: getComputedStyle(document.getElementById('ow-chatbar')).position
    };
  });
  assert.deepEqual(got, {
    title: 'Orrabot', mode: true, helm: false, panel: true, callbacks: [undefined, undefined, null], user: 'pop',
    accent: '#123456', bar: 'fixed'
  });
  // The pop-out asks for the history anew and chats on its own.
  const [hist] = await f.gw.waitRequests('/api/memory', 1);
  assert.equal(hist.raw_query, 'user_id=pop');
  await popup.fill('#ow-input', 'depuis la fenêtre');
  await popup.keyboard.press('Enter');
  assert.match((await h.reply(popup, 1)).text, /Voici le point/);
  assert.equal((await state(page)).shown, 'none');
  // The panel's close button closes the pop-out; the host's button comes back.
  // The click closes the page it acts in; Playwright may then report the
  // page gone before the click call returns, even before it has seen the
  // page close: the click failed only if the page then stays open.
  const closed = popup.waitForEvent('close');
  const click = popup.click('.ow-resp-close', { noWaitAfter: true }).catch(function (e) {
    return closed.then(function () {}, function () { throw e; });
  });
  await Promise.all([closed, click]);
  await h.waitFor(page, function () { return document.getElementById('orrabot-helm').style.display === ''; });
});

test('leaving the host page closes its pop-up', async function () {
  const page = await hostWidget();
  const [popup] = await Promise.all([page.waitForEvent('popup'), page.evaluate(function () { window.OrrabotWidget.detach(); })]);
  const closed = popup.waitForEvent('close');
  await page.goto('about:blank');
  await closed;
});
