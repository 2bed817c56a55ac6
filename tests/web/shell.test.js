'use strict';
// The embedded widget page and shell mode against a stub bridge in Chromium:
// the saved theme, announcements, the right-click cycle, and the widget
// window's steps (position, size, resizability, native drag, the grip).

const { test } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./helpers');

const KEY = 'a'.repeat(48);
const f = h.useFixtures(function (fx) {
  fx.pages.addServed('/widget.html', h.servedWidgetPage(fx.gw.url, KEY));
});

/**
 * The widget page in a 68 x 68 window with the stub bridge.
 * @param {object} [o] bridge: stub options or false; answers: init-script text
 *   setting window.__bridgeAnswers; size; scale; colorScheme
 */
async function widgetWindow(o) {
  o = o || {};
  const init = [];
  if (o.bridge !== false) init.push(h.bridgeStub(o.bridge));
  if (o.answers) init.push(o.answers);
  init.push('window.__violations = []; document.addEventListener("securitypolicyviolation", function (e) {' +
    ' window.__violations.push(e.violatedDirective); });');
  const size = o.size || { width: 68, height: 68 };
  const page = await h.openPage(f.browser, f.pages.url + '/widget.html', {
    init: init, viewport: size, deviceScaleFactor: o.scale || 1, colorScheme: o.colorScheme || 'light'
  });
  await h.waitFor(page, function () { return document.getElementById('orrabot-helm'); });
  return page;
}

/** @param {import('playwright-core').Page} page */
function calls(page, names) {
  return page.evaluate(function (n) {
    return window.__bridgeCalls.filter(function (c) { return n.indexOf(c.cmd) !== -1; });
  }, names);
}

/**
 * What the page's style element and button say of the look.
 * @param {import('playwright-core').Page} page
 */
function look(page) {
  return page.evaluate(function () {
    const css = document.getElementById('orrabot-widget-css').textContent;
    const b = document.getElementById('orrabot-helm');
    return {
      accent: /--ow-accent:([^;]+);/.exec(css)[1],
      dark: css.indexOf('#ow-chatbar{position:fixed;z-index:10059;display:none;flex-direction:row;align-items:flex-end;' +
        'gap:8px;padding:10px 12px;min-width:440px;width:auto;box-sizing:border-box;border-radius:16px;border:1px solid #333') !== -1,
      shape: b.querySelector('#cg') ? 'compass' : 'helm'
    };
  });
}

test('the saved theme at start', async function (t) {
  /** [name, load_theme answer (function body), colour scheme, expected look] */
  const cases = [
    ['saved record', 'return \'{"shape":"compass","accent":"#00aa00","theme":"dark"}\'', 'light',
      { accent: '#00aa00', dark: true, shape: 'compass' }],
    ['empty file', 'return ""', 'dark', { accent: '#F07840', dark: false, shape: 'helm' }],
    ['byte-order mark', 'return "\\ufeff{\\"theme\\":\\"dark\\"}"', 'light', { accent: '#F07840', dark: false, shape: 'helm' }],
    ['array', 'return "[1]"', 'light', { accent: '#F07840', dark: false, shape: 'helm' }],
    ['null', 'return "null"', 'light', { accent: '#F07840', dark: false, shape: 'helm' }],
    ['refused', 'return Promise.reject("Command load_theme not allowed by ACL")', 'light',
      { accent: '#F07840', dark: false, shape: 'helm' }],
    ['without theme: the system preference', 'return \'{"shape":"compass"}\'', 'dark',
      { accent: '#F07840', dark: true, shape: 'compass' }]
  ];
  for (const [name, answer, scheme, expected] of cases) {
    await t.test(name, async function () {
      const page = await widgetWindow({
        answers: 'window.__bridgeAnswers = { load_theme: function () { ' + answer + ' } };', colorScheme: scheme
      });
      assert.deepEqual(await look(page), expected);
      await page.context().close();
    });
  }
});

test('the page starts the widget in shell mode with its settings, under the shell policy', async function () {
  const page = await widgetWindow({ size: { width: 520, height: 560 } });
  const start = await page.evaluate(function () {
    const r = document.getElementById('orrabot-helm').getBoundingClientRect();
    return { left: r.left, bottom: innerHeight - r.bottom, listens: window.__bridgeCalls.filter(function (c) {
      return c.cmd === 'listen';
    }).map(function (c) { return c.args; }) };
  });
  assert.deepEqual(start, { left: 6, bottom: 6, listens: ['borvak-theme-change'] });
  await page.click('#orrabot-helm');
  const grid = await page.$$eval('.ow-gbtn', function (bs) { return bs.map(function (b) { return b.id; }); });
  assert.deepEqual(grid, ['ow-attach', 'ow-mic', 'ow-send']);
  const [hist] = await calls(page, ['http_get']);
  assert.deepEqual(hist.args, { url: f.gw.url + '/api/memory?user_id=default', headers: { 'X-API-Key': KEY } });
  await page.fill('#ow-input', 'Bonjour');
  await page.keyboard.press('Enter');
  await h.waitFor(page, function () { return document.querySelector('.ow-resp-text table'); });
  const styled = await page.evaluate(function () {
    const th = getComputedStyle(document.querySelector('.ow-resp-text th'));
    return { border: th.borderTopColor, bg: th.backgroundColor, select: getComputedStyle(document.querySelector('.ow-resp-text')).userSelect,
      violations: window.__violations };
  });
  assert.deepEqual(styled, { border: 'rgb(221, 221, 221)', bg: 'rgba(0, 0, 0, 0.04)', select: 'text', violations: [] });
});

test('announcements apply member by member', async function () {
  const page = await widgetWindow();
  await page.evaluate(function () {
    const W = window.OrrabotWidget;
    window.__widgetCalls = [];
    ['setShape', 'setAccent', 'setTheme'].forEach(function (m) {
      const real = W[m];
      W[m] = function (v) { window.__widgetCalls.push(m + ' ' + v); return real.call(W, v); };
    });
    const emit = function (p) { window.__WEBSHELL__.event.emit('borvak-theme-change', p); };
    emit('{"accent":"#123456"}');
    emit({ shape: 'compass', accent: '#123456', theme: '' });
    emit('{"shape":"compass","accent":"#123456","theme":"light"}');
    emit('not json');
    emit(null);
    emit('{"theme":"dark"}');
  });
  const got = await page.evaluate(function () { return window.__widgetCalls; });
  assert.deepEqual(got, ['setAccent #123456', 'setShape compass', 'setTheme dark']);
  assert.deepEqual(await look(page), { accent: '#123456', dark: true, shape: 'compass' });
});

test('a right click cycles the shape and saves it; the next click is swallowed', async function () {
  const page = await widgetWindow();
  await page.click('#orrabot-helm', { button: 'right' });
  const first = await calls(page, ['save_theme']);
  assert.deepEqual(first.map(function (c) { return c.args; }),
    [{ themeJson: '{"shape":"compass","accent":"#F07840","theme":"light"}' }]);
  assert.equal((await look(page)).shape, 'compass');
  const swallowed = await page.evaluate(function () {
    const b = document.getElementById('orrabot-helm');
    b.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
    ['mousedown', 'mouseup', 'click'].forEach(function (type) {
      b.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, button: 0 }));
    });
    return !!document.querySelector('#ow-chatbar.ow-open');
  });
  assert.equal(swallowed, false);
  assert.equal((await look(page)).shape, 'helm');
  const menu = await page.evaluate(function () {
    const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    document.body.dispatchEvent(e);
    return e.defaultPrevented;
  });
  assert.equal(menu, false);
});

test('without the bridge the page still starts the widget in shell mode', async function () {
  const page = await widgetWindow({ bridge: false, size: { width: 520, height: 560 } });
  await page.click('#orrabot-helm', { button: 'right' });
  assert.equal((await look(page)).shape, 'compass');
  // No window interface: a press opens the chat at once, laid out in the page.
  await page.dispatchEvent('#orrabot-helm', 'mousedown', { button: 0 });
  const bar = await page.evaluate(function () {
    const r = document.getElementById('ow-chatbar').getBoundingClientRect();
    return { left: r.left, bottom: innerHeight - r.bottom, open: document.getElementById('ow-chatbar').classList.contains('ow-open') };
  });
  assert.deepEqual(bar, { left: 70, bottom: 8, open: true });
});

test('opening and closing move and resize the window about its bottom-left corner', async function (t) {
  /** [name, scale, physical place, opened place, closed place, user move while open] */
  const cases = [
    ['scale 1.5', 1.5, { x: 300, y: 900 }, { x: 200, y: 108 }, { x: 200, y: 600 }, null],
    ['held at the top, then back where it was', 1, { x: 40, y: 100 }, { x: 40, y: 0 }, { x: 40, y: 100 }, null],
    ['the open window moved by the user', 1, { x: 40, y: 600 }, { x: 40, y: 108 }, { x: 140, y: 550 }, { x: 140, y: 58 }]
  ];
  for (const [name, scale, place, opened, closed, moved] of cases) {
    await t.test(name, async function () {
      const page = await widgetWindow({ bridge: place, scale: scale });
      await page.evaluate(function () {
        window.__bridgeAnswers = {
          resize_window: function (args) {
            window.__atResize = window.__atResize || [];
            window.__atResize.push([args.width, document.getElementById('ow-chatbar').style.display,
              document.getElementById('ow-response').style.display]);
            return null;
          }
        };
        window.OrrabotWidget.open();
      });
      await h.waitFor(page, function () { return window.__bridgeCalls.some(function (c) { return c.cmd === 'setResizable'; }); });
      if (moved) {
        await page.evaluate(function (m) { window.__bridgePlace.x = m.x; window.__bridgePlace.y = m.y; }, moved);
      }
      await page.evaluate(function () { window.OrrabotWidget.close(); });
      await h.waitFor(page, function () {
        return window.__bridgeCalls.filter(function (c) { return c.cmd === 'setResizable'; }).length === 2;
      });
      const got = (await calls(page, ['setPosition', 'resize_window', 'setResizable'])).map(function (c) {
        return c.cmd + ' ' + JSON.stringify(c.args);
      });
      assert.deepEqual(got, [
        'setPosition ' + JSON.stringify(opened),
        'resize_window {"label":"orrabot_widget","width":520,"height":560}',
        'setResizable true',
        'setPosition ' + JSON.stringify(closed),
        'resize_window {"label":"orrabot_widget","width":68,"height":68}',
        'setResizable false'
      ]);
      // Everything is hidden before the window shrinks.
      assert.deepEqual(await page.evaluate(function () { return window.__atResize; }),
        [[520, 'flex', 'block'], [68, 'none', 'none']]);
      await page.context().close();
    });
  }
});

test('a quick open and close leaves the window where it was', async function () {
  const page = await widgetWindow({ bridge: { x: 40, y: 600 } });
  await page.evaluate(function () { window.OrrabotWidget.open(); window.OrrabotWidget.close(); });
  await h.waitFor(page, function () {
    return window.__bridgeCalls.filter(function (c) { return c.cmd === 'setResizable'; }).length === 2;
  });
  const places = (await calls(page, ['setPosition'])).map(function (c) { return c.args; });
  assert.deepEqual(places, [{ x: 40, y: 108 }, { x: 40, y: 600 }]);
  assert.deepEqual(await page.evaluate(function () { return window.__bridgePlace; }), { x: 40, y: 600 });
});

test('the open layout fills the 520 x 560 window to the right of the button', async function () {
  const page = await widgetWindow({ size: { width: 520, height: 560 } });
  await page.evaluate(function () { window.OrrabotWidget.open(); });
  const got = await page.evaluate(function () {
    const rect = function (sel) {
      const r = document.querySelector(sel).getBoundingClientRect();
      return [r.left, r.top, innerWidth - r.right, innerHeight - r.bottom].map(Math.round);
    };
    return {
      bar: rect('#ow-chatbar'), panel: rect('#ow-response'), helm: rect('#orrabot-helm'),
      helmZ: getComputedStyle(document.getElementById('orrabot-helm')).zIndex,
      barBg: getComputedStyle(document.getElementById('ow-chatbar')).backgroundColor,
      body: document.body.style.background + ' ' + document.body.style.overflow
    };
  });
  assert.deepEqual(got.panel, [70, 8, 8, 102]);
  assert.deepEqual([got.bar[0], got.bar[2], got.bar[3]], [70, 8, 8]);
  assert.deepEqual(got.helm, [6, 560 - 62, 520 - 62, 6]);
  assert.equal(got.helmZ, '10070');
  assert.equal(got.barBg, 'rgb(255, 255, 255)');
  assert.equal(got.body, 'transparent hidden');
  await page.evaluate(function () { window.OrrabotWidget.setTheme('dark'); });
  const dark = await page.evaluate(function () {
    return [getComputedStyle(document.getElementById('ow-chatbar')).backgroundColor,
      getComputedStyle(document.querySelector('.ow-resp-inner')).color,
      getComputedStyle(document.getElementById('ow-attach')).color];
  });
  assert.deepEqual(dark, ['rgb(17, 17, 17)', 'rgb(224, 224, 224)', 'rgb(204, 204, 204)']);
});

test('the grip resizes the input and asks for the window size once per frame', async function () {
  const page = await widgetWindow({ size: { width: 520, height: 560 } });
  await page.evaluate(function () { window.OrrabotWidget.open(); });
  const got = await page.evaluate(function () {
    const grip = document.querySelector('.ow-resize-grip');
    const input = document.getElementById('ow-input');
    const at = function (type, x, y) {
      grip.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, pointerId: 1, clientX: x, clientY: y }));
    };
    const frame = function () { return new Promise(function (r) { requestAnimationFrame(function () { setTimeout(r, 0); }); }); };
    const resizes = function () {
      return window.__bridgeCalls.filter(function (c) { return c.cmd === 'resize_window'; }).map(function (c) {
        return [c.args.width, c.args.height];
      });
    };
    const out = {};
    const h0 = input.offsetHeight;
    return frame().then(function () {
      window.__bridgeCalls.length = 0;
      at('pointerdown', 300, 300);
      at('pointermove', 330, 320);
      at('pointermove', 350, 340);
      out.heights = [h0, input.offsetHeight];
      out.panelBottom = document.getElementById('ow-response').style.bottom;
      return frame();
    }).then(function () {
      out.first = resizes();
      at('pointermove', 200, 100);
      out.least = input.style.height;
      return frame();
    }).then(function () {
      out.second = resizes();
      at('pointerup', 200, 100);
      at('pointermove', 500, 500);
      return frame();
    }).then(function () {
      out.after = resizes().length;
      return out;
    });
  });
  assert.deepEqual(got, {
    heights: [40, 80], panelBottom: '124px', first: [[550, 580]], least: '38px',
    second: [[550, 580], [520, 560]], after: 2
  });
});

test('a press on the button drags the window past 4 pixels, else toggles', async function (t) {
  /** [name, move in screen pixels, dragged] */
  const cases = [['4 pixels is a click', 4, false], ['5 pixels is a drag', 5, true]];
  for (const [name, move, drag] of cases) {
    await t.test(name, async function () {
      const page = await widgetWindow();
      const got = await page.evaluate(function (m) {
        const b = document.getElementById('orrabot-helm');
        const ev = function (target, type, dx) {
          target.dispatchEvent(new MouseEvent(type, {
            bubbles: true, cancelable: true, button: 0, buttons: type === 'mouseup' ? 0 : 1, screenX: 100 + dx, screenY: 100
          }));
        };
        window.__bridgeCalls.length = 0;
        ev(b, 'mousedown', 0);
        ev(document, 'mousemove', m);
        ev(document, 'mouseup', m);
        return {
          drags: window.__bridgeCalls.filter(function (c) { return c.cmd === 'startDragging'; }).length,
          open: !!document.querySelector('#ow-chatbar.ow-open'), scale: b.style.transform
        };
      }, move);
      assert.deepEqual(got, drag ? { drags: 1, open: false, scale: 'scale(1.08)' } : { drags: 0, open: true, scale: '' });
      await page.context().close();
    });
  }
});

test('a press whose release the right-click guard swallowed does not linger', async function (t) {
  /** [name, what follows the swallowed click before the next click] */
  const cases = [
    ['the next press ends it', null],
    ['a move with no button held ends it', 10]
  ];
  for (const [name, bareMove] of cases) {
    await t.test(name, async function () {
      const page = await widgetWindow();
      // Date.now stands still, so the left click comes 0 ms after the right one.
      const start = Date.now();
      await page.clock.setFixedTime(start);
      const at = await page.$eval('#orrabot-helm', function (b) {
        const r = b.getBoundingClientRect();
        return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
      });
      await page.mouse.move(at.x, at.y);
      await page.mouse.click(at.x, at.y, { button: 'right' });
      await page.mouse.click(at.x, at.y);
      assert.equal(await page.evaluate(function () { return !!document.querySelector('#ow-chatbar.ow-open'); }), false);
      if (bareMove) {
        await page.mouse.move(at.x + bareMove, at.y);
        await page.mouse.move(at.x, at.y);
        const moved = await page.evaluate(function () {
          return { drags: window.__bridgeCalls.filter(function (c) { return c.cmd === 'startDragging'; }).length,
            scale: document.getElementById('orrabot-helm').style.transform };
        });
        assert.deepEqual(moved, { drags: 0, scale: '' });
      }
      await page.clock.setFixedTime(start + 1000);
      await page.mouse.down();
      await page.mouse.up();
      await h.waitFor(page, function () { return window.__bridgeCalls.some(function (c) { return c.cmd === 'setResizable'; }); });
      const got = await page.evaluate(function () {
        return { open: !!document.querySelector('#ow-chatbar.ow-open'),
          sizes: window.__bridgeCalls.filter(function (c) { return c.cmd === 'resize_window'; }).map(function (c) {
            return [c.args.width, c.args.height];
          }), drags: window.__bridgeCalls.filter(function (c) { return c.cmd === 'startDragging'; }).length };
      });
      assert.deepEqual(got, { open: true, sizes: [[520, 560]], drags: 0 });
      await page.context().close();
    });
  }
});

test('screenshots of the open widget in light and dark', async function () {
  for (const theme of ['light', 'dark']) {
    const page = await widgetWindow({
      size: { width: 520, height: 560 },
      answers: 'window.__bridgeAnswers = { load_theme: function () { return \'{"shape":"compass","accent":"#F07840","theme":"' +
        theme + '"}\'; } };'
    });
    await page.evaluate(function () { document.documentElement.style.background = '#7a8a99'; window.OrrabotWidget.open(); });
    await page.fill('#ow-input', 'Où en sont mes clients ?');
    await page.keyboard.press('Enter');
    await h.waitFor(page, function () { return document.querySelector('.ow-suggestion-btn'); });
    // Every animation that ends has ended (one replaced meanwhile is gone
    // from the list rather than finished).
    await h.waitFor(page, function () {
      return document.getAnimations().every(function (a) {
        return !isFinite(a.effect.getComputedTiming().endTime) || a.playState === 'finished';
      });
    });
    await h.screenshot(page, 'widget-open-' + theme);
    await page.context().close();
  }
});
