"""The widget on the desktops people use: the same run of the real program
under each window manager run-under-x.sh offers (VELTORA_WM): openbox,
xfwm4 with its compositor, mutter as an X11 compositing manager, and
mutter's headless Wayland session with Xwayland, where the program must
open its display through X11 to place its windows. Each run checks the
widget's place at start, after the chat opens and closes (bottom-left
corner kept), after a hide and show that follow the chat, that it stays
above the desk once the desk is clicked, and, under a compositor, that
the closed widget's corners and those of the button's box stay see-through,
once each spin of the button is over, and so do the box's in the open
widget."""

import os
import re
import subprocess
import unittest

import sni
import x11
from harness import ProgramTest

WM = os.environ.get("VELTORA_WM", "openbox")
COMPOSITED = WM in ("xfwm4", "mutter-x11")
MARGIN, CLOSED, OPEN_W, OPEN_H = 24, 68, 520, 560
BUTTON, BUTTON_AT = 56, 6  # the button's box, 6 px from the window's left and bottom
ACCENT = "#F07840"  # the widget's default accent

# The widget page closes the chat at each go-ahead "close-N", and reports
# "spun-N" once the button's N-th spin (opening or closing) is over, when
# the spin's class leaves the button.
WIDGET_STEPS = """
(async () => {
  await until(() => window.OrrabotWidget && document.getElementById('orrabot-helm'), Boolean);
  const helm = document.getElementById('orrabot-helm');
  let spinning = false, spins = 0;
  new MutationObserver(() => {
    const now = helm.classList.contains('ow-spinning') || helm.classList.contains('ow-unspinning');
    if (spinning && !now) report('spun-' + ++spins, '1');
    spinning = now;
  }).observe(helm, {attributes: true, attributeFilter: ['class']});
  report('ready', '1');
  for (let round = 1; ; ++round) {
    await when('close-' + round);
    OrrabotWidget.close();
  }
})();
"""


def root_work_area():
    out = x11.run("xprop", "-root", "_NET_WORKAREA")
    x, y, w, h = (int(v) for v in re.findall(r"\d+", out.split("=", 1)[1])[:4])
    return x, y, w, h


def frame_extents(wid):
    """(left, right, top, bottom) of the window manager's frame."""
    values = re.findall(r"\d+", x11.prop(wid, "_NET_FRAME_EXTENTS").partition("=")[2])
    return tuple(int(v) for v in values[:4]) if len(values) >= 4 else (0, 0, 0, 0)


def stacking():
    return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+",
                                           x11.run("xprop", "-root", "_NET_CLIENT_LIST_STACKING"))]


def distance(a, b):
    return sum(abs(p - q) for p, q in zip(a, b))


def rgb(hex_colour):
    return tuple(int(hex_colour[i:i + 2], 16) for i in (1, 3, 5))


class Desktop(ProgramTest):
    def sized(self, widget, w, h):
        return x11.wait_until(
            lambda: (lambda g: g if g[2:] == (w, h) else None)(x11.geometry(widget)),
            what="the widget at %d x %d" % (w, h))

    def at(self, widget, want, what):
        try:
            x11.wait_until(lambda: x11.geometry(widget) == want, what=what)
        except AssertionError:
            self.fail("%s: the widget is at %r, not at %r" % (what, x11.geometry(widget), want))

    def corners_see_through(self, widget, when):
        """Each corner of the closed widget's window, and each corner of the
        button's 56 x 56 box inside it (outside the round button), is nearer
        to the pixel just outside the window than to the accent colour: the
        button's glow only tints them. Without GL, WebKit drew each repaint
        over what it held there, and the box filled with the glow's colour
        while the button spun."""
        x, y, w, h = x11.geometry(widget)
        self.see_through(when, [
            ((x + 1, y + 1), (x - 3, y - 3)), ((x + w - 2, y + 1), (x + w + 2, y - 3)),
            ((x + 1, y + h - 2), (x - 3, y + h + 2)),
            ((x + w - 2, y + h - 2), (x + w + 2, y + h + 2)),
        ] + self.button_box(x, y + h - CLOSED))

    def button_box(self, x, y):
        """The corners of the button's box, outside the round button, in a
        68 x 68 square at (x, y) holding the button (where the closed widget
        has it, and the open one in its bottom-left corner), each with the
        pixel outside the window beside that square's nearest corner."""
        lo, hi = BUTTON_AT + 1, BUTTON_AT + BUTTON - 2
        return [((x + lo, y + lo), (x - 3, y - 3)), ((x + hi, y + lo), (x - 3, y - 3)),
                ((x + lo, y + hi), (x - 3, y + CLOSED + 2)),
                ((x + hi, y + hi), (x - 3, y + CLOSED + 2))]

    def see_through(self, when, pairs):
        """Waits until each (inside, outside) pair of screen points shows an
        inside pixel nearer to the outside one than to the accent, read from
        a capture of the screen through the compositing manager."""
        accent = rgb(ACCENT)
        shot = os.path.join(self.home, "screen.png")

        def clear():
            x11.screenshot(shot)
            seen = [(x11.pixels(shot, *c, 1, 1)[0], x11.pixels(shot, *o, 1, 1)[0])
                    for c, o in pairs]
            return all(distance(c, o) < distance(c, accent) for c, o in seen) or None
        try:
            x11.wait_until(clear, what="see-through corners " + when)
        except AssertionError:
            self.screenshot("desktop-%s-corners-%s.png" % (WM, when.replace(" ", "-")))
            raise

    def test_widget_place_layer_and_look(self):
        watcher = self.with_watcher()
        self.service.configure(shell_widget={"gateway": "http://127.0.0.1:9", "key": ""},
                               widget_script=WIDGET_STEPS)
        program = self.start()
        desk, widget = program.window("Veltora"), program.window("Orrabot")
        self.service.wait_result("ready")
        _, service = watcher.wait_item()
        menu = sni.item_properties(service)["Menu"]
        ids = {p["label"]: i for i, p in sni.menu_entries(service, menu)}
        choose = lambda label: sni.menu_click(service, menu, ids[label])

        # At start: the desk centred in the work area, the widget in its
        # bottom-left corner.
        ax, ay, aw, ah = root_work_area()
        place = (ax + MARGIN, ay + ah - CLOSED - MARGIN, CLOSED, CLOSED)
        self.at(widget, place, "the widget's place at start")
        dx, dy, dw, dh = x11.wait_until(
            lambda: (lambda g: g if g[2:] == (1440, 900) else None)(x11.geometry(desk)),
            what="the desk at 1440 x 900")
        # Centred, give or take the frame: GTK centres the client area and
        # the manager puts its frame around it.
        left, right, top, bottom = frame_extents(desk)
        slack = max(left, right, top, bottom) + 1
        self.assertLessEqual(abs(dx - left + (dw + left + right) // 2 - (ax + aw // 2)), slack,
                             (dx, dw, left, right))
        self.assertLessEqual(abs(dy - top + (dh + top + bottom) // 2 - (ay + ah // 2)), slack,
                             (dy, dh, top, bottom))
        if COMPOSITED:
            self.corners_see_through(widget, "at start")

        for round in (1, 2):
            with self.subTest(round=round):
                choose("Ouvrir l'assistant")
                x1, y1, w1, h1 = self.sized(widget, OPEN_W, OPEN_H)
                self.assertEqual((x1, y1 + h1), (place[0], place[1] + CLOSED))
                if COMPOSITED:
                    # Once the opening spin is over, the button's box in the
                    # open window's bottom-left corner is as clear as at start.
                    with self.subTest(look="open"):
                        self.assertTrue(self.service.wait_result("spun-%d" % (2 * round - 1)))
                        self.see_through("open %d" % round,
                                         self.button_box(x1, y1 + h1 - CLOSED))
                self.service.state.report("close-%d" % round, "1")
                self.at(widget, place, "the closed widget back in its place")
                if COMPOSITED:
                    with self.subTest(look="closed"):
                        self.assertTrue(self.service.wait_result("spun-%d" % (2 * round)))
                        self.corners_see_through(widget, "after chat %d" % round)

                # Hidden and shown again, the widget is where it was.
                choose("Afficher / masquer le blob")
                x11.wait_until(lambda: not x11.viewable(widget), what="the widget hidden")
                choose("Afficher / masquer le blob")
                x11.wait_until(lambda: x11.viewable(widget), what="the widget shown")
                self.at(widget, place, "the widget shown again")

        # A click on the desk brings the desk forward; the widget stays above.
        subprocess.run(["xdotool", "mousemove", str(dx + dw // 2), str(dy + dh // 2), "click", "1"],
                       check=True)
        subprocess.run(["xdotool", "windowactivate", str(int(desk, 16))], check=False)
        x11.wait_until(lambda: x11.active_window() and int(x11.active_window(), 16) == int(desk, 16),
                       what="the desk in front")
        # The manager sets the state it keeps once the window is mapped again.
        x11.wait_until(lambda: "_NET_WM_STATE_ABOVE" in x11.prop(widget, "_NET_WM_STATE"),
                       what="the widget kept above")
        order = x11.wait_until(
            lambda: (lambda s: s if int(widget, 16) in s and int(desk, 16) in s else None)(
                stacking()), what="both windows in the stacking list")
        self.assertGreater(order.index(int(widget, 16)), order.index(int(desk, 16)), order)
        self.close_desk(program)


if __name__ == "__main__":
    unittest.main()
