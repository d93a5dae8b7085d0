"""What takes the space in the Windows executable, read from the linker map that the build
writes beside it (tavrolinde-desktop.exe.map), and the size budget check.

    exe_size.py <executable> [--budget BYTES] [--top N]

Every input section the linker kept is counted for the part of the program it came from: our
own code by the namespace of the function or datum the section holds (one section per function
and per datum, -ffunction-sections -fdata-sections), the static runtimes by library and member.
Code is .text, unwind tables .pdata and .xdata (one entry per function that is not a leaf),
data .rdata and .data. Exits 1 when the executable is larger than the budget."""

import argparse
import collections
import pathlib
import re
import subprocess
import sys

FILE_SECTIONS = {".text": "code", ".rdata": "data", ".data": "data", ".pdata": "unwind",
                 ".xdata": "unwind", ".idata": "imports", ".CRT": "data", ".tls": "data",
                 ".rsrc": "resources", ".reloc": "relocations"}
INPUT_LINE = re.compile(r"^ (\S+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
OUTPUT_LINE = re.compile(r"^(\.\w+)\s+0x[0-9a-f]+\s+0x[0-9a-f]+")
LIBRARY_MEMBER = re.compile(r"(?:^|/)lib([\w+-]+)\.a\((.+)\)$")
RUNTIMES = {"stdc++": "C++ runtime (libstdc++)", "gcc": "GCC runtime", "gcc_eh": "GCC runtime",
            "mingw32": "C runtime (mingw-w64)", "mingwex": "C runtime (mingw-w64)",
            "msvcrt": "C runtime (mingw-w64)", "moldname": "C runtime (mingw-w64)",
            "pthread": "threads (winpthreads)", "winpthread": "threads (winpthreads)"}
# Our own code, by namespace; what is not ours but was compiled into our objects (templates of
# the standard library, nlohmann::json) is named as such.
NAMESPACES = [("tavrolinde::backend::windows", "backend/windows"),
              ("tavrolinde::", None), ("nlohmann::", "nlohmann::json (header library)"),
              ("std::", "standard library templates"), ("__gnu_cxx::", "standard library templates")]


def read_map(path):
    """(output section, input section name, size, file) for every kept input section."""
    kept = []
    output = None
    pending_name = None
    in_layout = False
    for line in pathlib.Path(path).read_text(errors="replace").splitlines():
        if line.startswith("Linker script and memory map"):
            in_layout = True
            continue
        if not in_layout:
            continue
        found = OUTPUT_LINE.match(line)
        if found:
            output = found.group(1)
            pending_name = None
            continue
        if output not in FILE_SECTIONS:
            continue
        stripped = line.strip()
        if line.startswith(" ") and not line.startswith("  ") and " " not in stripped:
            pending_name = stripped  # a long section name; address, size and file follow
            continue
        found = INPUT_LINE.match(line)
        if not found:
            continue
        name = found.group(1) or pending_name
        pending_name = None
        size = int(found.group(3), 16)
        if name is None or size == 0 or found.group(4).startswith("0x"):
            continue
        kept.append((output, name, size, found.group(4)))
    return kept


def demangle(symbols):
    names = sorted(set(symbols))
    if not names:
        return {}
    done = subprocess.run(["x86_64-w64-mingw32-c++filt"], input="\n".join(names), text=True,
                          capture_output=True, check=True)
    return dict(zip(names, done.stdout.splitlines()))


def qualified_name(demangled):
    """The qualified name without return type, parameters or a prefix such as 'vtable for'."""
    for prefix in ("typeinfo name for ", "typeinfo for ", "vtable for ", "VTT for ",
                   "guard variable for ", "non-virtual thunk to ", "construction vtable for "):
        if demangled.startswith(prefix):
            demangled = demangled[len(prefix):]
    demangled = demangled.replace("(anonymous namespace)", "{anonymous}")
    depth = 0
    cut = len(demangled)
    last_space = -1
    for at, char in enumerate(demangled):
        if char in "<":
            depth += 1
        elif char in ">":
            depth -= 1
        elif char == "(" and depth == 0 and at > 0:
            cut = at
            break
        elif char == " " and depth == 0:
            last_space = at
    return demangled[last_space + 1:cut]


def ours(file):
    # With link-time optimisation our code arrives in the link's own objects (*.ltrans.o),
    # together with the templates it instantiates; the runtimes' archives are not optimised so.
    return ("/CMakeFiles/" in file or "libtavrolinde_" in file or file.endswith(".res")
            or file.endswith(".ltrans.o"))


def component(section, file, names):
    """Part of the program an input section belongs to, and a finer name within it."""
    library = LIBRARY_MEMBER.search(file)
    if file.endswith(".res") or section == ".rsrc":
        return "resources", "version record, icons, manifest"
    if library and not ours(file):
        lib, member = library.groups()
        if lib in RUNTIMES:
            return RUNTIMES[lib], member
        return "import stubs (Windows DLLs)", f"lib{lib}.a"
    if not ours(file):
        return "C runtime (mingw-w64)", pathlib.Path(file).name
    symbol = section.split("$", 1)[1] if "$" in section else None
    if symbol and symbol.startswith("_Z") and symbol in names:
        name = qualified_name(names[symbol])
        for prefix, label in NAMESPACES:
            if name.startswith(prefix):
                if label is None:  # tavrolinde::<subject>
                    subject = name.split("::")[1]
                    return f"core/{subject}", name
                return label, name
        return "other (our objects)", name
    obj = pathlib.Path(file.split("(")[-1].rstrip(")")).name
    return "other (our objects)", f"{obj} {section}"


def breakdown(map_path):
    kept = read_map(map_path)
    symbols = [s.split("$", 1)[1] for _, s, _, f in kept if "$" in s and ours(f)]
    names = demangle([s for s in symbols if s.startswith("_Z")])
    totals = collections.defaultdict(lambda: collections.Counter())
    details = collections.defaultdict(collections.Counter)
    for output, section, size, file in kept:
        part, detail = component(section, file, names)
        totals[part][FILE_SECTIONS[output]] += size
        details[part][detail] += size
    return totals, details


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("executable", type=pathlib.Path)
    parser.add_argument("--map", type=pathlib.Path, help="linker map (default: <executable>.map)")
    parser.add_argument("--budget", type=int, help="largest allowed executable size in bytes")
    parser.add_argument("--top", type=int, default=3, help="largest items listed per part")
    args = parser.parse_args()
    map_path = args.map or args.executable.with_name(args.executable.name + ".map")
    size = args.executable.stat().st_size

    totals, details = breakdown(map_path)
    kinds = ["code", "unwind", "data"]
    print(f"{args.executable.name}: {size:,} bytes ({size / 1048576:.2f} MiB)\n")
    print(f"{'part':<36}{'total':>10}" + "".join(f"{k:>10}" for k in kinds))
    counted = 0
    for part, kinds_of in sorted(totals.items(), key=lambda item: -sum(item[1].values())):
        total = sum(kinds_of.values())
        counted += total
        print(f"{part:<36}{total:>10,}" + "".join(f"{kinds_of[k]:>10,}" for k in kinds))
        for detail, bytes_ in details[part].most_common(args.top):
            print(f"    {bytes_:>9,}  {detail[:110]}")
    print(f"{'headers and alignment':<36}{size - counted:>10,}")

    if args.budget is not None:
        if size > args.budget:
            print(f"\nFAIL: {size:,} bytes is above the budget of {args.budget:,} bytes")
            return 1
        print(f"\nwithin the budget of {args.budget:,} bytes ({args.budget - size:,} to spare)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
