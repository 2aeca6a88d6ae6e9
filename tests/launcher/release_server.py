#!/usr/bin/env python3
"""A local stand-in for the hosting service's release API, for the update
check tests.

    release_server.py CERT KEY OTHER_CERT OTHER_KEY

Listens on 127.0.0.1 on three free ports and prints them on one line:
TLS with CERT (the trusted test certificate), TLS with OTHER_CERT (one the
client must refuse) and a port that accepts connections and never answers.
Each path /repos/test/<case>/releases/latest answers one case below. Ends
when its standard input closes."""
import http.server
import json
import socket
import ssl
import sys
import threading

WEB = "https://github.com/"
MIB = 1048576


def release(tag, **extra):
    doc = {"tag_name": tag, "html_url": WEB + "test/r/releases/tag/" + tag,
           "draft": False, "prerelease": False}
    doc.update(extra)
    return json.dumps(doc).encode()


def padded(size):
    doc = release("v9.0.0")
    return doc + b" " * (size - len(doc))


CASES = {
    "newer": (200, release("v0.3.0")),
    "newer-minor": (200, release("0.10")),
    "equal": (200, release("0.2.0")),
    "equal-short": (200, release("v0.2")),
    "older": (200, release("0.1.9")),
    "word": (200, release("nightly")),
    "draft": (200, release("v1.0.0", draft=True)),
    "prerelease": (200, release("v1.0.0", prerelease=True)),
    "draft-text": (200, release("v1.0.0", draft="no")),
    "elsewhere": (200, release("v1.0.0", html_url="https://example.com/r/v1.0.0")),
    "missing": (404, b'{"message": "Not Found"}'),
    "exact-mib": (200, padded(MIB)),
    "over-mib": (200, padded(MIB + 1)),
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, code, body, headers=()):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        parts = self.path.split("/")
        case = parts[3] if len(parts) == 6 and parts[1] == "repos" else ""
        ok = (self.headers.get("User-Agent") == "ZV1Recomp"
              and self.headers.get("Accept") == "application/vnd.github+json")
        if not ok:
            self.send(400, b'{"message": "bad request headers"}')
        elif case == "moved":
            self.send(301, b"", [("Location", "/repos/test/newer/releases/latest")])
        elif case == "moved-plain":
            self.send(301, b"", [("Location", "http://%s/repos/test/newer/releases/latest"
                                  % self.headers.get("Host"))])
        elif case in CASES:
            self.send(*CASES[case])
        else:
            self.send(404, b"{}")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that give up early (refused certificates, oversized bodies) are expected


def tls_server(cert, key):
    server = Server(("127.0.0.1", 0), Handler)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def stalled_server():
    sock = socket.socket()
    sock.bind(("127.0.0.1", 0))
    sock.listen(16)
    held = []

    def accept():
        while True:
            conn, _ = sock.accept()
            held.append(conn)  # kept open, never read or answered

    threading.Thread(target=accept, daemon=True).start()
    return sock.getsockname()[1]


def main():
    ports = [tls_server(sys.argv[1], sys.argv[2]), tls_server(sys.argv[3], sys.argv[4]), stalled_server()]
    print(" ".join(map(str, ports)), flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()
