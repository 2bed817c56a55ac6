"""The notification-area icon on the session bus: its properties, its menu,
"Quitter", and the image choices of the test builds."""

import os
import struct
import unittest

import sni
import x11
from harness import BUILD, ProgramTest, ROOT


def icon_rgba(path):
    import subprocess
    return subprocess.run(["convert", str(path), "-depth", "8", "rgba:-"],
                          check=True, capture_output=True).stdout


def argb_to_rgba(data):
    out = bytearray(len(data))
    out[0::4], out[1::4], out[2::4], out[3::4] = data[1::4], data[2::4], data[3::4], data[0::4]
    return bytes(out)


class Tray(ProgramTest):
    def setUp(self):
        super().setUp()
        self.watcher = self.with_watcher()

    def test_item_menu_and_quit(self):
        program = self.start()
        sender, service = self.watcher.wait_item()
        props = item_props = sni.item_properties(service)
        self.assertEqual(props["Id"], "borvak_tray")
        self.assertEqual(props["Title"], "")
        self.assertEqual(props["ToolTip"], ("", [], "Veltora \u2014 Assistant", ""))
        self.assertEqual(len("Veltora \u2014 Assistant".encode()), 21)
        self.assertTrue(props["ItemIsMenu"])
        (w, h, pixels), = props["IconPixmap"]
        self.assertEqual((w, h), (32, 32))
        self.assertEqual(argb_to_rgba(bytes(pixels)), icon_rgba(ROOT / "icons" / "32x32.png"))

        entries = sni.menu_entries(service, item_props["Menu"])
        self.assertEqual([p["label"] for _, p in entries],
                         ["Ouvrir l'assistant", "Afficher / masquer le blob", "Quitter"])
        for _, p in entries:
            self.assertTrue(p.get("enabled", True))
            self.assertNotIn("shortcut", p)
            self.assertNotIn("children-display", p)
            self.assertEqual(p.get("type", "standard"), "standard")

        program.window("Veltora")
        quit_id = entries[2][0]
        sni.menu_click(service, item_props["Menu"], quit_id)
        code, _, err = program.wait()
        self.assertEqual(code, 0, err)
        x11.wait_until(lambda: not sni.name_has_owner(service), what="the item to leave the bus")

    def test_images_of_the_test_builds(self):
        # Without a default window icon: the built-in 512 x 512 picture.
        program = self.start(variant="no_icon")
        _, service = self.watcher.wait_item()
        (w, h, pixels), = sni.item_properties(service)["IconPixmap"]
        self.assertEqual((w, h), (512, 512))
        self.assertEqual(argb_to_rgba(bytes(pixels)), icon_rgba(BUILD / "icons" / "tray-512.png"))
        self.close_desk(program)

        # With an undecodable picture: both windows, no icon, no menu.
        self.watcher.items.clear()
        program = self.start(variant="bad_png")
        program.window("Veltora")
        program.window("Orrabot")
        self.close_desk(program)
        # The program has run its course: an icon it made would have registered.
        self.assertEqual(self.watcher.registered(), [])


class NoSessionBus(ProgramTest):
    def test_dead_bus_fails_the_set_up_after_the_desk_window(self):
        self.service.configure(desk_script="")
        program = self.start(env={"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"})
        code, _, err = program.wait()
        self.assertEqual(code, 101, err)
        # The step that failed is the icon's, the last one, after the windows.
        self.assertIn("Failed to setup app: no session bus for the notification-area icon", err)


if __name__ == "__main__":
    unittest.main()
