#!/usr/bin/env python3
"""A local HTTPS stand-in for the room-booking portal, for tests and the demo.

Serves the token, device list and presence endpoints on 127.0.0.1 with real TLS, records every
request as one JSON line, and takes per-endpoint behaviours (status, body, delay, redirect,
closing without an answer) from the command line or from a plain-HTTP control port.
See README.md in this folder.
"""

import argparse
import base64
import collections
import http.server
import json
import os
import secrets
import socket
import ssl
import string
import sys
import threading
import time

ENDPOINTS = {
    "/api/token/": "token",
    "/api/v1.0/devices/": "devices",
    "/api/v1.0/accessories/presence/": "presence",
}
REDIRECTED_PREFIX = "/moved"

DEFAULT_CLIENT_ID = "pelorin-test-client-0123456789abcdefghijklmnopq"
DEFAULT_SECRET = "pelorin-test-secret-" + "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ" * 2
DEFAULT_ROOMS = [
    {"name": "Harbour", "email": "harbour@rooms.pelorin.test"},
    {"name": "Attic", "email": "attic@rooms.pelorin.test"},
]


def random_token():
    alphabet = string.ascii_letters + string.digits
    return "".join(secrets.choice(alphabet) for _ in range(30))


class Portal:
    """Shared state: account, behaviours and the request record."""

    def __init__(self, args):
        self.client_id = args.client_id
        self.secret = args.secret
        self.token = args.token or random_token()
        self.record_path = args.record
        self.lock = threading.Lock()
        self.behaviours = {name: {} for name in ENDPOINTS.values()}
        self.queued = {name: collections.deque() for name in ENDPOINTS.values()}
        self.rooms = list(DEFAULT_ROOMS)
        # Further accounts: {"client_id", "secret", "token", "rooms"} each.
        self.accounts = []
        self.requests = []
        for spec in args.behave or []:
            name, _, text = spec.partition("=")
            self.set_behaviour(name, json.loads(text))

    def set_behaviour(self, name, behaviour, queue=False):
        if name not in self.behaviours:
            raise KeyError(name)
        if not isinstance(behaviour, dict):
            raise ValueError("a behaviour is a JSON object")
        with self.lock:
            if queue:
                self.queued[name].append(behaviour)
            else:
                self.behaviours[name] = behaviour

    def next_behaviour(self, name):
        with self.lock:
            if self.queued[name]:
                return self.queued[name].popleft()
            return dict(self.behaviours[name])

    def record(self, entry):
        line = json.dumps(entry, sort_keys=True)
        with self.lock:
            self.requests.append(entry)
            if self.record_path:
                with open(self.record_path, "a", encoding="utf-8") as f:
                    f.write(line + "\n")

    @staticmethod
    def basic_header(client_id, secret):
        return "Basic " + base64.b64encode(f"{client_id}:{secret}".encode()).decode()

    def further_account(self, header):
        """The further account whose credentials or token the Authorization header carries."""
        with self.lock:
            for account in self.accounts:
                if header in (self.basic_header(account["client_id"], account["secret"]),
                              "Bearer " + account["token"]):
                    return account
        return None

    def basic_ok(self, header):
        return header == self.basic_header(self.client_id, self.secret) or \
            self.further_account(header) is not None

    def bearer_ok(self, header):
        return header == "Bearer " + self.token or self.further_account(header) is not None

    def devices_body(self, behaviour, header=""):
        account = self.further_account(header)
        rooms = account["rooms"] if account else self.rooms
        results = [
            {"id": i + 1, "name": f"Device {i + 1}", "roomResources": [room]}
            for i, room in enumerate(rooms)
        ]
        count = behaviour.get("count", len(results))
        return json.dumps({"count": count, "next": None, "previous": None, "results": results})

    def token_body(self, header=""):
        account = self.further_account(header)
        return json.dumps({"access_token": account["token"] if account else self.token,
                           "token_type": "Bearer", "expires_in": 36000, "scope": "read write"})


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "LocalPortal/1"

    def log_message(self, fmt, *args):  # quiet; the record file is the log
        pass

    def do_GET(self):
        self.serve("GET")

    def do_POST(self):
        self.serve("POST")

    def do_PUT(self):
        self.serve("PUT")

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def answer(self, status, body, content_type="application/json", extra=None, trickle=None):
        """body: text, bytes, or a number of bytes "x", sent piece by piece and never built whole,
        so that a huge answer costs the portal little and reaches the client at once."""
        data = body.encode("utf-8") if isinstance(body, str) else body
        length = data if isinstance(data, int) else len(data)
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(length))
        for key, value in (extra or {}).items():
            self.send_header(key, value)
        self.end_headers()
        seconds, step = trickle if trickle is not None else (0, 64 * 1024)
        try:
            for start in range(0, length, step):
                if seconds:
                    time.sleep(seconds)
                end = min(start + step, length)
                self.wfile.write(b"x" * (end - start) if isinstance(data, int) else data[start:end])
        except OSError:  # the client gave up on the answer, as a bounded client does
            self.close_connection = True

    def serve(self, method):
        portal = self.server.portal
        body = self.read_body()
        arrived = time.monotonic()
        path = self.path
        redirected = path.startswith(REDIRECTED_PREFIX + "/")
        if redirected:
            path = path[len(REDIRECTED_PREFIX):]
        name = ENDPOINTS.get(path)
        # Taken before the request is recorded: a test that changes a behaviour once it sees a
        # request changes what the next one gets, never what this one gets.
        b = portal.next_behaviour(name) if name else None
        portal.record({
            "at": arrived,
            "method": method,
            "path": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": body.decode("utf-8", errors="replace"),
        })
        if name is None:
            self.answer(404, '{"detail":"Not found."}')
            return
        if b.get("delay"):
            time.sleep(float(b["delay"]))
        if b.get("close"):
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return
        if b.get("redirect") and not redirected:
            location = b["redirect"] if isinstance(b["redirect"], str) else REDIRECTED_PREFIX + path
            self.answer(int(b.get("redirect_status", 307)), "", "text/plain", {"Location": location})
            return
        if not b.get("skip_auth") and not self.authorised(portal, name, method, body):
            self.answer(401, '{"detail":"Authentication credentials were not provided."}')
            return
        status = int(b.get("status", self.default_status(name)))
        if "size" in b:
            text = int(b["size"])
        elif "body" in b:
            text = b["body"]
        elif "json" in b:
            text = json.dumps(b["json"])
        elif name == "token":
            text = portal.token_body(self.headers.get("Authorization", ""))
        elif name == "devices":
            text = portal.devices_body(b, self.headers.get("Authorization", ""))
        else:
            text = "{}"
        trickle = None
        if b.get("trickle"):
            trickle = (float(b["trickle"]), int(b.get("trickle_bytes", 1)))
        self.answer(status, text, b.get("content_type", "application/json"), trickle=trickle)

    @staticmethod
    def default_status(name):
        return 201 if name == "presence" else 200

    def authorised(self, portal, name, method, body):
        header = self.headers.get("Authorization", "")
        if name == "token":
            return method == "POST" and portal.basic_ok(header) and \
                body == b"grant_type=client_credentials"
        return portal.bearer_ok(header)


class ControlHandler(http.server.BaseHTTPRequestHandler):
    """Plain HTTP on loopback: POST /behaviour/<endpoint>, /queue/<endpoint>, /rooms, /token,
    /accounts; GET /requests, /account."""

    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def reply(self, status, value):
        data = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        portal = self.server.portal
        if self.path == "/requests":
            with portal.lock:
                self.reply(200, list(portal.requests))
        elif self.path == "/account":
            self.reply(200, {"client_id": portal.client_id, "secret": portal.secret,
                             "token": portal.token})
        else:
            self.reply(404, {"error": "unknown"})

    def do_POST(self):
        portal = self.server.portal
        length = int(self.headers.get("Content-Length") or 0)
        try:
            value = json.loads(self.rfile.read(length) or b"null")
            parts = self.path.strip("/").split("/")
            if parts[0] in ("behaviour", "queue") and len(parts) == 2:
                portal.set_behaviour(parts[1], value or {}, queue=parts[0] == "queue")
            elif parts == ["rooms"]:
                with portal.lock:
                    portal.rooms = list(value)
            elif parts == ["token"]:
                with portal.lock:
                    portal.token = str(value)
            elif parts == ["accounts"]:
                accounts = [{"client_id": str(a["client_id"]), "secret": str(a["secret"]),
                             "token": str(a["token"]), "rooms": list(a["rooms"])}
                            for a in value]
                with portal.lock:
                    portal.accounts = accounts
            else:
                self.reply(404, {"error": "unknown"})
                return
        except (ValueError, KeyError, TypeError) as error:
            self.reply(400, {"error": str(error)})
            return
        self.reply(200, {"ok": True})


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser(description="Local HTTPS test portal")
    parser.add_argument("--cert-dir", required=True, help="folder with server.pem and server.key")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--control-port", type=int, default=0)
    parser.add_argument("--record", help="append one JSON line per request to this file")
    parser.add_argument("--client-id", default=DEFAULT_CLIENT_ID)
    parser.add_argument("--secret", default=DEFAULT_SECRET)
    parser.add_argument("--token", help="the 30-character token to issue (random if omitted)")
    parser.add_argument("--behave", action="append", metavar="ENDPOINT=JSON",
                        help="initial behaviour of token, devices or presence")
    parser.add_argument("--port-file", help="also write the ports as JSON to this file")
    parser.add_argument("--no-delay", action="store_true",
                        help="send each answer at once (TCP_NODELAY), not after the client's "
                             "acknowledgement of its headers")
    args = parser.parse_args()

    portal = Portal(args)
    Handler.disable_nagle_algorithm = ControlHandler.disable_nagle_algorithm = args.no_delay
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(f"{args.cert_dir}/server.pem", f"{args.cert_dir}/server.key")

    server = Server(("127.0.0.1", args.port), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)
    server.portal = portal
    control = Server(("127.0.0.1", args.control_port), ControlHandler)
    control.portal = portal

    ports = {"port": server.server_address[1], "control_port": control.server_address[1]}
    if args.port_file:
        with open(args.port_file + ".tmp", "w", encoding="utf-8") as f:
            json.dump(ports, f)
        os.replace(args.port_file + ".tmp", args.port_file)
    print(f"PORT {ports['port']} CONTROL {ports['control_port']}", flush=True)

    threading.Thread(target=control.serve_forever, daemon=True).start()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
