#!/usr/bin/python3
# Serves page.html on 127.0.0.1 for the browsers of the application matrix, and keeps the state
# the page reports in DIR, the same files the toolkit windows write: <field>.txt (a field's value
# after its latest input event), ready.txt, done.txt; hands the page the command the test left in
# DIR/command. The port it listens on is written to DIR/port.
#   server.py DIR
import os
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

folder = sys.argv[1]
page = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "page.html"), "rb").read()


def keep(name, data):
    path = os.path.join(folder, name + ".txt")
    with open(path + ".new", "wb") as f:
        f.write(data)
    os.replace(path + ".new", path)


# The number of the newest report kept for each field: the page's reports travel on connections
# of their own and may arrive out of order.
latest = {}
lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    def answer(self, body=b"", kind="text/plain; charset=utf-8"):
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == "/command":
            try:
                with open(os.path.join(folder, "command"), "rb") as f:
                    command = f.read()
                os.remove(os.path.join(folder, "command"))
            except FileNotFoundError:
                command = b""
            self.answer(command)
        elif self.path in ("/", "/page.html"):
            self.answer(page, "text/html; charset=utf-8")
        else:
            self.send_error(404)

    def do_POST(self):
        data = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        name = self.path.strip("/")
        if name.startswith("value/"):
            _, field, number = name.split("/")
            with lock:
                if int(number) > latest.get(field, 0):
                    latest[field] = int(number)
                    keep(field, data)
        elif name in ("ready", "done"):
            keep(name, data)
        else:
            self.send_error(404)
            return
        self.answer()

    def log_message(self, *args):
        pass


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(os.path.join(folder, "port.new"), "w") as f:
    f.write(str(server.server_address[1]))
os.replace(os.path.join(folder, "port.new"), os.path.join(folder, "port"))
server.serve_forever()
