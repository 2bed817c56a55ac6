'use strict';
// Browser mode: the reply panel, the history and the chat bar in Chromium
// against the fixture gateway.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./helpers');

const f = h.useFixtures();

/**
 * A host page with the widget open against the gateway.
 * @param {object} [config]
 * @param {object} [opts] openPage options
 */
async function openWidget(config, opts) {
  const page = await h.openPage(f.browser, f.pages.url + '/host.html', opts);
  await h.initWidget(page, Object.assign({ apiUrl: f.gw.url, apiKey: 'k' }, config || {}));
  await page.evaluate(function () { window.OrrabotWidget.open(); });
  return page;
}

/**
 * @param {string} response
 * @returns {object} a streamed answer with that final text
 */
function answer(response) {
  return { chunks: [{ text: 'data: ' + JSON.stringify({ done: true, response: response }) + '\n' }] };
}

/** @param {import('playwright-core').Page} page */
function listing(page) {
  return page.evaluate(function () {
    return Array.from(document.querySelector('.ow-resp-inner').children).map(function (e) {
      if (e.classList.contains('ow-history-sep')) return 'sep';
      return (e.classList.contains('ow-msg-history') ? 'h:' : '') + e.textContent.replace(/👍👎$/, '');
    });
  });
}

/**
 * Sends a message with the input and waits for the n-th reply.
 * @param {import('playwright-core').Page} page
 * @param {string} text
 * @param {number} n
 */
async function say(page, text, n) {
  await page.fill('#ow-input', text);
  await page.keyboard.press('Enter');
  return h.reply(page, n);
}

test('the 21st message trims history entries first; the separator stays', async function () {
  const history = [];
  for (let i = 1; i <= 15; i++) history.push({ role: i % 2 ? 'user' : 'assistant', content: 'e' + i });
  await f.gw.script('/api/memory', [{ json: { history: history } }]);
  const replies = [];
  for (let i = 1; i <= 10; i++) replies.push(answer('r' + i));
  await f.gw.script('/api/chat/stream', replies);
  const page = await openWidget();
  await h.waitFor(page, function () { return document.querySelector('.ow-history-sep'); });
  assert.deepEqual(await listing(page), ['h:e6', 'h:e7', 'h:e8', 'h:e9', 'h:e10', 'h:e11', 'h:e12', 'h:e13', 'h:e14',
    'h:e15', 'sep']);
  for (let i = 1; i <= 5; i++) await say(page, 'm' + i, i);
  assert.equal((await listing(page)).filter(function (e) { return e.startsWith('h:'); }).length, 10);
  await say(page, 'm6', 6);
  const six = await listing(page);
  assert.deepEqual(six.slice(0, 9), ['h:e8', 'h:e9', 'h:e10', 'h:e11', 'h:e12', 'h:e13', 'h:e14', 'h:e15', 'sep']);
  for (let i = 7; i <= 10; i++) await say(page, 'm' + i, i);
  const ten = await listing(page);
  assert.equal(ten[0], 'sep');
  assert.equal(ten.length, 21);
  assert.deepEqual(ten.slice(1, 3), ['m1', 'r1']);
});

test('history entries: roles, feedback commands, markup as text, inert buttons', async function () {
  await f.gw.script('/api/memory', [{
    json: {
      history: [
        { role: 'user', content: '<b>gras</b> & co' },
        { role: 'bot', content: 'ok\n/feedback 42 up' },
        { role: 'assistant', content: 'garde\n/feedback 42 upgrade' },
        { role: 'USER', content: '[BTN:vieux]\nx' },
        null
      ]
    }
  }]);
  await f.gw.script('/api/chat/stream', [answer('a\n[BTN:neuf "q" & co]')]);
  const page = await openWidget();
  await h.waitFor(page, function () { return document.querySelector('.ow-history-sep'); });
  const got = await page.evaluate(function () {
    const msgs = Array.from(document.querySelectorAll('.ow-msg-history'));
    return msgs.map(function (m) {
      return (m.classList.contains('ow-msg-user') ? 'user ' : 'bot ') + m.innerHTML.replace(/ style="[^"]*"/g, '');
    });
  });
  assert.deepEqual(got, [
    'user <div class="ow-msg-bubble">&lt;b&gt;gras&lt;/b&gt; &amp; co</div>',
    'bot <div class="ow-resp-text"><p>ok</p></div>',
    'bot <div class="ow-resp-text"><p>garde</p>\n<p>/feedback 42 upgrade</p></div>',
    'bot <div class="ow-resp-text"><button class="ow-suggestion-btn" data-msg="vieux">vieux</button>\n<p>x</p></div>',
    'bot <div class="ow-resp-text"></div>'
  ]);
  // The user bubble's inline style carries the accent.
  assert.equal(await page.$eval('.ow-msg-history .ow-msg-bubble', function (b) { return b.style.background; }),
    'rgb(240, 120, 64)');
  // Browser-mode opening leaves the panel hidden, so click it from script.
  await page.$eval('.ow-msg-history .ow-suggestion-btn', function (b) { b.click(); });
  assert.equal(await page.inputValue('#ow-input'), '');
  await say(page, 'x', 1);
  await page.click('.ow-msg:not(.ow-msg-history) .ow-suggestion-btn');
  assert.equal(await page.inputValue('#ow-input'), 'neuf "q" & co');
  assert.equal(await page.evaluate(function () { return document.activeElement.id; }), 'ow-input');
  assert.equal((await f.gw.requests('/api/chat/stream')).length, 1);
});

test('the history is asked once, never without address or key, and shown only into an empty panel', async function (t) {
  await t.test('once per life', async function () {
    const page = await openWidget();
    await f.gw.waitRequests('/api/memory', 1);
    await page.evaluate(function () { window.OrrabotWidget.close(); window.OrrabotWidget.open(); });
    await say(page, 'x', 1);
    assert.equal((await f.gw.requests('/api/memory')).length, 1);
    await page.context().close();
  });
  for (const missing of [{ apiUrl: '' }, { apiKey: '' }]) {
    await t.test('without ' + Object.keys(missing)[0], async function () {
      await f.gw.reset();
      const page = await openWidget(missing);
      await page.evaluate(function () { window.OrrabotWidget.close(); window.OrrabotWidget.open(); });
      const seen = [];
      page.on('request', function (r) { if (/memory/.test(r.url())) seen.push(r.url()); });
      await page.evaluate(function (url) { window.OrrabotWidget.init({ apiUrl: url }); window.OrrabotWidget.send('x'); }, f.gw.url);
      await h.reply(page, 1);
      assert.deepEqual(seen, []);
      assert.equal((await f.gw.requests('/api/memory')).length, 0);
      await page.context().close();
    });
  }
  await t.test('a late history shows nothing', async function () {
    await f.gw.reset();
    await f.gw.script('/api/memory', [{ wait: 'late', json: { history: [{ role: 'user', content: 'vieux' }] } }]);
    // Marks the moment the history's body has been read and handled.
    const page = await openWidget({}, { init: ['(' + function () {
      const text = Response.prototype.text;
      Response.prototype.text = function () {
        const url = this.url;
        return text.call(this).then(function (v) {
          if (/\/api\/memory/.test(url)) setTimeout(function () { window.__historyHandled = true; }, 0);
          return v;
        });
      };
    } + ')()'] });
    await f.gw.waitRequests('/api/memory', 1);
    await say(page, 'nouveau', 1);
    await f.gw.release('late');
    await h.waitFor(page, function () { return window.__historyHandled; });
    const shown = await listing(page);
    assert.equal(shown.length, 2);
    assert.equal(shown[0], 'nouveau');
    assert.match(shown[1], /Voici le point/);
    await page.context().close();
  });
});

test('short and long replies', async function () {
  const texts = ['a\nb\nc\nd', 'a\nb\nc\nd\n', 'x'.repeat(200), 'y'.repeat(201), ''];
  await f.gw.script('/api/chat/stream', texts.map(answer));
  const page = await openWidget();
  const forms = [];
  for (let i = 0; i < texts.length; i++) {
    await say(page, 'q' + i, i + 1);
    forms.push(await page.evaluate(function () {
      const bots = document.querySelectorAll('.ow-msg-bot:not(.ow-msg-loading)');
      const last = bots[bots.length - 1];
      const d = last.querySelector('details.ow-compact');
      return {
        form: d ? 'long ' + (d.open ? 'open ' : 'closed ') + d.querySelector('summary').textContent : 'short',
        openLongs: document.querySelectorAll('details.ow-compact[open]').length,
        feedback: !!last.querySelector('.ow-feedback .ow-fb-up[title="Bonne réponse"] + .ow-fb-down[title="Mauvaise réponse"]')
      };
    }));
  }
  assert.deepEqual(forms.map(function (x) { return x.form; }),
    ['short', 'long open ▾ Réponse', 'short', 'long open ▾ Réponse', 'short']);
  // Each new reply closes the long ones before it.
  assert.deepEqual(forms.map(function (x) { return x.openLongs; }), [0, 1, 0, 1, 0]);
  assert.ok(forms.every(function (x) { return x.feedback; }));
  // A closed long reply can be opened again.
  await page.click('details.ow-compact summary');
  assert.equal(await page.$$eval('details.ow-compact[open]', function (d) { return d.length; }), 1);
});

test('feedback clicks send every rating; the row can be switched off', async function () {
  await f.gw.script('/api/chat/stream', [answer(''), answer('deux')]);
  const page = await openWidget({ onMessage: null });
  await say(page, 'x', 1);
  // Two clicks make two independent requests, which may reach the gateway
  // in either order: the second click waits for the first request.
  await page.click('.ow-fb-up');
  await f.gw.waitRequests('/api/feedback', 1);
  await page.click('.ow-fb-down');
  const ratings = await f.gw.waitRequests('/api/feedback', 2);
  assert.deepEqual(ratings.map(function (r) { return JSON.parse(r.body); }), [
    { rating: 'up', message: '', user_id: 'default' }, { rating: 'down', message: '', user_id: 'default' }]);
  const opacity = await page.evaluate(function () {
    return [document.querySelector('.ow-fb-up').style.opacity, document.querySelector('.ow-fb-down').style.opacity];
  });
  assert.deepEqual(opacity, ['0.4', '1']);
  await page.evaluate(function () {
    window.__seen = [];
    window.OrrabotWidget.init({ features: { feedback: false }, onMessage: function (t) { window.__seen.push(t); } });
  });
  await say(page, 'y', 2);
  assert.equal(await page.$$eval('.ow-feedback', function (r) { return r.length; }), 1);
  assert.deepEqual(await page.evaluate(function () { return window.__seen; }), ['deux']);
});

test('the close button hides only the panel in browser mode', async function () {
  const page = await openWidget();
  await say(page, 'x', 1);
  await page.click('.ow-resp-close');
  const got = await page.evaluate(function () {
    return [document.getElementById('ow-response').classList.contains('ow-visible'),
      document.getElementById('ow-chatbar').classList.contains('ow-open')];
  });
  assert.deepEqual(got, [false, true]);
});

test('typing: blank text stays, Shift+Enter breaks the line, Enter sends trimmed', async function () {
  const page = await openWidget();
  await page.fill('#ow-input', '   ');
  await page.keyboard.press('Enter');
  await page.click('#ow-send');
  assert.equal(await page.inputValue('#ow-input'), '   ');
  await page.fill('#ow-input', ' a');
  await page.keyboard.press('Shift+Enter');
  await page.keyboard.type('b ');
  assert.equal(await page.inputValue('#ow-input'), ' a\nb ');
  await page.keyboard.press('Enter');
  await h.reply(page, 1);
  assert.equal(await page.inputValue('#ow-input'), '');
  const [req] = await f.gw.requests('/api/chat/stream');
  assert.equal(JSON.parse(req.body).message, 'a\nb');
  assert.equal(await page.$eval('.ow-msg-user .ow-msg-bubble', function (b) { return b.textContent; }), 'a\nb');
});

test('the button grid follows the features', async function (t) {
  const all = { fileUpload: true, voiceInput: true, docSearch: true, secretary: true, feedback: true };
  const none = { fileUpload: false, voiceInput: false, docSearch: false, secretary: false };
  /** [name, features, ids, titles] */
  const cases = [
    ['defaults', {}, ['ow-attach', 'ow-mic', 'ow-doc', 'ow-send']],
    ['all', all, ['ow-attach', 'ow-mic', 'ow-doc', 'ow-call', 'ow-send']],
    ['none', none, ['ow-send']]
  ];
  for (const [name, features, ids] of cases) {
    await t.test(name, async function () {
      const page = await openWidget({ features: features });
      const got = await page.$$eval('.ow-btn-grid .ow-gbtn', function (bs) {
        return bs.map(function (b) { return b.id + ' ' + b.title + ' ' + !!b.querySelector('svg'); });
      });
      const titles = { 'ow-attach': 'Joindre un fichier', 'ow-mic': 'Message vocal', 'ow-doc': 'Chercher dans la doc',
        'ow-call': 'Appel secrétaire IA', 'ow-send': 'Envoyer' };
      assert.deepEqual(got, ids.map(function (id) { return id + ' ' + titles[id] + ' true'; }));
      assert.equal(await page.getAttribute('#ow-input', 'placeholder'), 'Écrivez un message...');
      await page.context().close();
    });
  }
});

test('document search and the secretary call', async function () {
  const page = await openWidget({ features: { secretary: true } });
  await page.click('#ow-doc');
  assert.equal(await page.inputValue('#ow-input'), 'cherche dans les documents ');
  assert.equal(await page.evaluate(function () { return document.activeElement.id; }), 'ow-input');
  await page.fill('#ow-input', ' cherche dans les documents devis ');
  await page.click('#ow-doc');
  await h.reply(page, 1);
  assert.equal(await page.inputValue('#ow-input'), '');
  await page.fill('#ow-input', 'brouillon');
  await page.click('#ow-call');
  await h.reply(page, 2);
  assert.equal(await page.inputValue('#ow-input'), 'brouillon');
  const sent = (await f.gw.requests('/api/chat/stream')).map(function (r) { return JSON.parse(r.body).message; });
  assert.deepEqual(sent, ['cherche dans les documents cherche dans les documents devis', 'lance un appel secrétaire']);
  const users = await page.$$eval('.ow-msg-user', function (m) { return m.map(function (e) { return e.textContent; }); });
  assert.deepEqual(users, ['cherche dans les documents cherche dans les documents devis']);
});

test('an attached file reaches the gateway as multipart under its name', async function () {
  const page = await openWidget();
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#ow-attach')]);
  assert.equal(chooser.isMultiple(), false);
  assert.equal(await chooser.element().getAttribute('accept'), '.pdf,.png,.jpg,.jpeg,.xlsx,.csv,.docx,.odt,.txt,.epub');
  await chooser.setFiles({ name: 'devis été.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4 x') });
  assert.equal((await h.reply(page, 1)).html, '<p>Analyse de <strong>devis été.pdf</strong> terminée.</p>');
  const [req] = await f.gw.requests('/api/analyze-doc');
  assert.deepEqual(req.multipart, [
    { name: 'file', filename: 'devis été.pdf', content_type: 'application/pdf', size: 10 },
    { name: 'user_id', filename: null, content_type: 'text/plain', size: 7, value: 'default' }
  ]);
  assert.equal(req.headers['x-api-key'], 'k');
  assert.equal(await page.$eval('.ow-msg-user', function (e) { return e.textContent; }), '📎 devis été.pdf');
});

test('upload and transcription failures become texts', async function (t) {
  /** [name, endpoint, answer, button, text shown] */
  const cases = [
    ['upload without fields', '/api/analyze-doc', { json: {} }, 'Fichier envoyé'],
    ['upload not JSON', '/api/analyze-doc', { body: 'x' }, /^Erreur upload: \S/],
    ['transcription without text', '/api/transcribe', { json: { error: 'muet' } }, 'Erreur transcription: muet'],
    ['transcription without anything', '/api/transcribe', { json: {} }, 'Erreur transcription: inconnue']
  ];
  for (const [name, path, reply, shown] of cases) {
    await t.test(name, async function () {
      await f.gw.reset();
      await f.gw.script(path, [reply]);
      const page = await openWidget();
      if (path === '/api/analyze-doc') {
        const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#ow-attach')]);
        await chooser.setFiles({ name: 'a.txt', mimeType: 'text/plain', buffer: Buffer.from('a') });
      } else {
        await record(page);
      }
      const text = (await h.reply(page, 1)).text;
      if (shown instanceof RegExp) assert.match(text, shown);
      else assert.equal(text, shown);
      await page.context().close();
    });
  }
});

/**
 * Records a moment from the fake microphone: click, wait for the recording
 * state, click again.
 * @param {import('playwright-core').Page} page
 */
async function record(page) {
  await page.click('#ow-mic');
  await h.waitFor(page, function () { return document.querySelector('#ow-mic.ow-recording'); });
  await page.click('#ow-mic');
}

test('a recording from the fake microphone is transcribed and sent', async function () {
  await f.gw.script('/api/transcribe', [{ json: { text: '  dicté  ' } }]);
  const page = await openWidget({}, { permissions: ['microphone'] });
  await record(page);
  const [req] = await f.gw.waitRequests('/api/transcribe', 1);
  assert.equal(req.multipart[0].name, 'file');
  assert.equal(req.multipart[0].filename, 'recording.webm');
  assert.equal(req.multipart[0].content_type, 'audio/webm');
  assert.ok(req.multipart[0].size > 0);
  assert.deepEqual(req.multipart.slice(1).map(function (p) { return [p.name, p.value]; }), [['user_id', 'default']]);
  await h.reply(page, 1);
  const [chat] = await f.gw.requests('/api/chat/stream');
  assert.equal(JSON.parse(chat.body).message, 'dicté');
  assert.equal(await page.$eval('#ow-mic', function (b) { return b.classList.contains('ow-recording'); }), false);
});

test('no microphone interface says so', async function () {
  const page = await openWidget({}, { init: ['Object.defineProperty(Navigator.prototype, "mediaDevices", { get: function () { return undefined; } });'] });
  await page.click('#ow-mic');
  assert.equal((await h.reply(page, 1)).text, 'Microphone non disponible.');
});
