#!/usr/bin/python3
"""The demo board's server: serves the board on 127.0.0.1 and, for the board's www. link, also
answers as an HTTP proxy for the service host names (nothing else is forwarded anywhere).

    /usr/bin/python3 demo/server.py [--port PORT] [--loaded-file PATH]

The port defaults to that of the development URL (scripts/dev_url.py).

Routes: /board (the board), /board.css, /board.js, /icon.svg, /sign-in (a redirect to another
site), POST /loaded (the board reports it is on screen; the run script waits for it).
"""

import argparse
import http.server
import pathlib
import sys
import urllib.parse

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "scripts"))
from dev_url import PORT  # noqa: E402

ICON = HERE.parent / "icons" / "icon.svg"
# Host names this server answers for, directly or as a proxy.
SERVED_HOSTS = {"localhost", "127.0.0.1", "tavrolinde.com", "www.tavrolinde.com"}
FILES = {
    "/board": (HERE / "board.html", "text/html; charset=utf-8"),
    "/board.css": (HERE / "board.css", "text/css; charset=utf-8"),
    "/board.js": (HERE / "board.js", "text/javascript; charset=utf-8"),
    "/icon.svg": (ICON, "image/svg+xml"),
}


class BoardHandler(http.server.BaseHTTPRequestHandler):
    server_version = "TavrolindeDemo/1"
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        if self.server.verbose:
            sys.stderr.write("demo server: " + (fmt % args) + "\n")

    def target(self):
        """(host, path) of the request, for origin-form and proxy (absolute-form) requests."""
        if self.path.startswith(("http://", "https://")):
            parts = urllib.parse.urlsplit(self.path)
            return parts.hostname or "", parts.path or "/"
        host = (self.headers.get("Host") or "").rsplit(":", 1)[0]
        return host.strip("[]"), urllib.parse.urlsplit(self.path).path

    def send(self, status, body=b"", content_type="text/plain; charset=utf-8", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_GET(self):
        host, path = self.target()
        if host not in SERVED_HOSTS:
            self.send(502, b"The demo server only serves the demo board.\n")
        elif path == "/":
            self.send(302, headers=[("Location", "/board")])
        elif path == "/sign-in":
            self.send(302, headers=[("Location", "https://accounts.example.org/sign-in?return=board")])
        elif path in FILES:
            file, content_type = FILES[path]
            self.send(200, file.read_bytes(), content_type)
        else:
            self.send(404, b"Not found.\n")

    do_HEAD = do_GET

    def do_POST(self):
        host, path = self.target()
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        if host in SERVED_HOSTS and path == "/loaded":
            if self.server.loaded_file:
                pathlib.Path(self.server.loaded_file).write_bytes(body + b"\n")
            self.send(204)
        else:
            self.send(404, b"Not found.\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=PORT)
    parser.add_argument("--loaded-file", help="file written when the board reports it is loaded")
    parser.add_argument("--verbose", action="store_true", help="log every request")
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), BoardHandler)
    server.daemon_threads = True
    server.loaded_file = args.loaded_file
    server.verbose = args.verbose
    print(f"demo board: http://localhost:{server.server_address[1]}/board", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
