"""The embedded front end on webshell://localhost/: the loading page leaves
for the desk page, with scripts and without, and a served page gets the
policy with its hashes and fresh nonces."""

import base64
import hashlib
import json
import re
import subprocess
import unittest

from harness import BUILD, DEADLINE, PORT, WIDGET_SCRIPT, ProgramTest

ORIGIN = "http://127.0.0.1:%d" % PORT

# Each visit of the desk page reports its number; the first two go to the
# shell's origin, with and without the slash, and must come back.
LOADING_DESK = """
const step = Number(sessionStorage.getItem('step') || 0);
sessionStorage.setItem('step', step + 1);
report('desk', String(step)).then(() => {
  if (step === 0) location.href = 'webshell://localhost/';
  if (step === 1) location.href = 'webshell://localhost';
});
"""

CHECKS_DESK = """
if (!sessionStorage.getItem('went')) {
  sessionStorage.setItem('went', '1');
  location.href = 'webshell://localhost/asset-checks.html';
}
"""


def style_nonces(policy):
    directive = next(d for d in policy.split("; ") if d.startswith("style-src "))
    return re.findall(r"'nonce-([0-9]+)'", directive)


class Assets(ProgramTest):
    def test_loading_page_leaves_for_the_desk(self):
        self.service.configure(desk_script=LOADING_DESK)
        program = self.start()
        self.assertEqual(self.service.wait_result("desk", count=3), "2",
                         "the desk page was not reached again through the loading page")
        visits = [r for r in self.service.state.requests if r["path"] == "/app"]
        self.assertEqual(len(visits), 3)
        self.close_desk(program)

    def test_loading_page_leaves_with_scripts_off(self):
        helper = BUILD / "tests" / "e2e" / "asset_view"
        view = subprocess.run([str(helper), "webshell://localhost/"],
                              capture_output=True, text=True, timeout=DEADLINE)
        self.assertEqual(view.returncode, 0, view.stdout + view.stderr)
        self.assertIn("committed webshell://localhost/\n", view.stdout)
        self.assertIn("committed %s/app\n" % ORIGIN, view.stdout)
        self.assertIsNotNone(self.service.wait_request("/app"))

    def test_served_policy_hashes_nonces_and_headers(self):
        self.service.configure(desk_script=CHECKS_DESK)
        program = self.start("asset_pages")
        out = json.loads(self.service.wait_result("assets"))
        self.assertNotIn("error", out)

        # Only the listed inline script and the nonced script run; no inline
        # handler, no string evaluation.
        self.assertTrue(out["listed"])
        self.assertFalse(out["unlisted"])
        self.assertTrue(out["nonced"])
        self.assertEqual(out["eval"], "EvalError")
        self.assertFalse(out["handler"])
        # The nonced style element applies; the bare one and the style
        # attribute do not; style set from script does.
        nonced, bare, attr, scripted = out["widths"]
        self.assertEqual(nonced, "11px")
        self.assertNotEqual(bare, "12px")
        self.assertNotEqual(attr, "13px")
        self.assertEqual(scripted, "14px")
        self.assertFalse(out["bareSheet"])
        # One report per refusal: the bare style element, the style
        # attribute, the inserted script, eval and the inline handler; and
        # the desk window's own initialisation script, whose style element
        # (it hides the service page's widget button) carries no nonce.
        self.assertEqual(sorted(out["violations"]),
                         ["script-src", "script-src-attr", "script-src-elem",
                          "style-src-attr", "style-src-elem", "style-src-elem"])

        # The real widget page: its inline script and nonced style element
        # apply; the style element that the widget script adds applies
        # exactly when it carries the page's nonce.
        widget = out["widget"]
        self.assertEqual((widget["api"], widget["helm"], widget["overflow"]),
                         ("object", True, "hidden"))
        self.assertEqual(widget["cssApplied"], widget["cssNonced"])

        script = out["script"]
        self.assertEqual((script["status"], script["type"], script["csp"]),
                         (200, "text/javascript", None))
        with open(WIDGET_SCRIPT, encoding="utf-8", newline="") as f:
            self.assertEqual(script["body"], f.read())
        # Served with CR LF line ends; its hash is over the text with LF.
        self.assertIn("\r\n", script["body"])
        self.assertIsNone(re.search(r"[^\r]\n", script["body"]))
        lf_text = script["body"].replace("\r\n", "\n").encode("utf-8")
        widget_hash = "'sha256-%s'" % base64.b64encode(hashlib.sha256(lf_text).digest()).decode()

        # Two servings of the widget page: different nonces, the body's in
        # the header, and the settings filled in.
        policies = []
        for page in out["widgetPages"]:
            self.assertEqual((page["status"], page["type"]), (200, "text/html"))
            self.assertNotIn("%%", page["body"])
            self.assertIn('apiUrl: "http://127.0.0.1:8090"', page["body"])
            body_nonces = re.findall(r'<style nonce="([0-9]+)">', page["body"])
            self.assertEqual(len(body_nonces), 1)
            self.assertEqual(style_nonces(page["csp"]), body_nonces)
            policies.append(page["csp"])
        self.assertNotEqual(style_nonces(policies[0]), style_nonces(policies[1]))
        directives = dict(d.split(" ", 1) for d in policies[0].split("; "))
        self.assertEqual(directives["default-src"], "* 'unsafe-inline' 'unsafe-eval' data: blob:")
        self.assertRegex(directives["script-src"], r"^'self' 'sha256-[A-Za-z0-9+/]{43}=' "
                                                   r"'sha256-[A-Za-z0-9+/]{43}='$")
        self.assertEqual(directives["script-src"].split(" ")[1], widget_hash)
        self.assertRegex(directives["style-src"], r"^\* 'unsafe-inline' 'self' 'nonce-[0-9]+'$")

        # The root and an unknown path serve the loading page, built from
        # this executable's service origin.
        for page in out["loading"]:
            self.assertEqual((page["status"], page["type"]), (200, "text/html"))
            self.assertIn("<p>Chargement...</p>", page["body"])
            self.assertEqual(page["body"].count(ORIGIN + "/app"), 2)
            self.assertIsNotNone(page["csp"])
        self.close_desk(program)


if __name__ == "__main__":
    unittest.main()
