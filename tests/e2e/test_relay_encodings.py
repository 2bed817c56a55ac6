"""The relay decodes every encoding as WebKit's own TextDecoder does, in the
same page: a decoder no one here wrote. For each encoding the relay knows,
the fixture answers with that charset: every one-byte and every two-byte
input, each followed by a separator that brings ISO-2022-JP back to ASCII,
in one body each; gb18030's four-byte form over its whole BMP range and a
sample beyond, and EUC-JP's three-byte form, likewise; seeded random
inputs in one body; and, each in a body of its own so that the body ends in
the middle of a sequence, every non-ASCII byte and some of the random
inputs for the encodings whose decoders keep state.

Where the oracle cannot serve, the test steers around it:
- replacement: TextDecoder refuses to make it (the unit tests cover it);
- iso-8859-16: this WebKit decodes every body to nothing, so Python's own
  codec, from the same ISO mapping, is the oracle there;
- EUC-JP: WebKit keeps reading JIS X 0212 after a failed 0x8F sequence
  (8F A1 28 A1 A1 gives U+FFFD ( U+FFFD; the Encoding Standard resets it and
  gives U+FFFD ( U+3000): "8F xx" inputs go in bodies of their own and the
  random bytes hold no 0x8F;
- ISO-2022-JP: after a broken escape WebKit drops the byte that broke it
  in some states (1B 24 80 gives U+FFFD $; the Encoding Standard decodes
  the byte again, U+FFFD $ U+FFFD): its random bytes are 7-bit, as the
  encoding is, and every ESC in them begins a whole escape sequence.
The unit tests hold those rows with the Standard's values."""

import json
import unittest

from harness import DEADLINE, ProgramTest
from relay_server import RelayServers

DESK_SCRIPT = """
(async () => {
  const B = window.__WEBSHELL__;
  const RELAY = %(relay)s;
  const STATEFUL = ['utf-8', 'utf-16be', 'utf-16le', 'gbk', 'gb18030', 'big5', 'euc-jp',
                    'iso-2022-jp', 'shift_jis', 'euc-kr'];
  const LABELS = STATEFUL.concat([
    'ibm866', 'iso-8859-2', 'iso-8859-3', 'iso-8859-4', 'iso-8859-5', 'iso-8859-6',
    'iso-8859-7', 'iso-8859-8', 'iso-8859-8-i', 'iso-8859-10', 'iso-8859-13', 'iso-8859-14',
    'iso-8859-15', 'koi8-r', 'koi8-u', 'macintosh', 'windows-874',
    'windows-1250', 'windows-1251', 'windows-1252', 'windows-1253', 'windows-1254',
    'windows-1255', 'windows-1256', 'windows-1257', 'windows-1258', 'x-mac-cyrillic',
    'x-user-defined']);
  const SEPARATOR = [0x1B, 0x28, 0x42, 0x0A];  // ESC ( B, line feed
  const RANDOM_INPUTS = 3000;
  const ALONE_INPUTS = 40;  // of the random ones, per stateful encoding

  // xorshift32 from a fixed seed: the same inputs on every run.
  let seed = 0x2545F491;
  const random = (n) => {
    seed ^= seed << 13; seed >>>= 0; seed ^= seed >>> 17; seed ^= seed << 5; seed >>>= 0;
    return seed %% n;
  };
  // Bytes drawn to hit the decoders' branches: leads and trails of every
  // range, digits (gb18030's four-byte form), controls, escapes.
  const PIECES = [[0x1B, 0x24, 0x42], [0x1B, 0x24, 0x40], [0x1B, 0x28, 0x42], [0x1B, 0x28, 0x4A],
                  [0x1B, 0x28, 0x49], [0x1B], [0x0A], [0x0E], [0xD8], [0xDC], [0xFE, 0xFF]];
  const randomInput = () => {
    const out = [];
    for (let n = 1 + random(8); n > 0; n--) {
      const kind = random(8);
      if (kind < 3) out.push(0x80 + random(128));
      else if (kind === 3) out.push(0x30 + random(10));
      else if (kind === 4) out.push(0x21 + random(94));
      else if (kind === 5) out.push(random(256));
      else if (kind === 6) out.push(0x81 + random(126), 0x30 + random(10));
      else out.push(...PIECES[random(PIECES.length)]);
    }
    return out;
  };
  const randomInputs = Array.from({length: RANDOM_INPUTS}, randomInput);
  // ISO-2022-JP's random bytes are 7-bit, and each ESC begins an escape
  // sequence the decoder knows (see the top of this file).
  const wholeEscapes = (input) => input.map(b => b & 0x7F).map((b, i, all) =>
      b !== 0x1B || (all[i + 1] === 0x28 && [0x42, 0x4A, 0x49].includes(all[i + 2])) ||
      (all[i + 1] === 0x24 && [0x40, 0x42].includes(all[i + 2])) ? b : 0x1A);
  const randomFor = (label) => label === 'euc-jp'
      ? randomInputs.map(i => i.map(b => b === 0x8F ? 0x8E : b))
      : label === 'iso-2022-jp' ? randomInputs.map(wholeEscapes) : randomInputs;

  const HEX = Array.from({length: 256}, (_, b) => (b < 16 ? '0' : '') + b.toString(16));
  const hex = (bytes) => { const parts = new Array(bytes.length);
                           for (let i = 0; i < bytes.length; i++) parts[i] = HEX[bytes[i]];
                           return parts.join(''); };
  const points = (s) => Array.from(s, c => c.codePointAt(0).toString(16)).join(' ');
  const body = (inputs, separator) => {
    const out = [0, 0];  // no byte-order mark: TextDecoder would keep the label
    for (const input of inputs) out.push(...input, ...separator);
    return Uint8Array.from(out);
  };
  // The relay's text and the oracle's for one body.
  const decode = async (label, bytes) => {
    const want = new TextDecoder(label).decode(bytes);
    const got = await B.core.invoke('http_post', {
      url: RELAY + '/raw?ct=' + encodeURIComponent('text/plain; charset=' + label),
      headers: {}, body: hex(bytes)});
    return {got, want};
  };
  // One relay call against the oracle; null when they agree. On a
  // difference, the shortest run of the inputs that shows it, so that the
  // report names the input.
  const check = async (label, name, inputs, separator = []) => {
    let texts;
    try {
      texts = await decode(label, body(inputs, separator));
    } catch (e) {
      return {label, name, failed: String(e)};
    }
    if (texts.got === texts.want) return null;
    let low = 0, high = inputs.length;  // inputs[0..high) differ, [0..low) agree
    while (high - low > 1) {
      const middle = (low + high) >> 1;
      const t = await decode(label, body(inputs.slice(0, middle), separator));
      if (t.got === t.want) low = middle; else high = middle;
    }
    const last = inputs.slice(Math.max(0, high - 2), high);
    const t = await decode(label, body(last, separator));
    return {label, name, inputs: last.map(i => hex(i)), got: points(t.got), want: points(t.want)};
  };

  const jobs = [];
  const ONE = Array.from({length: 256}, (_, x) => [x]);
  const TWO = Array.from({length: 65536}, (_, xy) => [xy >> 8, xy & 0xFF]);
  // gb18030's four-byte pointers: the BMP ranges whole, a sample of the
  // rest, and the edges where they stop.
  const pointers = [];
  for (let p = 0; p < 39430; p++) pointers.push(p);
  for (let p = 188990; p < 1237590; p += p < 189010 || p > 1237570 ? 1 : 997) pointers.push(p);
  const FOUR = pointers.map(p => [0x81 + Math.floor(p / 12600), 0x30 + Math.floor(p / 1260) %% 10,
                                  0x81 + Math.floor(p / 10) %% 126, 0x30 + p %% 10]);
  const JIS0212 = [];
  for (let y = 0xA1; y <= 0xFE; y++)
    for (let z = 0xA1; z <= 0xFE; z++) JIS0212.push([0x8F, y, z]);
  const leavesJis0212 = (label, input) =>
      label === 'euc-jp' && input[0] === 0x8F && input[1] >= 0xA1 && input[1] <= 0xFE;
  for (const label of LABELS) {
    const random = randomFor(label);
    jobs.push(() => check(label, 'one byte', ONE, SEPARATOR),
              () => check(label, 'two bytes', TWO.filter(i => !leavesJis0212(label, i)), SEPARATOR),
              () => check(label, 'random', random));
    if (label === 'gbk' || label === 'gb18030')
      jobs.push(() => check(label, 'four bytes', FOUR, SEPARATOR));
    if (label === 'euc-jp') {
      jobs.push(() => check(label, 'three bytes', JIS0212, SEPARATOR));
      for (const input of TWO.filter(i => leavesJis0212(label, i)))
        jobs.push(() => check(label, 'alone', [input]));
    }
    if (!STATEFUL.includes(label)) continue;
    for (let x = 0x80; x < 0x100; x++) jobs.push(() => check(label, 'alone', [[x]]));
    for (const input of random.slice(0, ALONE_INPUTS))
      jobs.push(() => check(label, 'alone', [input]));
  }
  // The oracle for iso-8859-16 is the test's.
  const latin10 = B.core.invoke('http_post', {
    url: RELAY + '/raw?ct=' + encodeURIComponent('text/plain; charset=iso-8859-16'),
    headers: {}, body: hex(ONE.flat())});

  // A few calls in flight at a time.
  const found = [];
  let next = 0;
  const worker = async () => {
    while (next < jobs.length) {
      const result = await jobs[next++]();
      if (result) found.push(result);
    }
  };
  await Promise.all(Array.from({length: 8}, worker));
  report('oracle', {calls: jobs.length, labels: LABELS.length, found: found.slice(0, 40),
                    mismatches: found.length, latin10: await latin10});
})();
"""


class RelayEncodings(ProgramTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.relay = RelayServers().start()

    @classmethod
    def tearDownClass(cls):
        cls.relay.stop()
        super().tearDownClass()

    def test_every_encoding_decodes_as_the_pages_own_text_decoder(self):
        self.service.configure(desk_script=DESK_SCRIPT % {"relay": json.dumps(self.relay.url(""))})
        program = self.start()
        result = self.service.wait_result("oracle", timeout=4 * DEADLINE)
        self.assertIsNotNone(result, "the page reported no comparison")
        result = json.loads(result)
        print("%d relay calls over %d encodings" % (result["calls"], result["labels"]))
        self.assertEqual(result["mismatches"], 0, json.dumps(result["found"], indent=1))
        self.assertEqual(result["latin10"], bytes(range(256)).decode("iso8859_16"))
        self.close_desk(program)


if __name__ == "__main__":
    unittest.main()
