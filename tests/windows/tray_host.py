#!/usr/bin/python3
"""A stand-in for the desktop's notification area: an XEMBED system-tray manager on the X
display that records every icon docked into it.

usage: tray_host.py <log file>

Wine shows a program's Shell_NotifyIcon icons by docking them into the X system tray, so every
tray icon a program creates under Wine arrives here as a dock request. Each one is written to
the log as "dock <X window id>"; the icon's window is embedded into a visible 64 x 64 strip at
the top-left corner of the screen (every icon at the same place: the tests run one program, whose
icon may be re-added), so a test can click it at (8, 8). Runs until killed.
"""
import sys

from Xlib import X, Xatom, display
from Xlib.protocol import event

SYSTEM_TRAY_REQUEST_DOCK = 0
XEMBED_EMBEDDED_NOTIFY = 0

log = open(sys.argv[1], "a", buffering=1)
d = display.Display()
screen = d.screen()
root = screen.root
selection = d.intern_atom(f"_NET_SYSTEM_TRAY_S{d.get_default_screen()}")
opcode = d.intern_atom("_NET_SYSTEM_TRAY_OPCODE")
manager_atom = d.intern_atom("MANAGER")
xembed = d.intern_atom("_XEMBED")
orientation = d.intern_atom("_NET_SYSTEM_TRAY_ORIENTATION")

tray = root.create_window(0, 0, 64, 64, 0, screen.root_depth, X.InputOutput, X.CopyFromParent,
                          background_pixel=screen.white_pixel,
                          event_mask=X.SubstructureNotifyMask | X.StructureNotifyMask)
tray.change_property(orientation, Xatom.CARDINAL, 32, [0])
tray.set_wm_name("tray host")
tray.map()
tray.set_selection_owner(selection, X.CurrentTime)
d.flush()
if d.get_selection_owner(selection) != tray:
    log.write("error: another tray manager owns the selection\n")
    sys.exit(1)
announce = event.ClientMessage(window=root, client_type=manager_atom,
                               data=(32, [X.CurrentTime, selection, tray.id, 0, 0]))
root.send_event(announce, event_mask=X.StructureNotifyMask)
d.flush()
log.write("ready\n")

docked = 0
while True:
    e = d.next_event()
    if e.type == X.ClientMessage and e.client_type == opcode and e.window == tray:
        _, data = e.data
        if data[1] == SYSTEM_TRAY_REQUEST_DOCK:
            icon = d.create_resource_object("window", data[2])
            log.write(f"dock {icon.id:#x}\n")
            try:
                icon.reparent(tray, 0, 0)
                icon.configure(width=64, height=64)
                icon.map()
                notify = event.ClientMessage(window=icon, client_type=xembed,
                                             data=(32, [X.CurrentTime, XEMBED_EMBEDDED_NOTIFY, 0, tray.id, 0]))
                icon.send_event(notify)
                d.flush()
                docked += 1
            except Exception as error:  # the icon window may already be gone
                log.write(f"embed failed: {error}\n")
