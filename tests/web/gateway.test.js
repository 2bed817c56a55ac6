'use strict';
// The gateway client in Chromium against the fixture gateway: records and
// headers as the gateway saw them, the streamed reading, every failure text.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./helpers');

const f = h.useFixtures();

/**
 * A host page with the widget started against the gateway; it records every
 * label written into the loader and counts cancelled body reads.
 * @param {object} [config]
 */
async function widgetPage(config) {
  const page = await h.openPage(f.browser, f.pages.url + '/host.html', {
    init: ['(' + function () {
      // Counts cancelled reads of a reply body.
      window.__cancels = 0;
      const cancel = ReadableStreamDefaultReader.prototype.cancel;
      ReadableStreamDefaultReader.prototype.cancel = function () {
        window.__cancels++;
        return cancel.apply(this, arguments);
      };
      window.__labels = [];
      new MutationObserver(function (records) {
        records.forEach(function (r) {
          const t = r.target.nodeType === 3 ? r.target.parentNode : r.target;
          if (t && t.classList && t.classList.contains('ow-shimmer-text')) window.__labels.push(t.textContent);
        });
      }).observe(document, { subtree: true, childList: true, characterData: true });
    } + ')()']
  });
  await h.initWidget(page, Object.assign({ apiUrl: f.gw.url, apiKey: 'k-123', userId: 'u1' }, config || {}));
  // Open already, so that a send goes out at once rather than after the opening.
  await page.evaluate(function () { window.OrrabotWidget.open(); });
  return page;
}

/**
 * Waits until the loader reads the label.
 * @param {import('playwright-core').Page} page
 * @param {string} label
 */
function shown(page, label) {
  return h.waitFor(page, function (l) {
    const t = document.querySelector('.ow-shimmer-text');
    return t && t.textContent === l && t.style.opacity === '1';
  }, label);
}

/**
 * @param {object[]} events
 * @returns {object[]} one text chunk per event line
 */
function lines(events) {
  return events.map(function (e) { return { text: 'data: ' + JSON.stringify(e) + '\n' }; });
}

test('a streamed chat sends its record with the key and shows the final answer', async function () {
  await f.gw.script('/api/chat/stream', [{ chunks: lines([{ done: true, response: '**Bien** reçu' }]) }]);
  const page = await widgetPage();
  await page.evaluate(function () { window.OrrabotWidget.send('Bonjour é "x"'); });
  const r = await h.reply(page, 1);
  assert.equal(r.html, '<p><strong>Bien</strong> reçu</p>');
  const [req] = await f.gw.requests('/api/chat/stream');
  assert.equal(req.method, 'POST');
  assert.equal(req.body, '{"message":"Bonjour é \\"x\\"","user_id":"u1"}');
  assert.equal(req.headers['content-type'], 'application/json');
  assert.equal(req.headers['x-api-key'], 'k-123');
  const [pre] = await f.gw.preflights();
  assert.match(pre.headers['access-control-request-headers'], /x-api-key/);
});

test('labels show while the stream is held, in order, and stop at the final event', async function () {
  await f.gw.script('/api/chat/stream', [{
    chunks: [{ text: 'data: {"status":"perceive"}\n' }, { wait: 'g1' }].concat(lines([
      { status: 'indexing' },
      { status: 'executor', detail: 'LIST/CUSTOMER' },
      { status: 'executor', detail: 'LIST/UNKNOWN' },
      { status: 'executor', detail: 'LIST' },
      { status: 'executor', detail: 'FOO/CUSTOMER' },
      { status: 'executor', detail: 'LIST/CUSTOMER/X' },
      { status: 'executor', detail: '/CUSTOMER' },
      { status: 'executor' },
      { status: 'constructor' }
    ]), [
      { text: 'data:{"status":"planner"}\n\n   \ndata: {bad json\ndata: 5\nevent: x\n' },
      { wait: 'g2' },
      { text: 'data: {"done":true,"status":"reflect","response":"fini"}\ndata: {"status":"planner"}\n' }
    ])
  }]);
  const page = await widgetPage();
  await page.evaluate(function () { window.OrrabotWidget.send('m'); });
  // The first label arrives while the rest of the stream is still held back.
  await shown(page, 'Perception...');
  await f.gw.release('g1');
  await shown(page, 'constructor');
  await f.gw.release('g2');
  assert.equal((await h.reply(page, 1)).text, 'fini');
  const labels = await page.evaluate(function () { return window.__labels; });
  assert.deepEqual(labels, ['Perception...', 'indexing', 'Recherche des clients...', 'Recherche...', 'Recherche...',
    'FOO des clients...', 'Recherche des clients...', ' des clients...', 'Exécution...', 'constructor']);
});

test('after the final event the rest of the stream is left unread, not cancelled', async function () {
  await f.gw.script('/api/chat/stream', [{
    chunks: lines([{ done: true, response: 'fini' }]).concat([{ wait: 'after' }],
      lines([{ status: 'planner' }]))
  }]);
  const page = await widgetPage();
  await page.evaluate(function () { window.OrrabotWidget.send('m'); });
  assert.equal((await h.reply(page, 1)).text, 'fini');
  assert.equal(await page.evaluate(function () { return window.__cancels; }), 0);
});

test('split lines and characters, and a last line without a line feed', async function () {
  const bytes = Buffer.from('data: {"status":"synthesizer"}\ndata: {"done":true,"response":"déjà vu 🙂"}', 'utf8');
  const cutAt = [3, 20, 36, bytes.indexOf('é') + 1, bytes.indexOf('🙂') + 2];
  const chunks = [];
  let from = 0;
  for (const at of cutAt.concat([bytes.length])) {
    if (from === 36) chunks.push({ wait: 'g3' });
    chunks.push({ b64: bytes.subarray(from, at).toString('base64') });
    from = at;
  }
  await f.gw.script('/api/chat/stream', [{ chunks: chunks }]);
  const page = await widgetPage();
  await page.evaluate(function () { window.OrrabotWidget.send('m'); });
  await shown(page, 'Rédaction de la réponse...');
  await f.gw.release('g3');
  assert.equal((await h.reply(page, 1)).text, 'déjà vu 🙂');
  assert.deepEqual(await page.evaluate(function () { return window.__labels; }), ['Rédaction de la réponse...']);
});

test('stream outcomes', async function (t) {
  /** [name, stream answer, chat answer or null, text shown] */
  const cases = [
    ['final event without response', { chunks: lines([{ done: true }]) }, null, ''],
    ['non-2xx falls back to the plain chat', { status: 503, json: { error: 'busy' } },
      { json: { response: 'par le chat' } }, 'par le chat'],
    ['ended before its final event', { chunks: lines([{ status: 'perceive' }]) }, null,
      'Erreur réseau: connexion impossible'],
    ['cut while reading', { chunks: lines([{ status: 'perceive' }]), cut: true }, null, /^Erreur réseau: \S/]
  ];
  for (const [name, stream, chat, shown] of cases) {
    await t.test(name, async function () {
      await f.gw.reset();
      await f.gw.script('/api/chat/stream', [stream]);
      if (chat) await f.gw.script('/api/chat', [chat]);
      const page = await widgetPage();
      await page.evaluate(function () { window.OrrabotWidget.send('m'); });
      const text = (await h.reply(page, 1)).text;
      if (shown instanceof RegExp) assert.match(text, shown);
      else assert.equal(text, shown);
      assert.equal((await f.gw.requests('/api/chat')).length, chat ? 1 : 0);
      if (chat) assert.equal((await f.gw.requests('/api/chat'))[0].body, '{"message":"m","user_id":"u1"}');
      await page.context().close();
    });
  }
});

test('plain chat replies and failures become texts', async function (t) {
  /** [name, chat answer, text shown] */
  const cases = [
    ['response', { json: { response: 'r', error: 'e' } }, 'r'],
    ['error only, whatever the status', { status: 500, json: { error: 'boom' } }, 'boom'],
    ['no fields', { json: {} }, 'Réponse inattendue'],
    ['empty response', { json: { response: '' } }, 'Réponse inattendue'],
    ['a number', { body: '5' }, 'Réponse inattendue'],
    ['JSON null', { body: 'null' }, /^Erreur réseau: .*null/],
    ['not JSON', { body: 'oops' }, /^Erreur réseau: .*JSON/]
  ];
  for (const [name, chat, shown] of cases) {
    await t.test(name, async function () {
      await f.gw.reset();
      await f.gw.script('/api/chat/stream', [{ status: 404, body: '' }]);
      await f.gw.script('/api/chat', [chat]);
      const page = await widgetPage();
      await page.evaluate(function () { window.OrrabotWidget.send('m'); });
      const text = (await h.reply(page, 1)).text;
      if (shown instanceof RegExp) assert.match(text, shown);
      else assert.equal(text, shown);
      await page.context().close();
    });
  }
});

test('an unreachable gateway says so', async function () {
  const page = await widgetPage({ apiUrl: 'http://127.0.0.1:9' });
  await page.evaluate(function () { window.OrrabotWidget.send('m'); });
  assert.match((await h.reply(page, 1)).text, /^Erreur réseau: \S/);
});

test('an empty address asks the page\'s own origin', async function () {
  const page = await widgetPage({ apiUrl: '' });
  const seen = [];
  page.on('request', function (r) { seen.push(r.url()); });
  await page.evaluate(function () { window.OrrabotWidget.send('m'); });
  assert.match((await h.reply(page, 1)).text, /^Erreur réseau: /);
  assert.deepEqual(seen, [f.pages.url + '/api/chat/stream', f.pages.url + '/api/chat']);
});

test('a history body that cannot be used gives an empty list, on both routes', async function (t) {
  const entry = { role: 'user', content: 'bonjour' };
  /** [name, body of the reply, list given to the callback] */
  const cases = [
    ['a history', JSON.stringify({ history: [entry] }), [entry]],
    ['not JSON', 'oops', []],
    ['JSON null', 'null', []],
    ['a list', JSON.stringify([entry]), []]
  ];
  for (const shell of [false, true]) {
    for (const [name, body, want] of cases) {
      await t.test((shell ? 'shell: ' : 'page: ') + name, async function () {
        await f.gw.reset();
        await f.gw.script('/api/memory', [{ body: body }]);
        const ctx = h.loadSources(['gateway.js'], {
          _config: { apiUrl: f.gw.url, apiKey: 'k', userId: 'u', shellMode: shell },
          fetch: fetch,
          // The relay answers with the body text, as http_get does.
          bridge: function () {
            return { core: { invoke: function (cmd, args) {
              return fetch(args.url, { headers: args.headers }).then(function (r) { return r.text(); });
            } } };
          }
        });
        const got = await new Promise(function (resolve, reject) {
          const timer = setTimeout(function () { reject(new Error('onDone was not called')); }, h.DEADLINE_MS);
          ctx.apiHistory(function (list) {
            clearTimeout(timer);
            resolve(JSON.parse(JSON.stringify(list)));
          });
        });
        assert.deepEqual(got, want);
        assert.equal((await f.gw.requests('/api/memory')).length, 1);
      });
    }
  }
});

test('history address, its key-only header, and ratings', async function () {
  await f.gw.script('/api/chat/stream', [{ chunks: lines([{ done: true, response: 'x'.repeat(250) }]) }]);
  const page = await widgetPage({ userId: 'a b&c' });
  await page.evaluate(function () { window.OrrabotWidget.open(); });
  const [hist] = await f.gw.waitRequests('/api/memory', 1);
  assert.equal(hist.method, 'GET');
  assert.equal(hist.raw_query, 'user_id=a%20b%26c');
  assert.equal(hist.headers['x-api-key'], 'k-123');
  assert.equal(hist.headers['content-type'], undefined);
  await page.evaluate(function () { window.OrrabotWidget.send('m'); });
  await h.reply(page, 1);
  await page.click('.ow-fb-down');
  const [fb] = await f.gw.waitRequests('/api/feedback', 1);
  assert.equal(fb.body, JSON.stringify({ rating: 'down', message: 'x'.repeat(200), user_id: 'a b&c' }));
  assert.equal(fb.headers['content-type'], 'application/json');
  assert.equal(fb.headers['x-api-key'], 'k-123');
});

test('injection strings render inert in the page', async function () {
  const evil = '[x](http://a/![i](http://b/ onmouseover=alert`1` y=))\n' +
    'z\u0000SLOT0\u0000 [t](https://c/) <img src=x onerror=alert(1)>';
  await f.gw.script('/api/chat/stream', [{ chunks: lines([{ done: true, response: evil }]) }]);
  const page = await widgetPage();
  await page.evaluate(function () { window.OrrabotWidget.send('m'); });
  await h.reply(page, 1);
  const found = await page.evaluate(function () {
    const r = document.querySelector('.ow-msg-bot .ow-resp-text');
    const handlers = [];
    r.querySelectorAll('*').forEach(function (e) {
      for (const a of e.attributes) if (/^on/i.test(a.name)) handlers.push(e.tagName + ' ' + a.name);
    });
    return { handlers: handlers, links: r.querySelectorAll('a').length, imgs: r.querySelectorAll('img').length };
  });
  assert.deepEqual(found, { handlers: [], links: 1, imgs: 1 });
});
