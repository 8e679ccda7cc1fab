"""The resources of the Windows build's product files: the tool's application
manifest, and the version resource that the tool and our two DLLs carry,
read from the files themselves and, Windows-side, through the file-version
call that scripts use."""
import xml.etree.ElementTree as ET

import pytest

from helpers import ROOT, available_builds, run_windows, to_windows
from version import VERSION, VERSION_TEXT
from pe_resources import RT_MANIFEST, RT_VERSION, resources, version_info

BIN = ROOT / "build" / "win32" / "bin"

ASM = "{urn:schemas-microsoft-com:asm.v1}"
ASM3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPAT = "{urn:schemas-microsoft-com:compatibility.v1}"
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # Windows 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # Windows 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # Windows 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # Windows 10 and 11
}
PRODUCT = [("zmxmondm.exe", 1), ("zmxcheck.exe", 1), ("ZMXUCD32.dll", 2), ("zmxmonap.dll", 2)]  # VFT_APP, VFT_DLL


@pytest.fixture(autouse=True)
def win32_build(request):
    if "win32" not in available_builds(request.config) or not (BIN / "zmxmondm.exe").exists():
        pytest.skip("no win32 build")


@pytest.mark.parametrize("program", ["zmxmondm.exe", "zmxcheck.exe"])
def test_tool_manifest_runs_as_invoker_on_windows_7_to_11(program):
    found = resources((BIN / program).read_bytes())
    manifests = {k: v for k, v in found.items() if k[0] == RT_MANIFEST}
    # Id 1 is the one the loader reads when it creates the process.
    assert [k[1] for k in manifests] == [1]
    text = next(iter(manifests.values()))
    root = ET.fromstring(text)
    assert root.tag == ASM + "assembly"
    levels = root.findall(".//%srequestedExecutionLevel" % ASM3)
    assert [(e.get("level"), e.get("uiAccess")) for e in levels] == [("asInvoker", "false")]
    ids = [e.get("Id") for e in root.findall(".//%sapplication/%ssupportedOS" % (COMPAT, COMPAT))]
    assert sorted(ids) == sorted(SUPPORTED_OS)
    # The process keeps the system's ANSI code page.
    assert not [e for e in root.iter() if e.tag.endswith("activeCodePage")]
    assert b"activeCodePage" not in text


@pytest.mark.parametrize("name, file_type", PRODUCT)
def test_version_resource(name, file_type):
    found = resources((BIN / name).read_bytes())
    blocks = [v for k, v in found.items() if k[0] == RT_VERSION]
    assert len(blocks) == 1
    info = version_info(blocks[0])
    assert info["file"] == info["product"] == VERSION + (0,)
    assert info["type"] == file_type
    strings = info["strings"]
    assert strings["FileVersion"] == strings["ProductVersion"] == VERSION_TEXT
    assert strings["OriginalFilename"] == name
    assert strings["ProductName"] == "zmxmondm"
    assert strings["FileDescription"]
    # Only the tool carries a manifest.
    assert any(k[0] == RT_MANIFEST for k in found) == (file_type == 1)


def test_windows_reads_the_file_versions(tmp_path):
    script = tmp_path / "version.vbs"
    script.write_text('Set fso = CreateObject("Scripting.FileSystemObject")\r\n'
                      'For i = 0 To WScript.Arguments.Count - 1\r\n'
                      '  WScript.Echo fso.GetFileVersion(WScript.Arguments(i))\r\n'
                      'Next\r\n')
    out = run_windows(["cscript", "//nologo", to_windows(script)] + [to_windows(BIN / name) for name, _ in PRODUCT],
                      tmp_path, timeout=120, check=True).stdout
    assert out.split() == [(VERSION_TEXT + ".0").encode()] * len(PRODUCT)
