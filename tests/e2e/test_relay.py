"""The HTTP relay in the real program: answers and refusals reach the
page's promises, and 100 calls held by a slow server leave the loop thread
free for a synchronous command."""

import json
import unittest
import urllib.request

from harness import DEADLINE, ProgramTest
from relay_server import RelayServers

DESK_SCRIPT = """
(async () => {
  const B = window.__WEBSHELL__;
  const settle = (p) => p.then(v => ({ok: true, v}), e => ({ok: false, v: String(e)}));
  const roundTrip = async () => {
    const t = performance.now();
    await B.core.invoke('close_popover', {});
    return performance.now() - t;
  };
  const echo = await settle(B.core.invoke('http_post', {
    url: '%(relay)s/echo', headers: {'Content-Type': 'application/json', 'X-API-Key': 'k'},
    body: JSON.stringify({message: 'Bonjour é ✓'})}));
  const bare = await settle(B.core.invoke('http_get', {url: '/api/chat', headers: {}}));
  const empty = await settle(B.core.invoke('http_get', {url: '%(relay)s/raw', headers: {}}));
  const wrong = await settle(B.core.invoke('http_get', {url: '%(relay)s/echo', headers: {n: 1}}));
  report('answers', {echo, bare, wrong, empty});

  let idle = 0;
  for (let i = 0; i < 20; i++) idle += await roundTrip() / 20;

  let answered = 0;
  const held = [];
  for (let i = 0; i < 100; i++) {
    held.push(settle(B.core.invoke('http_get', {url: '%(relay)s/hold/e2e', headers: {}}))
      .then(r => { answered++; return r; }));
  }
  const during = await roundTrip();
  report('during', {pending: 100 - answered, idle, during});

  report('held', await Promise.all(held));
})();
"""


class Relay(ProgramTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.relay = RelayServers().start()

    @classmethod
    def tearDownClass(cls):
        cls.relay.stop()
        super().tearDownClass()

    def test_held_calls_leave_the_loop_free_and_answers_reach_the_page(self):
        self.service.configure(desk_script=DESK_SCRIPT % {"relay": self.relay.url("")})
        program = self.start()

        during = json.loads(self.service.wait_result("during"))
        # The synchronous command answered while every relay call still waited.
        self.assertEqual(during["pending"], 100)
        print("close_popover round trip: idle %.2f ms, with 100 relay calls held %.2f ms"
              % (during["idle"], during["during"]))

        answers = json.loads(self.service.wait_result("answers"))
        self.assertTrue(answers["echo"]["ok"], answers["echo"])
        seen = json.loads(answers["echo"]["v"])
        self.assertEqual(seen["line"], "POST /echo HTTP/1.1")
        self.assertEqual(json.loads(seen["body"]), {"message": "Bonjour é ✓"})
        self.assertIn(["x-api-key", "k"], seen["headers"])
        self.assertEqual(answers["bare"], {
            "ok": False, "v": "error building request: relative URL without a base (/api/chat)"})
        self.assertEqual(answers["empty"], {"ok": True, "v": ""})
        self.assertFalse(answers["wrong"]["ok"])
        self.assertIn("`headers`", answers["wrong"]["v"])

        urllib.request.urlopen(self.relay.url("/release/e2e"), timeout=DEADLINE).read()
        held = json.loads(self.service.wait_result("held"))
        self.assertEqual(held, [{"ok": True, "v": "released"}] * 100)
        self.close_desk(program)


if __name__ == "__main__":
    unittest.main()
