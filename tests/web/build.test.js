'use strict';
// The served script is the join of the sources, one strict function scope
// that publishes only its public object.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const vm = require('node:vm');
const { join, OUT } = require('../../src/widget/join');

test('dist/orrabot-widget.js is up to date with src/widget/', function () {
  assert.ok(fs.readFileSync(OUT, 'utf8') === join(), 'run: node src/widget/join.js');
});

test('CommonJS gets module.exports and no global; a page gets only OrrabotWidget', function () {
  const text = fs.readFileSync(OUT, 'utf8');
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
  const text = fs.readFileSync(OUT, 'utf8');
  assert.ok(text.endsWith('})(this);\r\n'));
  assert.deepEqual([/[^\r]\n/.test(text), /\r[^\n]/.test(text)], [false, false], 'no bare LF, no bare CR');
});

test('the script is strict throughout', function () {
  const text = fs.readFileSync(OUT, 'utf8').replace(/\r\n/g, '\n');
  assert.match(text.split('\n').slice(0, 3).join('\n'), /^\/\*.*\*\/\n\(function \(topThis\) \{\n'use strict';$/);
  assert.ok(!/\beval\(|new Function\(/.test(text), 'no string evaluation under the shell policy');
});
