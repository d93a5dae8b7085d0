"""The board server of the end-to-end tests: serves the scenario pages on 127.0.0.1 and answers,
as an HTTP proxy, for the host names the tests use, so the program under test can load pages
of its development URL's host, "www.tavrolinde.com" and so on without DNS. Pages report results
back with POST /report; every request is logged, so a test can also check that something was
never requested. A page that needs the board's origin writes @BOARD_ORIGIN@, which the server
fills in."""

import http.server
import json
import pathlib
import re
import threading
import time
import urllib.parse

PAGES = pathlib.Path(__file__).resolve().parent / "pages"
# Hosts whose pages the server has; a request for any other host is logged and refused.
KNOWN_HOSTS = {"localhost", "tavrolinde.com", "www.tavrolinde.com", "embed.example.test"}


class Request:
    def __init__(self, method, host, port, path, query, headers, body):
        self.method, self.host, self.port = method, host, port
        self.path, self.query, self.headers, self.body = path, query, headers, body

    def __repr__(self):
        return f"{self.method} {self.host}:{self.port}{self.path}"


class BoardServer:
    def __init__(self, board_page, board_url):
        self.board_page = board_page
        self.board_origin = re.match(r"[a-z]+://[^/]+", board_url)[0]
        self.requests = []
        self.reports = []
        self.routes = {}
        self._cond = threading.Condition()
        handler = type("Handler", (_Handler,), {"board": self})
        self.httpd = _Server(("127.0.0.1", 0), handler)
        self.httpd.daemon_threads = True
        self.port = self.httpd.server_address[1]
        self._thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    @property
    def proxy(self):
        return f"http://127.0.0.1:{self.port}/"

    def start(self):
        self._thread.start()
        return self

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()

    def route(self, path, handler):
        """handler(request) -> (status, headers, body) for this path on every known host."""
        self.routes[path] = handler

    # ---- results -------------------------------------------------------------------------

    def _record(self, kind, item):
        with self._cond:
            getattr(self, kind).append(item)
            self._cond.notify_all()

    def wait_for(self, predicate, timeout, what):
        """Waits until predicate() returns something truthy, and returns it."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                found = predicate()
                if found:
                    return found
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"timed out after {timeout} s waiting for {what}; "
                                         f"reports: {self.reports}; requests: {self.requests}")
                self._cond.wait(left)

    def report(self, key, timeout=30, after=0):
        """The value of the first report `key` (with index >= after)."""
        def find():
            for index, (name, value, _) in enumerate(self.reports):
                if index >= after and name == key:
                    return [value]
            return None
        return self.wait_for(find, timeout, f"report {key!r}")[0]

    def reports_named(self, key):
        with self._cond:
            return [value for name, value, _ in self.reports if name == key]

    def requests_to(self, host, path=None):
        with self._cond:
            return [r for r in self.requests
                    if r.host == host and (path is None or r.path == path)]


class _Server(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        # The program drops connections when it navigates away or ends; that is not an error.
        pass


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    board = None  # set per server

    def log_message(self, fmt, *args):
        pass

    def _parse(self):
        target = self.path
        if not target.startswith(("http://", "https://")):
            target = "http://" + (self.headers.get("Host") or "localhost") + target
        parts = urllib.parse.urlsplit(target)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        return Request(self.command, parts.hostname or "", parts.port or 80, parts.path or "/",
                       parts.query, dict(self.headers.items()), body)

    def _send(self, status, headers=(), body=b""):
        self.send_response(status)
        headers = list(headers)
        if not any(name.lower() == "content-type" for name, _ in headers):
            headers.append(("Content-Type", "text/plain; charset=utf-8"))
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _serve(self):
        request = self._parse()
        board = self.board
        board._record("requests", request)
        if request.host not in KNOWN_HOSTS:
            return self._send(502, body=b"not a test host\n")
        if request.method == "POST" and request.path == "/report":
            message = json.loads(request.body or b"{}")
            board._record("reports", (message.get("key"), message.get("value"),
                                      message.get("href")))
            return self._send(204)
        if request.path in board.routes:
            return self._send(*board.routes[request.path](request))
        if request.path == "/redirect":
            location = urllib.parse.parse_qs(request.query).get("to", ["/"])[0]
            return self._send(302, [("Location", location)])
        # The scenario's board page at /board, the other pages at /pages/<name>, the helpers.
        name = board.board_page if request.path == "/board" else request.path.lstrip("/")
        name = name.removeprefix("pages/")
        file = (PAGES / name).resolve()
        if file.parent != PAGES or not file.is_file():
            return self._send(404, body=b"no such page\n")
        kind = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8"}
        body = file.read_bytes().replace(b"@BOARD_ORIGIN@", board.board_origin.encode())
        return self._send(200, [("Content-Type", kind.get(file.suffix, "text/plain"))], body)

    do_GET = do_POST = do_HEAD = _serve
