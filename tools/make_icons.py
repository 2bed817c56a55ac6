"""Writes icons/icon.icns from the bundle's PNG icons."""
import struct
from pathlib import Path

icons = Path(__file__).resolve().parent.parent / "icons"

# ICNS: 'ic07' is a 128x128 PNG, 'ic08' a 256x256 PNG.
entries = b""
for kind, name in ((b"ic07", "128x128.png"), (b"ic08", "128x128@2x.png")):
    data = (icons / name).read_bytes()
    entries += kind + struct.pack(">I", 8 + len(data)) + data
(icons / "icon.icns").write_bytes(b"icns" + struct.pack(">I", 8 + len(entries)) + entries)
