#!/usr/bin/env python3
"""A model host on 127.0.0.1 for the download tests: serves a folder with range requests, states
each file's SHA-256 as a linked entity tag when asked to, and can misbehave on purpose: break the
first transfer of each file off halfway, or hold every transfer halfway until a file appears.

  model-server.py ROOT PORT_FILE [--state-sha256] [--drop-first] [--hold FILE] [--log FILE]
"""
import argparse
import hashlib
import http.server
import os
import socketserver
import threading
import time

parser = argparse.ArgumentParser()
parser.add_argument("root")
parser.add_argument("port_file")
parser.add_argument("--state-sha256", action="store_true")
parser.add_argument("--drop-first", action="store_true")
parser.add_argument("--hold")
parser.add_argument("--log")
args = parser.parse_args()

dropped = set()
lock = threading.Lock()


def note(line):
    if args.log:
        with lock, open(args.log, "a") as out:
            out.write(line + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *_):
        pass

    def do_HEAD(self):
        self.serve(False)

    def do_GET(self):
        self.serve(True)

    def serve(self, body):
        path = os.path.normpath(os.path.join(args.root, self.path.lstrip("/").split("?")[0]))
        if not path.startswith(os.path.abspath(args.root)) or not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        data = open(path, "rb").read()
        start = 0
        wanted = self.headers.get("Range")
        note(f"{self.command} {self.path} {wanted or '-'}")
        if wanted and wanted.startswith("bytes=") and wanted.endswith("-"):
            start = int(wanted[6:-1])
            if start >= len(data):
                self.send_response(416)
                self.send_header("Content-Range", f"bytes */{len(data)}")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            self.send_response(206)
            self.send_header("Content-Range", f"bytes {start}-{len(data) - 1}/{len(data)}")
        else:
            self.send_response(200)
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(len(data) - start))
        if args.state_sha256:
            self.send_header("X-Linked-Etag", '"%s"' % hashlib.sha256(data).hexdigest())
        self.end_headers()
        if not body:
            return
        rest = data[start:]
        half = len(rest) // 2
        with lock:
            drop = args.drop_first and start == 0 and path not in dropped
            if drop:
                dropped.add(path)
        try:
            self.wfile.write(rest[:half])
            self.wfile.flush()
            if drop:
                self.close_connection = True
                self.connection.shutdown(2)
                return
            while args.hold and not os.path.exists(args.hold):
                time.sleep(0.05)
            self.wfile.write(rest[half:])
        except OSError:
            pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
with open(args.port_file + ".tmp", "w") as out:
    out.write(str(server.server_address[1]))
os.rename(args.port_file + ".tmp", args.port_file)
server.serve_forever()
