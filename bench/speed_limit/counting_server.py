#!/usr/bin/env python3
"""A patch service for the speed-limit benchmark: serves a folder over HTTP with Range requests and
counts, from the server's side, the bytes it sends in each second.

usage: counting_server.py FOLDER ADDRESS PORT COUNTS.json

Runs until SIGTERM or SIGINT, then writes COUNTS.json: {"start": first second, "bytes": [bytes sent
in each second from the first byte on], "requests": number of GET requests}.
"""
import http.server
import json
import os
import signal
import sys
import threading
import time

folder, address, port, counts_path = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
lock = threading.Lock()
per_second = {}
requests = 0


def count(sent):
    second = int(time.monotonic())
    with lock:
        per_second[second] = per_second.get(second, 0) + sent


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        global requests
        with lock:
            requests += 1
        path = os.path.join(folder, self.path.lstrip("/").split("?")[0])
        if not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        size = os.path.getsize(path)
        first, last = 0, size - 1
        ranged = self.headers.get("Range", "").startswith("bytes=")
        if ranged:
            start, _, end = self.headers["Range"][6:].partition("-")
            if start:
                first = int(start)
                last = min(int(end), size - 1) if end else size - 1
            else:
                first = max(0, size - int(end))
        self.send_response(206 if ranged else 200)
        if ranged:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (first, last, size))
        self.send_header("Content-Length", str(last - first + 1))
        self.send_header("Last-Modified", self.date_time_string(int(os.path.getmtime(path))))
        self.end_headers()
        with open(path, "rb") as source:
            source.seek(first)
            left = last - first + 1
            while left > 0:
                block = source.read(min(65536, left))
                if not block:
                    break
                try:
                    self.wfile.write(block)
                except (BrokenPipeError, ConnectionResetError):
                    return
                count(len(block))
                left -= len(block)


server = http.server.ThreadingHTTPServer((address, port), Handler)


def stop(*_):
    threading.Thread(target=server.shutdown).start()


signal.signal(signal.SIGTERM, stop)
signal.signal(signal.SIGINT, stop)
server.serve_forever()
with lock:
    seconds = sorted(per_second)
    first = seconds[0] if seconds else 0
    counts = [per_second.get(s, 0) for s in range(first, seconds[-1] + 1)] if seconds else []
with open(counts_path, "w") as out:
    json.dump({"start": first, "bytes": counts, "requests": requests}, out)
