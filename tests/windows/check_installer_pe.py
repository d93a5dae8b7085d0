#!/usr/bin/python3
"""The installer's own file: an x86-64 program whose version record names the product, the maker
and the version, and whose icon is the program's icon (every image of icons/icon.ico, byte for
byte).

usage: check_installer_pe.py <setup.exe> <icon.ico> <version>
"""
import struct
import sys

import pefile

setup, ico_path, version = sys.argv[1:4]
problems = []
pe = pefile.PE(setup)

if pe.FILE_HEADER.Machine != pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]:
    problems.append(f"machine {pe.FILE_HEADER.Machine:#x}, wanted x86-64")

strings = {}
for info in getattr(pe, "FileInfo", [[]])[0]:
    if info.Key == b"StringFileInfo":
        for table in info.StringTable:
            strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
wanted = {"ProductName": "Tavrolinde", "CompanyName": "tavrolinde", "FileDescription": "Tavrolinde Setup",
          "FileVersion": version, "ProductVersion": version}
for key, value in wanted.items():
    if strings.get(key) != value:
        problems.append(f"version record {key}: {strings.get(key)!r}, wanted {value!r}")
fixed = pe.VS_FIXEDFILEINFO[0]
if (fixed.ProductVersionMS, fixed.ProductVersionLS) != (
        (int(version.split(".")[0]) << 16) | int(version.split(".")[1]), int(version.split(".")[2]) << 16):
    problems.append(f"fixed product version {fixed.ProductVersionMS:#x}.{fixed.ProductVersionLS:#x}")

ico = open(ico_path, "rb").read()
count = struct.unpack_from("<H", ico, 4)[0]
images = []
for index in range(count):
    size, offset = struct.unpack_from("<II", ico, 6 + 16 * index + 8)
    images.append(ico[offset:offset + size])
icons = []
for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
    if kind.id == pefile.RESOURCE_TYPE["RT_ICON"]:
        for entry in kind.directory.entries:
            for language in entry.directory.entries:
                icons.append(pe.get_data(language.data.struct.OffsetToData, language.data.struct.Size))
if sorted(icons) != sorted(images):
    problems.append(f"icon images {sorted(len(i) for i in icons)}, wanted those of icon.ico "
                    f"{sorted(len(i) for i in images)}")

if problems:
    print("\n".join(problems))
    sys.exit(1)
print(f"installer: x86-64, version record {version}, the program's {count} icon images")
