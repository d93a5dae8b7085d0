#!/usr/bin/python3
"""Another program to drag from: a small GTK window at a given place whose label can be
dragged, offering text and a file. Prints "ready X Y" (the label's centre on the screen) once
shown, "data <target>" when a drop site asks for the data, and "end <result>" when the drag
is over: "dropped", or the reason GTK gives for its failure.

    drag_source.py X Y
"""

import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def say(line):
    print(line, flush=True)


def main():
    x, y = int(sys.argv[1]), int(sys.argv[2])
    window = Gtk.Window(title="drag source")
    window.set_default_size(160, 100)
    window.move(x, y)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label="drag me"))
    window.add(box)
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK,
                        [Gtk.TargetEntry.new("text/uri-list", 0, 0),
                         Gtk.TargetEntry.new("text/plain", 0, 1)],
                        Gdk.DragAction.COPY | Gdk.DragAction.MOVE)

    def data_get(_widget, _context, selection, info, _time):
        say(f"data {selection.get_target().name()}")
        if info == 0:
            selection.set_uris(["file:///tmp/outside.txt"])
        else:
            selection.set_text("from outside", -1)

    failed = []
    box.connect("drag-data-get", data_get)
    box.connect("drag-failed", lambda _w, _c, result: failed.append(result.value_nick) or False)
    box.connect("drag-end", lambda *_: say(f"end {failed[0] if failed else 'dropped'}"))

    def report_place(*_):
        allocation = box.get_allocation()
        origin = box.get_window().get_origin()
        say(f"ready {origin.x + allocation.x + allocation.width // 2} "
            f"{origin.y + allocation.y + allocation.height // 2}")
        return False

    window.connect("map-event", lambda *_: GLib.timeout_add(200, report_place) and False)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
