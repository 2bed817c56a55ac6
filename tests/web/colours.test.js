'use strict';
// The colour helpers, from the widget's own source.

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadSources } = require('./helpers');

/**
 * @param {object} [globals]
 * @returns {import('node:vm').Context}
 */
function styles(globals) {
  return loadSources(['config.js', 'styles.js'], globals);
}

test('colour arithmetic', async function (t) {
  const s = styles();
  /** [expression, expected] */
  const cases = [
    ['getAccentRgb()', '240, 120, 64'],
    ['darkenColor("#F07840", 0.75)', '#b45a30'],
    ['shadeColor("#F07840", 0.4)', '#f6ae8c'],
    ['shadeColor("#F07840", 0.7)', '#fbd7c6'],
    ['hexToRgb("#abc").join()', '170,187,204'],
    ['darkenColor("#abc", 0.75)', '#808c99'],
    ['hexToRgb("#0g1").join()', '0,0,0'],
    ['shadeColor("#000000", 0.5)', '#808080'],
    ['darkenColor("#010203", 1)', '#010203']
  ];
  for (const [expr, expected] of cases) {
    await t.test(expr, function () { assert.equal(run(s, expr), expected); });
  }
});

test('malformed accents fall back to #F07840', async function (t) {
  const s = styles();
  for (const accent of ['', 'F07840', '#F0784', '#F07840"', '<b>', 'red', '#ggg', null, 42]) {
    await t.test(JSON.stringify(accent), function () {
      run(s, '_config.accent = ' + JSON.stringify(accent));
      assert.equal(run(s, 'getAccent()'), '#F07840');
      assert.equal(run(s, 'getAccentRgb()'), '240, 120, 64');
      assert.match(run(s, 'buildCSS()'), /--ow-accent:#F07840;--ow-accent-rgb:240, 120, 64;/);
      assert.ok(run(s, 'buildSVG()').includes('stop-color="#F07840"'));
    });
  }
  for (const accent of ['#abc', '#ABCDEF', '#09afAF']) {
    await t.test('accepts ' + accent, function () {
      run(s, '_config.accent = ' + JSON.stringify(accent));
      assert.equal(run(s, 'getAccent()'), accent);
    });
  }
});

test('theme: light, dark, and the system preference', async function (t) {
  const dark = styles({ matchMedia: function (q) { return { matches: q === '(prefers-color-scheme: dark)' }; } });
  const none = styles();
  /** [context, theme, dark look] */
  const cases = [[dark, 'light', false], [dark, 'dark', true], [dark, 'auto', true], [dark, 'sepia', true],
    [none, 'auto', false], [none, 'dark', true]];
  for (const [ctx, theme, expected] of cases) {
    await t.test(theme + (ctx === none ? ' without media queries' : ''), function () {
      run(ctx, '_config.theme = ' + JSON.stringify(theme));
      assert.equal(run(ctx, 'isDark()'), expected);
    });
  }
});

test('drawings follow the look and the shape', function () {
  const s = styles();
  run(s, '_config.theme = "light"');
  const light = run(s, 'buildSVG()');
  assert.ok(light.includes('stop-color="#FFF5E6"') && light.includes('stop-color="#EDD9BE"'));
  assert.match(light, /class="ow-glow"[^>]*stroke="#FFF5E6"/);
  run(s, '_config.theme = "dark"');
  const dark = run(s, 'buildSVG()');
  assert.ok(dark.includes('stop-color="#1a1a1a"') && dark.includes('stop-color="#0d0d0d"'));
  assert.match(dark, /class="ow-glow"[^>]*stroke="#F07840"/);
  // Diagonal points at r/sqrt(2) to two decimals.
  for (const d of ['15.56', '79.2', '84.85', '104.65', '107.48']) assert.ok(dark.includes('"' + d + '"'), d);
  run(s, '_config.shape = "Compass"');
  assert.equal(run(s, 'buildShapeSVG()'), run(s, 'buildSVG()'));
  run(s, '_config.shape = "compass"');
  const compass = run(s, 'buildShapeSVG()');
  assert.equal(compass, run(s, 'buildCompassSVG()'));
  for (const c of ['#b45a30', '#f6ae8c', '#fbd7c6', '#FDE8C8']) assert.ok(compass.includes(c), c);
  assert.ok(run(s, 'buildSpinnerSVG()').includes('rgba(240, 120, 64, 0.7)'));
});

/**
 * @param {import('node:vm').Context} ctx
 * @param {string} expr
 */
function run(ctx, expr) {
  return require('node:vm').runInContext(expr, ctx);
}
