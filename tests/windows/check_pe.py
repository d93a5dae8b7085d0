#!/usr/bin/python3
"""Checks the header and the resources of tavrolinde-desktop.exe with Debian's python3-pefile.

usage: check_pe.py <exe> <icons dir> <default_window_icon.rgba>

Every finding is collected and reported together, so one run shows every difference. Resource
bytes are compared with the inputs they come from (icons/icon.ico); the first icon image is
decoded with Pillow and compared pixel for pixel with the build's default window icon.
"""
import io
import struct
import sys
import xml.etree.ElementTree as ET

import pefile
from PIL import Image

exe_path, icons_dir, rgba_path = sys.argv[1:4]
pe = pefile.PE(exe_path)
problems = []


def expect(what, actual, wanted):
    if actual != wanted:
        problems.append(f"{what}: got {actual!r}, want {wanted!r}")


# ---- header ---------------------------------------------------------------------------------
fh, oh = pe.FILE_HEADER, pe.OPTIONAL_HEADER
expect("machine", fh.Machine, 0x8664)
expect("optional header magic (PE32+)", oh.Magic, 0x20B)
expect("subsystem (Windows GUI)", oh.Subsystem, 2)
expect("operating system version", (oh.MajorOperatingSystemVersion, oh.MinorOperatingSystemVersion), (6, 0))
expect("subsystem version", (oh.MajorSubsystemVersion, oh.MinorSubsystemVersion), (6, 0))
flags = {
    "HIGH_ENTROPY_VA": 0x0020,
    "DYNAMIC_BASE": 0x0040,
    "NX_COMPAT": 0x0100,
    "TERMINAL_SERVER_AWARE": 0x8000,
}
for name, bit in flags.items():
    expect(f"DllCharacteristics {name}", bool(oh.DllCharacteristics & bit), True)
expect("relocations stripped", bool(fh.Characteristics & 0x0001), False)
relocs = oh.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
expect("relocation directory present", relocs.Size > 0, True)
expect("stack reserve", oh.SizeOfStackReserve, 1024 * 1024)
expect("stack commit", oh.SizeOfStackCommit, 4096)
security = oh.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
expect("code signature (security directory size)", security.Size, 0)

# ---- resources ------------------------------------------------------------------------------
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
resources = {}  # (type, id) -> (language, bytes)
resource_root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
for type_entry in resource_root.entries if resource_root else []:
    for name_entry in type_entry.directory.entries:
        for lang_entry in name_entry.directory.entries:
            key = (type_entry.id if type_entry.name is None else str(type_entry.name),
                   name_entry.id if name_entry.name is None else str(name_entry.name))
            if key in resources:
                problems.append(f"resource {key} present in more than one language")
            data = pe.get_data(lang_entry.data.struct.OffsetToData, lang_entry.data.struct.Size)
            resources[key] = (lang_entry.id, data)

wanted_keys = {(RT_ICON, i) for i in range(1, 7)} | {(RT_GROUP_ICON, 32512), (RT_VERSION, 1), (RT_MANIFEST, 1)}
expect("resource entries (type, id)", sorted(resources, key=str), sorted(wanted_keys, key=str))
for key in (k for k in wanted_keys if k in resources):
    expect(f"language of resource {key}", resources[key][0], 1033)

# Icon images: the six PNG images of icons/icon.ico, byte for byte, numbered 1 to 6 in order.
with open(f"{icons_dir}/icon.ico", "rb") as f:
    ico = f.read()
_, _, ico_count = struct.unpack("<HHH", ico[:6])
ico_images = []
for i in range(ico_count):
    w, h, colors, _, planes, bpp, size, offset = struct.unpack("<BBBBHHII", ico[6 + 16 * i:22 + 16 * i])
    ico_images.append(((w, h, colors, planes, bpp), ico[offset:offset + size]))
wanted_sizes = [32, 16, 24, 48, 64, 256]
for number in range(1, 7):
    data = resources.get((RT_ICON, number), (None, b""))[1]
    expect(f"icon image {number} bytes equal icon.ico image {number}", data == ico_images[number - 1][1], True)
    expect(f"icon image {number} is PNG", data[:8], b"\x89PNG\r\n\x1a\n")
    if data[:8] == b"\x89PNG\r\n\x1a\n":
        image = Image.open(io.BytesIO(data))
        expect(f"icon image {number} size", image.size, (wanted_sizes[number - 1],) * 2)
        expect(f"icon image {number} mode", image.mode, "RGBA")
        expect(f"icon image {number} bit depth", data[24], 8)

# Group: header (reserved 0, type 1, count 6) and six 14-byte entries that name images 1..6.
group = resources.get((RT_GROUP_ICON, 32512), (None, b"\0" * 6))[1]
reserved, kind, count = struct.unpack("<HHH", group[:6])
expect("icon group header", (reserved, kind, count), (0, 1, 6))
expect("icon group length", len(group), 6 + 14 * 6)
for i in range(min(count, 6)):
    w, h, colors, _, planes, bpp, size, image_id = struct.unpack("<BBBBHHIH", group[6 + 14 * i:20 + 14 * i])
    side = wanted_sizes[i]
    expect(f"icon group entry {i + 1} width/height", (w, h), (side % 256, side % 256))
    expect(f"icon group entry {i + 1} bits per pixel", bpp, 32)
    expect(f"icon group entry {i + 1} planes", planes, 1)
    expect(f"icon group entry {i + 1} image id", image_id, i + 1)
    expect(f"icon group entry {i + 1} stored bytes", size, len(ico_images[i][1]))

# The first image's pixels are the default window icon.
with open(rgba_path, "rb") as f:
    default_icon = f.read()
first = resources.get((RT_ICON, 1), (None, b""))[1]
if first[:8] == b"\x89PNG\r\n\x1a\n":
    expect("first icon image equals the default window icon",
           Image.open(io.BytesIO(first)).convert("RGBA").tobytes() == default_icon, True)

# Version record.
version_data = resources.get((RT_VERSION, 1), (None, b""))[1]
expect("version record present", bool(version_data), True)
if hasattr(pe, "VS_FIXEDFILEINFO"):
    fixed = pe.VS_FIXEDFILEINFO[0]
    expect("fixed signature", fixed.Signature, 0xFEEF04BD)
    expect("file version", (fixed.FileVersionMS, fixed.FileVersionLS), ((0 << 16) | 1, (2 << 16) | 0))
    expect("product version", (fixed.ProductVersionMS, fixed.ProductVersionLS), ((0 << 16) | 1, (2 << 16) | 0))
    expect("file flags mask", fixed.FileFlagsMask, 0x3F)
    expect("file flags", fixed.FileFlags, 0)
    expect("file OS", fixed.FileOS, 0x40004)
    expect("file type (VFT_APP)", fixed.FileType, 1)
    expect("file subtype", fixed.FileSubtype, 0)
else:
    problems.append("no fixed version part")
string_tables, translations = [], []
for info in getattr(pe, "FileInfo", [[]])[0] if getattr(pe, "FileInfo", None) else []:
    if info.Key == b"StringFileInfo":
        string_tables.extend(info.StringTable)
    elif info.Key == b"VarFileInfo":
        for var in info.Var:
            translations.append(var.entry)
expect("number of string tables", len(string_tables), 1)
if string_tables:
    table = string_tables[0]
    expect("string table key", table.LangID, b"000004b0")
    expect("string table entries in order", list(table.entries.items()), [
        (b"CompanyName", b"tavrolinde"),
        (b"FileDescription", b"Tavrolinde"),
        (b"FileVersion", b"0.1.2"),
        (b"ProductName", b"Tavrolinde"),
        (b"ProductVersion", b"0.1.2"),
    ])
expect("translation", translations, [{b"Translation": "0x0000 0x04b0"}])

# Manifest: only the common-controls dependency.
manifest = resources.get((RT_MANIFEST, 1), (None, b"<none/>"))[1]
ns = "{urn:schemas-microsoft-com:asm.v1}"
root = ET.fromstring(manifest)
expect("manifest root", root.tag, f"{ns}assembly")
expect("manifest children", [child.tag for child in root], [f"{ns}dependency"])
identities = root.findall(f"{ns}dependency/{ns}dependentAssembly/{ns}assemblyIdentity")
expect("manifest dependencies", [dict(i.attrib) for i in identities], [{
    "type": "win32",
    "name": "Microsoft.Windows.Common-Controls",
    "version": "6.0.0.0",
    "processorArchitecture": "*",
    "publicKeyToken": "6595b64144ccf1df",
    "language": "*",
}])
expect("manifest dependency elements", [len(list(d)) for d in root.iter(f"{ns}dependentAssembly")], [1])
for word in (b"requestedExecutionLevel", b"dpiAware", b"supportedOS", b"longPathAware"):
    expect(f"manifest mentions {word.decode()}", word in manifest, False)

if problems:
    print("\n".join(problems))
    sys.exit(1)
print("header and resources as specified")
