#!/usr/bin/python3
"""What a request with a wrong invoke key and a large body costs the bridge.

Starts build/linux/bridge-test-host, sends it one custom-scheme request with a wrong key and a
JSON body of small objects (64 MiB by default), and right after the body has gone out an
ordinary keyed request on a second connection. Prints the host's memory growth (peak resident
memory over the resident memory before the request) and how long the ordinary request took to
be answered, counted from the moment the large body was sent.

    /usr/bin/python3 bench/wrong_key_body.py [--host build/linux/bridge-test-host] [--mib 64]

A script, not a test: the figures go into docs/performance.md.
"""

import argparse
import json
import socket
import subprocess
import sys
import threading
import time


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {field} for {pid}")


def request_head(ready, key, length, command):
    names = ready["headers"]
    return (
        f"POST /{command} HTTP/1.1\r\n"
        f"Host: ipc.localhost\r\n"
        f"Origin: {ready['origin']}\r\n"
        f"Content-Type: application/json\r\n"
        f"{names['callback']}: 1\r\n"
        f"{names['error']}: 2\r\n"
        f"{names['invokeKey']}: {key}\r\n"
        f"Content-Length: {length}\r\n\r\n"
    ).encode()


def read_response(sock, timeout):
    """The status line and body of one answer, or None when none came in time."""
    sock.settimeout(timeout)
    data = b""
    try:
        while b"\r\n\r\n" not in data:
            chunk = sock.recv(65536)
            if not chunk:
                return None
            data += chunk
        head, _, body = data.partition(b"\r\n\r\n")
        length = 0
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value)
        while len(body) < length:
            chunk = sock.recv(65536)
            if not chunk:
                break
            body += chunk
        return head.split(b"\r\n")[0].decode(), body[:length].decode(errors="replace")
    except (socket.timeout, ConnectionError):
        return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="build/linux/bridge-test-host")
    parser.add_argument("--mib", type=int, default=64)
    args = parser.parse_args()

    host = subprocess.Popen([args.host, "--exit-with-stdin"], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        ready = json.loads(host.stdout.readline())
        port = ready["port"]
        wrong_key = "A" * len(ready["invokeKey"])

        item = b'{"a":1},'
        count = args.mib * 1024 * 1024 // len(item) - 1  # the brackets fit within the size
        body = b"[" + item * (count - 1) + item[:-1] + b"]"

        # Settle, then take the baseline and reset the peak to it.
        time.sleep(0.3)
        baseline = status_kib(host.pid, "VmRSS")
        with open(f"/proc/{host.pid}/clear_refs", "w") as refs:
            refs.write("5")

        flood = socket.create_connection(("127.0.0.1", port))
        flood.sendall(request_head(ready, wrong_key, len(body),
                                   "plugin%3Anotification%7Cnotify"))
        sent = threading.Event()
        send_error = []

        def send_body():
            try:
                flood.sendall(body)
            except OSError as error:  # the host may close the connection early
                send_error.append(error)
            sent.set()

        sender = threading.Thread(target=send_body)
        sender.start()
        sent.wait(timeout=120)
        body_sent_at = time.monotonic()

        ordinary = socket.create_connection(("127.0.0.1", port))
        ordinary.sendall(request_head(ready, ready["invokeKey"], 2,
                                      "plugin%3Anotification%7Cis_permission_granted") + b"{}")
        answer = read_response(ordinary, timeout=60)
        delay = time.monotonic() - body_sent_at
        flood_answer = read_response(flood, timeout=1)
        sender.join(timeout=5)
        time.sleep(0.5)
        peak = status_kib(host.pid, "VmHWM")

        print(f"body: {len(body) / 1048576:.1f} MiB of {count} small JSON objects, wrong key")
        print(f"wrong-key request answered: {flood_answer[0] + ' ' + flood_answer[1] if flood_answer else 'no answer'}"
              + (f" (body send ended with {send_error[0]})" if send_error else ""))
        print(f"ordinary request: {answer[0] + ' ' + answer[1] if answer else 'no answer'}")
        print(f"delay of the ordinary request after the body was sent: {delay * 1000:.0f} ms")
        print(f"memory growth (peak RSS over baseline): {(peak - baseline) / 1024:.1f} MiB "
              f"(baseline {baseline / 1024:.1f} MiB)")
        return 0 if answer else 1
    finally:
        host.stdin.close()
        try:
            host.wait(timeout=10)
        except subprocess.TimeoutExpired:
            host.kill()


if __name__ == "__main__":
    sys.exit(main())
