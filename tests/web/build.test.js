'use strict';
// The served script is the join of the sources, one strict function scope
// that publishes only its public object. The build and these tests join it
// with the same command (helpers.js).

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { join, PARTS } = require('../../src/widget/join');
const { ROOT, WIDGET_SCRIPT } = require('./helpers');

const SOURCES = path.join(ROOT, 'src', 'widget');

test('the join holds every source of src/widget/, whole and in its place', function () {
  const sources = fs.readdirSync(SOURCES).filter(function (n) { return n.endsWith('.js') && n !== 'join.js'; });
  assert.deepEqual([...PARTS].sort(), sources.sort(), 'each source joined once');

  const text = fs.readFileSync(WIDGET_SCRIPT, 'utf8');
  assert.ok(text === join(), 'the written file is the join');
  let rest = text.replace(/\r\n/g, '\n');
  const head = /^\/\*[^\n]*\*\/\n\(function \(topThis\) \{\n'use strict';\n\n/.exec(rest);
  assert.ok(head, 'the opening of the function scope');
  rest = rest.slice(head[0].length);
  PARTS.forEach(function (name, i) {
    const source = fs.readFileSync(path.join(SOURCES, name), 'utf8').replace(/\r\n/g, '\n').replace(/\n+$/, '');
    const part = '// ---- ' + name + '\n' + source + '\n' + (i + 1 < PARTS.length ? '\n' : '');
    assert.ok(rest.startsWith(part), name + ' is not whole in its place');
    rest = rest.slice(part.length);
  });
  assert.equal(rest, '})(this);\n');
});

test('CommonJS gets module.exports and no global; a page gets only OrrabotWidget', function () {
  const text = fs.readFileSync(WIDGET_SCRIPT, 'utf8');
  const cjs = { module: { exports: {} } };
  vm.runInNewContext(text, cjs);
  assert.equal(cjs.module.exports.version, '1.0.0');
  assert.equal(cjs.OrrabotWidget, undefined);

  const page = {};
  const before = new Set(Object.getOwnPropertyNames(vm.runInNewContext('globalThis', page)));
  vm.runInNewContext(text, page);
  const added = Object.getOwnPropertyNames(vm.runInNewContext('globalThis', page)).filter(function (k) {
    return !before.has(k);
  });
  assert.deepEqual(added, ['OrrabotWidget']);
});

test('the script is stored with CR LF line ends only', function () {
  const text = fs.readFileSync(WIDGET_SCRIPT, 'utf8');
  assert.ok(text.endsWith('})(this);\r\n'));
  assert.deepEqual([/[^\r]\n/.test(text), /\r[^\n]/.test(text)], [false, false], 'no bare LF, no bare CR');
});

test('the script is strict throughout', function () {
  const text = fs.readFileSync(WIDGET_SCRIPT, 'utf8').replace(/\r\n/g, '\n');
  assert.match(text.split('\n').slice(0, 3).join('\n'), /^\/\*.*\*\/\n\(function \(topThis\) \{\n'use strict';$/);
  assert.ok(!/\beval\(|new Function\(/.test(text), 'no string evaluation under the shell policy');
});
