"""A Linux process's figures as /proc shows them, for the benchmark scripts: its descendants,
PSS, status fields and open descriptors. A process that has gone reads as nothing (an empty
tree, 0)."""

import os
import pathlib


def process_tree(pid):
    """pid and every descendant of it, parents before their children."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                stat = pathlib.Path(f"/proc/{entry}/stat").read_text()
            except OSError:
                continue
            parent = int(stat.rsplit(")", 1)[1].split()[1])  # the name may hold ")" and spaces
            children.setdefault(parent, []).append(int(entry))
    tree, todo = [], [pid]
    while todo:
        current = todo.pop()
        tree.append(current)
        todo.extend(children.get(current, []))
    return tree


def name_of(pid):
    """The process's name as the kernel keeps it (at most 15 bytes), or "" once it is gone."""
    try:
        return pathlib.Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return ""


def pss_kib(pid):
    """Proportional set size: shared pages divided among the processes that share them."""
    try:
        for line in pathlib.Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            if line.startswith("Pss:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def status_field(pid, field):
    """A number of /proc/<pid>/status, e.g. "VmRSS" (KiB) or "Threads"."""
    try:
        for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith(field + ":"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def open_fds(pid, leaving_out=()):
    """Open descriptors, leaving out those whose target starts with one of `leaving_out`."""
    count = 0
    try:
        fds = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        return 0
    for fd in fds:
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        count += not target.startswith(tuple(leaving_out))
    return count
