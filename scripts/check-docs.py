#!/usr/bin/env python3
"""Checks that README.md and docs/*.md say only what the repository has.

In every fenced sh/bash block: each script run with bash, sh, python3 or node exists; each
preset given to cmake or ctest is one of CMakePresets.json of that kind; each build target named
with --target, and each program run from build/<preset>/, is a target the CMake files define;
each repository path exists. In the text: every relative link and image resolves, to a heading
of the file when it names one.

Paths under build/, outside the repository (../, /) or with placeholders (<...>) are not checked:
they are made by a build or by the reader.

usage: check-docs.py [repository root]   (exit 1 with one line per problem)
"""
import json
import re
import shlex
import sys
from pathlib import Path

root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent).resolve()
documents = [root / "README.md", *sorted((root / "docs").glob("*.md"))]
problems = []


def problem(document, line, text):
    problems.append(f"{document.relative_to(root)}:{line}: {text}")


presets = json.loads((root / "CMakePresets.json").read_text())
presets = {kind: {p["name"] for p in presets.get(kind + "Presets", [])} for kind in ("configure", "build", "test")}

target_call = re.compile(
    r"^\s*(?:add_executable|add_library|add_custom_target|tavrolinde_add_gtest|tavrolinde_add_fuzzer"
    r"|tavrolinde_add_benchmark)\(\s*([A-Za-z0-9_.+-]+)", re.M)
targets = set()
for cmake_file in [*root.glob("**/CMakeLists.txt"), *root.glob("cmake/*.cmake")]:
    if "build" in cmake_file.relative_to(root).parts[:1] or "node_modules" in cmake_file.parts:
        continue
    targets.update(target_call.findall(cmake_file.read_text()))

top_level = {p.name for p in root.iterdir()} - {"build", ".git", "node_modules"}


def check_path(document, line, token):
    """A token that names something in the repository must exist."""
    token = token.rstrip(",.:")
    if "<" in token or "*" in token or token.startswith(("-", "/", "..", "~", "$")):
        return
    parts = token.split("/")
    if parts[0] == "build":
        # build/<preset>/<program>: the preset and the program's target must exist.
        if len(parts) == 3 and parts[2] and "." not in parts[2]:
            if parts[1] not in presets["configure"]:
                problem(document, line, f"no preset {parts[1]} for {token}")
            elif parts[2] not in targets:
                problem(document, line, f"no build target {parts[2]} for {token}")
        return
    if "/" in token.rstrip("/") and parts[0] in top_level or token in top_level:
        if not (root / token).exists():
            problem(document, line, f"no such path: {token}")


def check_command(document, line, words):
    """One simple command, as a list of words."""
    while words and re.match(r"^[A-Za-z_][A-Za-z0-9_]*=", words[0]):
        words = words[1:]  # VAR=value prefixes
    if not words:
        return
    program = words[0]
    if program in ("sudo", "nice", "env", "time", "exec"):
        return check_command(document, line, [w for w in words[1:] if not re.match(r"^-n$|^\d+$", w)])
    if program in ("bash", "sh", "python3", "/usr/bin/python3", "node") and len(words) > 1:
        script = words[1]
        if not script.startswith("-") and "/" in script and not script.startswith("build/"):
            if not (root / script).is_file():
                problem(document, line, f"no such script: {script}")
    if program in ("cmake", "ctest"):
        kind = "test" if program == "ctest" else "build" if "--build" in words else "configure"
        for i, word in enumerate(words):
            name = None
            if word == "--preset" and i + 1 < len(words):
                name = words[i + 1]
            elif word.startswith("--preset="):
                name = word.split("=", 1)[1]
            if name is not None and name not in presets[kind]:
                problem(document, line, f"no {kind} preset {name}")
        if "--target" in words:
            for name in words[words.index("--target") + 1:]:
                if name.startswith("-"):
                    break
                if name not in targets:
                    problem(document, line, f"no build target {name}")
    for word in words[1:]:
        check_path(document, line, word)
    check_path(document, line, program)


def check_block(document, first_line, lines):
    for offset, text in enumerate(lines):
        lexer = shlex.shlex(text, posix=True, punctuation_chars=True)
        lexer.whitespace_split = True  # words as the shell splits them; # starts a comment
        try:
            tokens = list(lexer)
        except ValueError as error:
            problem(document, first_line + offset, f"cannot read the command: {error}")
            continue
        words = []
        for token in [*tokens, ";"]:
            if token and set(token) <= set("();&|<>"):
                check_command(document, first_line + offset, words)
                words = []
            else:
                words.append(token)


def slug(heading):
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def anchors(path):
    found, in_fence = set(), False
    for text in path.read_text().splitlines():
        if text.startswith("```"):
            in_fence = not in_fence
        elif not in_fence and (m := re.match(r"^#+\s+(.*)$", text)):
            found.add(slug(m.group(1)))
    return found


link = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)|<img [^>]*src=\"([^\"]+)\"")


def check_links(document, number, text):
    for match in link.finditer(text):
        target = match.group(1) or match.group(2)
        if re.match(r"^[a-z][a-z0-9+.-]*:", target):
            continue  # http:, https:, mailto:
        file_part, _, anchor = target.partition("#")
        path = (document.parent / file_part).resolve() if file_part else document
        if not path.exists():
            problem(document, number, f"broken link: {target}")
        elif anchor and path.suffix == ".md" and anchor not in anchors(path):
            problem(document, number, f"no heading #{anchor} in {path.relative_to(root)}")


for document in documents:
    block, block_start, language = None, 0, ""
    for number, text in enumerate(document.read_text().splitlines(), 1):
        if text.startswith("```"):
            if block is None:
                block, block_start, language = [], number + 1, text[3:].strip()
            else:
                if language in ("sh", "bash", "shell"):
                    check_block(document, block_start, block)
                block = None
            continue
        if block is not None:
            block.append(text)
        else:
            check_links(document, number, text)
    if block is not None:
        problem(document, block_start - 1, "unclosed code fence")

problems = list(dict.fromkeys(problems))  # a script is also a path: one line each
for text in problems:
    print(text)
print(f"check-docs: {len(documents)} documents, {len(problems)} problems")
sys.exit(1 if problems else 0)
