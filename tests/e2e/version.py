"""The product's version, as CMakeLists.txt gives it."""
import re

from helpers import ROOT

VERSION = re.search(r"project\(zmxmondm VERSION (\d+)\.(\d+)\.(\d+)", (ROOT / "CMakeLists.txt").read_text())
VERSION = tuple(int(v) for v in VERSION.groups())
VERSION_TEXT = "%d.%d.%d" % VERSION
