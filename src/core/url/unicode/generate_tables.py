#!/usr/bin/env python3
"""Writes tables.cpp: the Unicode tables used by IDNA processing (core/url/idna.cpp).

Reads, from one Unicode version (see UNICODE_VERSION, which must match unicode_version in
core/url/idna.hpp):
  IdnaMappingTable.txt           UTS #46 mapping and status
  UnicodeData.txt                canonical combining classes, decompositions, marks
  DerivedNormalizationProps.txt  Full_Composition_Exclusion (which decompositions recompose)
  DerivedBidiClass.txt           Bidi_Class, including the @missing defaults
  DerivedJoiningType.txt         Joining_Type

Usage: generate_tables.py <folder with the Unicode files> [output .cpp]
Standard library only; the build does not run it, its output is committed.
"""

import os
import re
import sys

UNICODE_VERSION = "16.0.0"
MAX_CODE_POINT = 0x10FFFF


def data_lines(path):
    """Yields (fields, comment) for each data line, fields stripped."""
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line, _, comment = raw.partition("#")
            line = line.strip()
            if line:
                yield [field.strip() for field in line.split(";")], comment


def code_point_range(text):
    if ".." in text:
        first, last = text.split("..")
        return int(first, 16), int(last, 16)
    return int(text, 16), int(text, 16)


def check_version(path):
    with open(path, encoding="utf-8") as f:
        head = f.read(2000)
    match = re.search(r"(\d+\.\d+\.\d+)", head)
    if match and match.group(1) != UNICODE_VERSION:
        sys.exit(f"{path} is Unicode {match.group(1)}, expected {UNICODE_VERSION}")


# --- IDNA mapping -------------------------------------------------------------------------------

def idna_tables(folder):
    path = os.path.join(folder, "IdnaMappingTable.txt")
    check_version(path)
    ranges = []  # [first, last, status, mapping_length, mapping_offset, delta]
    mapping_data = []
    mapping_offsets = {}

    def mapping_offset(mapping):
        key = tuple(mapping)
        if key not in mapping_offsets:
            mapping_offsets[key] = len(mapping_data)
            mapping_data.extend(mapping)
        return mapping_offsets[key]

    def add(first, last, status, length=0, offset=0, delta=0):
        if ranges:
            prev = ranges[-1]
            if (prev[1] + 1 == first and prev[2] == status and prev[3] == length
                    and prev[4] == offset and prev[5] == delta):
                prev[1] = last
                return
        ranges.append([first, last, status, length, offset, delta])

    expected_next = 0
    for fields, _ in data_lines(path):
        first, last = code_point_range(fields[0])
        if first != expected_next:
            sys.exit(f"IdnaMappingTable.txt has a gap before {first:04X}")
        expected_next = last + 1
        status = fields[1]
        if status in ("valid", "ignored", "deviation", "disallowed"):
            add(first, last, status)
        elif status == "mapped":
            mapping = [int(cp, 16) for cp in fields[2].split()]
            if first == last and len(mapping) == 1:
                add(first, last, "mapped_delta", delta=mapping[0] - first)
            else:
                add(first, last, "mapped_string", len(mapping), mapping_offset(mapping))
        else:
            sys.exit(f"unknown IDNA status {status!r}")
    if expected_next != MAX_CODE_POINT + 1:
        sys.exit("IdnaMappingTable.txt does not cover every code point")
    if max(r[3] for r in ranges) >= 1 << 8:
        sys.exit("an IDNA mapping does not fit the table's length field")
    return merge_alternating(ranges), mapping_data


def merge_alternating(ranges):
    """Folds runs of single code points that alternate between 'maps to the next code point'
    and 'valid' (upper/lower case pairs) into one mapped_alternate range."""
    def is_upper(r):
        return r[0] == r[1] and r[2] == "mapped_delta" and r[5] == 1

    def is_lower(r):
        return r[0] == r[1] and r[2] == "valid"

    merged = []
    i = 0
    while i < len(ranges):
        j = i
        while j < len(ranges) and (is_upper(ranges[j]) if (j - i) % 2 == 0 else is_lower(ranges[j])):
            j += 1
        if j - i >= 4:
            merged.append([ranges[i][0], ranges[j - 1][1], "mapped_alternate", 0, 0, 0])
            i = j
        else:
            merged.append(ranges[i])
            i += 1
    return merged


# --- Character database -------------------------------------------------------------------------

def unicode_data(folder):
    path = os.path.join(folder, "UnicodeData.txt")
    combining = {}
    marks = []
    decompositions = {}
    range_start = None
    for fields, _ in data_lines(path):
        cp = int(fields[0], 16)
        name, category, ccc, decomposition = fields[1], fields[2], int(fields[3]), fields[5]
        if name.endswith(", First>"):
            range_start = cp
            continue
        first = range_start if name.endswith(", Last>") else cp
        range_start = None
        for code_point in range(first, cp + 1):
            if ccc:
                combining[code_point] = ccc
            if category.startswith("M"):
                marks.append(code_point)
        if decomposition and not decomposition.startswith("<"):
            decompositions[cp] = [int(x, 16) for x in decomposition.split()]
    return combining, marks, decompositions


def full_composition_exclusions(folder):
    path = os.path.join(folder, "DerivedNormalizationProps.txt")
    check_version(path)
    excluded = set()
    for fields, _ in data_lines(path):
        if len(fields) >= 2 and fields[1] == "Full_Composition_Exclusion":
            first, last = code_point_range(fields[0])
            excluded.update(range(first, last + 1))
    return excluded


BIDI_LONG_NAMES = {
    "Left_To_Right": "L", "Right_To_Left": "R", "Arabic_Letter": "AL", "Arabic_Number": "AN",
    "European_Number": "EN", "European_Separator": "ES", "Common_Separator": "CS",
    "European_Terminator": "ET", "Other_Neutral": "ON", "Boundary_Neutral": "BN",
    "Nonspacing_Mark": "NSM",
}
BIDI_CLASSES = ["L", "R", "AL", "AN", "EN", "ES", "CS", "ET", "ON", "BN", "NSM"]


def bidi_classes(folder):
    path = os.path.join(folder, "DerivedBidiClass.txt")
    check_version(path)
    values = ["other"] * (MAX_CODE_POINT + 1)
    with open(path, encoding="utf-8") as f:
        for raw in f:
            match = re.match(r"#\s*@missing:\s*([0-9A-F.]+)\s*;\s*(\w+)", raw)
            if match:
                first, last = code_point_range(match.group(1))
                name = BIDI_LONG_NAMES.get(match.group(2), "other")
                values[first:last + 1] = [name] * (last - first + 1)
    for fields, _ in data_lines(path):
        first, last = code_point_range(fields[0])
        name = fields[1] if fields[1] in BIDI_CLASSES else "other"
        values[first:last + 1] = [name] * (last - first + 1)
    return run_lengths(values)


def joining_types(folder):
    path = os.path.join(folder, "DerivedJoiningType.txt")
    check_version(path)
    values = {}
    for fields, _ in data_lines(path):
        if fields[1] in ("L", "D", "R", "T"):
            first, last = code_point_range(fields[0])
            for cp in range(first, last + 1):
                values[cp] = fields[1]
    return sparse_runs(values)


def run_lengths(values):
    runs = []
    start = 0
    for cp in range(1, len(values) + 1):
        if cp == len(values) or values[cp] != values[start]:
            runs.append((start, cp - 1, values[start]))
            start = cp
    return runs


def sparse_runs(mapping):
    runs = []
    for cp in sorted(mapping):
        if runs and runs[-1][1] + 1 == cp and runs[-1][2] == mapping[cp]:
            runs[-1] = (runs[-1][0], cp, mapping[cp])
        else:
            runs.append((cp, cp, mapping[cp]))
    return runs


# --- Output -------------------------------------------------------------------------------------

def hex_cp(cp):
    return f"0x{cp:X}"


def write_array(out, type_name, name, items, per_line):
    out.append(f"constexpr {type_name} {name}_table[] = {{")
    for i in range(0, len(items), per_line):
        out.append("    " + " ".join(item + "," for item in items[i:i + per_line]))
    out.append("};")


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    folder = sys.argv[1]
    output = sys.argv[2] if len(sys.argv) == 3 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "tables.cpp")

    idna, mapping_data = idna_tables(folder)
    combining, marks, decompositions = unicode_data(folder)
    excluded = full_composition_exclusions(folder)
    bidi = bidi_classes(folder)
    joining = joining_types(folder)

    compositions = sorted(
        (d[0], d[1], cp) for cp, d in decompositions.items() if len(d) == 2 and cp not in excluded)

    out = [
        f"// Generated by generate_tables.py from the Unicode {UNICODE_VERSION} character database",
        "// and IDNA mapping table. Do not edit; run the script again instead.",
        "",
        '#include "core/url/unicode/tables.hpp"',
        "",
        "// clang-format off",
        "namespace tavrolinde::url::unicode {",
        "",
        "namespace {",
        "",
        "using S = IdnaStatus;",
        "using B = BidiClass;",
        "using J = JoiningType;",
        "",
    ]
    write_array(out, "IdnaRange", "idna_ranges", [
        f"{{{hex_cp(r[0])},S::{r[2]},{r[3]},{r[4] if r[2] == 'mapped_string' else r[5]}}}"
        for r in idna], 5)
    write_array(out, "char32_t", "idna_mapping", [hex_cp(cp) for cp in mapping_data], 10)
    write_array(out, "BidiRange", "bidi_ranges", [
        f"{{{hex_cp(a)},{hex_cp(b)},B::{c}}}" for a, b, c in bidi], 4)
    write_array(out, "JoiningRange", "joining_ranges", [
        f"{{{hex_cp(a)},{hex_cp(b)},J::{c}}}" for a, b, c in joining], 4)
    write_array(out, "CombiningClassRange", "combining_class_ranges", [
        f"{{{hex_cp(a)},{hex_cp(b)},{c}}}" for a, b, c in sparse_runs(combining)], 5)
    write_array(out, "CodePointRange", "mark_ranges", [
        f"{{{hex_cp(a)},{hex_cp(b)}}}" for a, b, _ in sparse_runs({cp: 1 for cp in marks})], 6)
    write_array(out, "Decomposition", "decompositions", [
        f"{{{hex_cp(cp)},{hex_cp(d[0])},{hex_cp(d[1]) if len(d) > 1 else 0}}}"
        for cp, d in sorted(decompositions.items())], 5)
    write_array(out, "Composition", "compositions", [
        f"{{{hex_cp(a)},{hex_cp(b)},{hex_cp(c)}}}" for a, b, c in compositions], 5)
    out += [
        "",
        "}  // namespace",
        "",
    ]
    for name, type_name in [
            ("idna_ranges", "IdnaRange"), ("idna_mapping", "char32_t"),
            ("bidi_ranges", "BidiRange"), ("joining_ranges", "JoiningRange"),
            ("combining_class_ranges", "CombiningClassRange"), ("mark_ranges", "CodePointRange"),
            ("decompositions", "Decomposition"), ("compositions", "Composition")]:
        public_name = "idna_mapping_data" if name == "idna_mapping" else name
        out.append(f"const std::span<const {type_name}> {public_name}{{{name}_table}};")
    out += ["", "}  // namespace tavrolinde::url::unicode", "// clang-format on", ""]
    with open(output, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(out))
    print(f"wrote {output}: {len(idna)} IDNA ranges, {len(mapping_data)} mapped code points, "
          f"{len(bidi)} Bidi ranges, {len(joining)} joining ranges, {len(decompositions)} "
          f"decompositions, {len(compositions)} compositions")


if __name__ == "__main__":
    main()
