#!/usr/bin/env python3
"""A small HTTPS server on loopback for the updater's tests.

Routes are read afresh from a JSON file on every request, so a test can change them while the
server runs:
  {"/latest.json": {"status": 200, "body": "text" | "body_file": "/path",
                    "content_length": "auto" | "none" | "<raw header value>",
                    "headers": {"Location": "..."}}}
An unknown path answers 404. Every request is appended to the log file as one JSON line with its
path and headers. Once listening, the chosen port is written to the ready file (atomically).
"""
import argparse
import http.server
import json
import os
import ssl
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--routes", required=True)
    parser.add_argument("--ready", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--host", default="127.0.0.1")
    args = parser.parse_args()

    class Handler(http.server.BaseHTTPRequestHandler):
        # HTTP/1.0: every response closes its connection, so a body may go without a length.
        protocol_version = "HTTP/1.0"

        def log_message(self, format, *log_args):
            pass

        def do_GET(self):
            with open(args.log, "a", encoding="utf-8") as log:
                log.write(json.dumps({"path": self.path, "headers": dict(self.headers.items())}) + "\n")
            try:
                with open(args.routes, encoding="utf-8") as routes_file:
                    routes = json.load(routes_file)
            except FileNotFoundError:
                routes = {}
            route = routes.get(self.path, {"status": 404, "body": "not found"})
            if "body_file" in route:
                with open(route["body_file"], "rb") as body_file:
                    body = body_file.read()
            else:
                body = route.get("body", "").encode("utf-8")
            status = route.get("status", 200)
            self.send_response(status)
            for name, value in route.get("headers", {}).items():
                self.send_header(name, value)
            length = route.get("content_length", "auto")
            if length == "auto" and status != 204:
                self.send_header("Content-Length", str(len(body)))
            elif length not in ("auto", "none"):
                self.send_header("Content-Length", length)
            self.end_headers()
            if status != 204:
                try:
                    self.wfile.write(body)
                except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                    pass

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server = http.server.ThreadingHTTPServer((args.host, 0), Handler)
    server.daemon_threads = True
    server.socket = context.wrap_socket(server.socket, server_side=True)
    port = server.server_address[1]
    with open(args.ready + ".tmp", "w", encoding="utf-8") as ready:
        ready.write(str(port))
    os.replace(args.ready + ".tmp", args.ready)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
