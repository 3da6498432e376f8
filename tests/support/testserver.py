#!/usr/bin/env python3
"""A small HTTP server for the tests, on 127.0.0.1 only.

Serves the files of --root for GET and HEAD with byte ranges (206, 416), and answers
faults chosen by the query string of each request:

  norange=1      ignore Range, answer 200 with the whole body
  drop=N         send at most N body bytes, then drop the connection
  dropmore=N     like drop=, but the k-th GET of this address gets k times N bytes (a link
                 that breaks later each time)
  stall=N        send N body bytes, then send nothing more (until the client goes)
  nolength=1     no Content-Length; the body ends when the connection closes
  status=CODE    answer CODE with a small error page (for GET and HEAD)
  headstatus=C   answer HEAD requests (only) with C
  getstatus=C    answer GET requests (only) with C
  rangestatus=C  answer requests with a Range header (only) with C
  shift=N        answer a range request from N bytes before the byte asked for (after it
                 for a negative N)
  rangefrom=N    answer a range request from byte N whatever the byte asked for (an honest
                 Content-Range)
  range200=1     answer a range request with 200 and the range's bytes alone, without
                 Content-Range (a proxy that passes a part on as a whole answer)
  headlength=N   HEAD answers name a Content-Length of N (a request without body answered
                 by another server than the body's)
  cut=N          GET only: no Content-Length, at most N body bytes, then a clean close
                 (the client sees a normal end of a short body)
  extra=N        GET only: no Content-Length, and N bytes more than the file holds behind
                 the body (an answer longer than the request without body said)
  type=T         Content-Type T instead of the one the file name suggests
  rate=B         send at most B body bytes per second
  delay=MS       wait MS milliseconds before answering
  swap=PATH      the first GET of this address serves the file; every request after it
                 serves the file PATH instead (another version of the resource)
  cutat=N        GET only: the first answer of this address that would carry the byte at
                 offset N of the file ends cleanly just before it (no Content-Length); with
                 swap=, the file is swapped after that answer instead of after the first GET
  validator=V    which validators a file's answer carries: "both" (ETag and Last-Modified,
                 the default), "etag", "date", "none", or "weak" (a weak ETag that stays
                 the same whatever the file holds)
  ifrange=ignore answer a range request with the range even when If-Range names another
                 version (a server that doesn't honour If-Range)
  forever=1      answer 200 with a page (text/html unless type= says otherwise) that never
                 ends, no Content-Length, sent as fast as the client takes it; it begins
                 with the file of the path when there is one
  whilefile=F    the other faults of the query hold only while the file F exists in the
                 root (a server that recovers once the test removes F); validator= holds
                 all the same

A file's ETag changes whenever the file does; a range request whose If-Range doesn't name
the current ETag or Last-Modified date gets the whole file (200).

/redirect?to=URL[&code=302] answers a redirect to URL. /loop redirects to itself without
end; /loop?n=N&to=URL makes N more redirects through /loop, then one to URL.

Prints "PORT <n>" on its first line. Every request (method, path, Range, user agent,
referer, cookie, If-Range) is appended as one JSON line to --log.
"""
import argparse
import email.utils
import json
import mimetypes
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, quote, unquote, urlsplit

mimetypes.add_type("video/x-flv", ".flv")
mimetypes.add_type("video/mp4", ".mp4")
mimetypes.add_type("audio/mpeg", ".mp3")
mimetypes.add_type("audio/mp4", ".m4a")

LOG_LOCK = threading.Lock()
ARGS = None
# GET requests begun per address (path and query), for swap=.
GETS = {}
GETS_LOCK = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TestServer/1"

    def log_message(self, fmt, *args):  # keep the test output quiet
        pass

    def record(self):
        entry = {
            "method": self.command,
            "path": self.path,
            "range": self.headers.get("Range"),
            "user_agent": self.headers.get("User-Agent"),
            "referer": self.headers.get("Referer"),
            "cookie": self.headers.get("Cookie"),
            "if_range": self.headers.get("If-Range"),
        }
        with LOG_LOCK, open(ARGS.log, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")

    def do_HEAD(self):
        self.handle_request(head=True)

    def do_GET(self):
        self.handle_request(head=False)

    def send_simple(self, code, body=b"", extra=None, head=False):
        self.send_response(code)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        self.end_headers()
        if not head:
            self.wfile.write(body)
        self.close_connection = True

    def handle_request(self, head):
        self.record()
        parts = urlsplit(self.path)
        query = {k: v[-1] for k, v in parse_qs(parts.query).items()}
        if "whilefile" in query and not os.path.exists(os.path.join(ARGS.root, query["whilefile"])):
            query = {k: v for k, v in query.items() if k == "validator"}
        if "delay" in query:
            time.sleep(int(query["delay"]) / 1000.0)

        if parts.path == "/redirect":
            code = int(query.get("code", "302"))
            self.send_simple(code, b"", {"Location": query.get("to", "/")}, head)
            return
        if parts.path == "/loop":
            target = self.path
            if "n" in query:
                left = int(query["n"])
                target = query.get("to", "/") if left <= 0 else "/loop?n=%d&to=%s" % (
                    left - 1, quote(query.get("to", "/"), safe=""))
            self.send_simple(302, b"", {"Location": target}, head)
            return
        code = query.get("headstatus") if head else query.get("getstatus")
        code = code or query.get("status")
        if not code and self.headers.get("Range"):
            code = query.get("rangestatus")
        if code:
            self.send_simple(int(code), b"<html><body>error %s</body></html>" % code.encode(), None, head)
            return

        path = file_in_root(parts.path)
        if query.get("forever") == "1":
            start = b""
            if path and os.path.isfile(path):
                with open(path, "rb") as f:
                    start = f.read()
            self.send_forever(query.get("type") or "text/html", start, head)
            return

        if "swap" in query:
            with GETS_LOCK:
                begun = GETS.get(self.path, 0)
                if not head:
                    GETS[self.path] = begun + 1
                if "cutat" in query:
                    begun = GETS.get(("cutat", self.path), 0)
            if begun > 0:
                path = file_in_root(query["swap"])
        if not path or not os.path.isfile(path):
            self.send_simple(404, b"<html><body>not found</body></html>", None, head)
            return
        size = os.path.getsize(path)
        ctype = query.get("type") or mimetypes.guess_type(path)[0] or "application/octet-stream"

        st = os.stat(path)
        etag = '"%x-%x-%x"' % (st.st_ino, st.st_mtime_ns, st.st_size)
        date = email.utils.formatdate(st.st_mtime, usegmt=True)
        which = query.get("validator", "both")
        validators = {}
        if which in ("both", "etag"):
            validators["ETag"] = etag
        if which in ("both", "date"):
            validators["Last-Modified"] = date
        if which == "weak":
            validators["ETag"] = 'W/"1"'
        if_range = self.headers.get("If-Range")
        same_version = (if_range is None or query.get("ifrange") == "ignore"
                        or if_range in validators.values())

        start, end, status = 0, size - 1, 200
        rng = self.headers.get("Range")
        if rng and rng.startswith("bytes=") and query.get("norange") != "1" and same_version:
            first, _, last = rng[6:].partition("-")
            start = int(first) if first else 0
            start = max(0, start - int(query.get("shift", "0")))
            if "rangefrom" in query:
                start = int(query["rangefrom"])
            end = min(int(last), size - 1) if last else size - 1
            if start >= size:
                self.send_simple(416, b"<html><body>range not satisfiable</body></html>",
                                 {"Content-Range": "bytes */%d" % size}, head)
                return
            status = 200 if query.get("range200") == "1" else 206
        length = max(0, end - start + 1)

        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Accept-Ranges", "bytes")
        for k, v in validators.items():
            self.send_header(k, v)
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, size))
        cut = None if head or "cut" not in query else int(query["cut"])
        if not head and "cutat" in query:
            at = int(query["cutat"])
            with GETS_LOCK:
                if not GETS.get(("cutat", self.path)) and start < at <= end:
                    GETS[("cutat", self.path)] = 1
                    cut = at - start
        extra = 0 if head else int(query.get("extra", "0"))
        if head and "headlength" in query:
            self.send_header("Content-Length", query["headlength"])
        elif query.get("nolength") != "1" and cut is None and not extra:
            self.send_header("Content-Length", str(length))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        if head:
            return

        limit = length
        if "drop" in query:
            limit = min(limit, int(query["drop"]))
        if "dropmore" in query:
            with GETS_LOCK:
                key = ("dropmore", self.path)
                GETS[key] = GETS.get(key, 0) + 1
                limit = min(limit, GETS[key] * int(query["dropmore"]))
        if cut is not None:
            limit = min(limit, cut)
        stall = int(query["stall"]) if "stall" in query else None
        if stall is not None:
            limit = min(limit, stall)
        rate = int(query["rate"]) if "rate" in query else None
        sent = 0
        with open(path, "rb") as f:
            f.seek(start)
            try:
                while sent < limit:
                    chunk = f.read(min(16384, limit - sent, rate or 16384))
                    if not chunk:
                        break
                    self.wfile.write(chunk)
                    self.wfile.flush()
                    sent += len(chunk)
                    if rate:
                        time.sleep(len(chunk) / float(rate))
                if extra and sent == length:
                    self.wfile.write(b"\0" * extra)
                if stall is not None:
                    # Hold the connection open without sending, until the client gives up.
                    deadline = time.time() + 120
                    while time.time() < deadline:
                        time.sleep(0.05)
                        try:
                            self.connection.setblocking(False)
                            if self.connection.recv(1) == b"":
                                break
                        except BlockingIOError:
                            pass
                        finally:
                            self.connection.setblocking(True)
            except (BrokenPipeError, ConnectionResetError):
                pass

    def send_forever(self, ctype, start, head):
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        if head:
            return
        chunk = b"<html><head><title>Flood</title></head><body>\n" + b"<p>more and more</p>\n" * 3000
        try:
            self.wfile.write(start)
            while True:
                self.wfile.write(chunk)
        except (BrokenPipeError, ConnectionResetError):
            pass


def file_in_root(served):
    """The file under the root a request path names, or None when it leads out of the root."""
    path = os.path.normpath(os.path.join(ARGS.root, unquote(served).lstrip("/")))
    return path if path.startswith(os.path.abspath(ARGS.root)) else None


def exit_with_parent():
    """Ends the server when the test that started it has gone, however it went."""
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.5)
    os._exit(0)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--port", type=int, default=0)
    ARGS = parser.parse_args()
    ARGS.root = os.path.abspath(ARGS.root)
    ThreadingHTTPServer.daemon_threads = True
    ThreadingHTTPServer.allow_reuse_address = True
    threading.Thread(target=exit_with_parent, daemon=True).start()
    server = ThreadingHTTPServer(("127.0.0.1", ARGS.port), Handler)
    sys.stdout.write("PORT %d\n" % server.server_address[1])
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
