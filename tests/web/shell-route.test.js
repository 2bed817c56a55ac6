'use strict';
// Shell mode with a stub bridge: chat, feedback and history go through the
// program's relay commands as one request each, and no label is shown.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./helpers');

const f = h.useFixtures();

/**
 * @param {object} [bridge] stub options; false for no bridge
 */
async function shellPage(bridge) {
  const page = await h.openPage(f.browser, f.pages.url + '/host.html', {
    init: bridge === false ? [] : [h.bridgeStub(bridge)]
  });
  await h.initWidget(page, { apiUrl: f.gw.url, apiKey: 'k-9', shellMode: true });
  return page;
}

/** @param {import('playwright-core').Page} page */
function relayCalls(page) {
  return page.evaluate(function () {
    return window.__bridgeCalls.filter(function (c) { return /^http_/.test(c.cmd); });
  });
}

test('chat, history and feedback go through http_post and http_get', async function () {
  await f.gw.script('/api/memory', [{ json: { history: [{ role: 'user', content: 'avant' }] } }]);
  const page = await shellPage();
  await page.evaluate(function () {
    window.__loaderTexts = [];
    new MutationObserver(function () {
      const t = document.querySelector('.ow-shimmer-text');
      if (t) window.__loaderTexts.push(t.textContent);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  await page.evaluate(function () { window.OrrabotWidget.open(); });
  await h.waitFor(page, function () { return document.querySelector('.ow-history-sep'); });
  await page.evaluate(function () { window.OrrabotWidget.send('salut'); });
  assert.match((await h.reply(page, 1)).text, /Voici le point/);
  await page.click('.ow-fb-up');
  await f.gw.waitRequests('/api/feedback', 1);

  const calls = await relayCalls(page);
  assert.deepEqual(calls.map(function (c) { return c.cmd + ' ' + c.args.url; }), [
    'http_get ' + f.gw.url + '/api/memory?user_id=default',
    'http_post ' + f.gw.url + '/api/chat',
    'http_post ' + f.gw.url + '/api/feedback'
  ]);
  assert.deepEqual(calls[0].args.headers, { 'X-API-Key': 'k-9' });
  assert.deepEqual(calls[1].args, {
    url: f.gw.url + '/api/chat',
    headers: { 'Content-Type': 'application/json', 'X-API-Key': 'k-9' },
    body: '{"message":"salut","user_id":"default"}'
  });
  assert.equal(JSON.parse(calls[2].args.body).rating, 'up');
  assert.equal((await f.gw.requests('/api/chat/stream')).length, 0);
  const texts = await page.evaluate(function () { return window.__loaderTexts; });
  assert.ok(texts.length > 0 && texts.every(function (t) { return t === 'Chargement'; }), texts.join());
});

test('relay failures become texts', async function (t) {
  /** [name, http_post answer as a function body, text shown] */
  const cases = [
    ['rejection', 'return Promise.reject("connexion refusée")', 'Erreur réseau: connexion refusée'],
    ['empty rejection', 'return Promise.reject("")', 'Erreur réseau: connexion impossible'],
    ['body not JSON', 'return "<html>"', /^Erreur réseau: SyntaxError: /],
    ['error body', 'return \'{"error":"clé refusée"}\'', 'clé refusée']
  ];
  for (const [name, body, shown] of cases) {
    await t.test(name, async function () {
      const page = await shellPage();
      await page.evaluate(function (b) {
        window.__bridgeAnswers = { http_post: new Function('args', b) };
      }, body);
      await page.evaluate(function () { window.OrrabotWidget.send('m'); });
      const text = (await h.reply(page, 1)).text;
      if (shown instanceof RegExp) assert.match(text, shown);
      else assert.equal(text, shown);
      await page.context().close();
    });
  }
});

test('shell mode without the bridge makes its requests itself', async function () {
  const page = await shellPage(false);
  await page.evaluate(function () { window.OrrabotWidget.send('m'); });
  await h.reply(page, 1);
  assert.equal((await f.gw.requests('/api/chat/stream')).length, 1);
});
