#!/usr/bin/env python3
"""An identity service for tests: HTTPS over TLS 1.2 on a loopback port.

    identity_service_stand_in.py --cert C --key K --script S --log L

Prints "PORT <n>" on standard output once it listens (port 0 picks one), then serves until it is
killed. Every request is appended to L as one JSON line (method, target, header fields in order,
body) before it is answered. S is a JSON document of routes by request target:

    {"address": "127.0.0.1",
     "routes": {
       "/x": {"responses": [{"status": 200, "reason": "OK", "headers": [["K", "V"]], "body": "..."}]},
       "/token": {"kind": "token", "client_id": "id", "user": "u", "password": "p",
                  "code": "a/b", "response": "{...}"},
       "/gss": {"kind": "negotiate", "user": "u", "domain": "d", "password": "p",
                "flags": 1623294517, "code": "a/b", "statuses": [401, 200]}}}

"responses" are given out in order, the last one again and again; "{port}" in a body becomes the
port the server listens on. A "token" route checks the
Basic header (client id and ":"), then the grant: a password grant against user and password, a
GSS grant against the code; it answers 200 with "response" (default an object with
"access_token" "token-for-<user or code>"), else 400 or 401. A "negotiate" route answers the first
NTLM message with its "statuses"[0] (default 401) and a challenge with "flags", the next with
"statuses"[1] (default 200) and {"code": code} when the NTLMv2 answer proves the password, else
403; further requests get the last status. The NTLMv2 check is this file's own code (a pure
Python MD4 and the standard HMAC), independent of the library under test.
"""

import argparse
import base64
import hashlib
import hmac
import http.server
import json
import os
import socket
import socketserver
import ssl
import struct
import sys
import threading


def _md4(data):
    """MD4 of RFC 1320 (OpenSSL no longer offers it by default)."""
    def rotl(x, n):
        x &= 0xFFFFFFFF
        return ((x << n) | (x >> (32 - n))) & 0xFFFFFFFF

    message = bytearray(data)
    length = (8 * len(data)) & 0xFFFFFFFFFFFFFFFF
    message.append(0x80)
    while len(message) % 64 != 56:
        message.append(0)
    message += struct.pack("<Q", length)
    a, b, c, d = 0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476
    for offset in range(0, len(message), 64):
        x = list(struct.unpack("<16I", bytes(message[offset:offset + 64])))
        aa, bb, cc, dd = a, b, c, d
        f = lambda x_, y, z: (x_ & y) | (~x_ & z)
        g = lambda x_, y, z: (x_ & y) | (x_ & z) | (y & z)
        h = lambda x_, y, z: x_ ^ y ^ z
        for i in range(16):
            k = i
            s = (3, 7, 11, 19)[i % 4]
            if i % 4 == 0:
                a = rotl(a + f(b, c, d) + x[k], s)
            elif i % 4 == 1:
                d = rotl(d + f(a, b, c) + x[k], s)
            elif i % 4 == 2:
                c = rotl(c + f(d, a, b) + x[k], s)
            else:
                b = rotl(b + f(c, d, a) + x[k], s)
        for i in range(16):
            k = (i % 4) * 4 + i // 4
            s = (3, 5, 9, 13)[i % 4]
            if i % 4 == 0:
                a = rotl(a + g(b, c, d) + x[k] + 0x5A827999, s)
            elif i % 4 == 1:
                d = rotl(d + g(a, b, c) + x[k] + 0x5A827999, s)
            elif i % 4 == 2:
                c = rotl(c + g(d, a, b) + x[k] + 0x5A827999, s)
            else:
                b = rotl(b + g(c, d, a) + x[k] + 0x5A827999, s)
        order = (0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15)
        for i in range(16):
            k = order[i]
            s = (3, 9, 11, 15)[i % 4]
            if i % 4 == 0:
                a = rotl(a + h(b, c, d) + x[k] + 0x6ED9EBA1, s)
            elif i % 4 == 1:
                d = rotl(d + h(a, b, c) + x[k] + 0x6ED9EBA1, s)
            elif i % 4 == 2:
                c = rotl(c + h(d, a, b) + x[k] + 0x6ED9EBA1, s)
            else:
                b = rotl(b + h(c, d, a) + x[k] + 0x6ED9EBA1, s)
        a, b, c, d = [(v + w) & 0xFFFFFFFF for v, w in ((a, aa), (b, bb), (c, cc), (d, dd))]
    return struct.pack("<4I", a, b, c, d)


def _hmac_md5(key, data):
    return hmac.new(key, data, hashlib.md5).digest()


def _ntowf_v2(user, domain, password):
    ntowf_v1 = _md4(password.encode("utf-16-le"))
    return _hmac_md5(ntowf_v1, (user.upper() + domain).encode("utf-16-le"))


def _av_pairs(nb_domain, nb_computer):
    out = b""
    for av_id, text in ((2, nb_domain), (1, nb_computer)):
        value = text.encode("utf-16-le")
        out += struct.pack("<HH", av_id, len(value)) + value
    return out + struct.pack("<HH", 0, 0)


def _challenge_message(flags, server_challenge, target_info, version):
    target_name = "TESTDOM".encode("utf-16-le")
    header_len = 56
    payload = target_name + target_info
    return (b"NTLMSSP\0" + struct.pack("<I", 2)
            + struct.pack("<HHI", len(target_name), len(target_name), header_len)
            + struct.pack("<I", flags) + server_challenge + b"\0" * 8
            + struct.pack("<HHI", len(target_info), len(target_info), header_len + len(target_name))
            + version + payload)


def _field(message, offset):
    length, _, start = struct.unpack_from("<HHI", message, offset)
    if start + length > len(message):
        raise ValueError("field beyond the message")
    return message[start:start + length]


class _State:
    def __init__(self, script):
        self.script = script
        self.lock = threading.Lock()
        self.next_response = {}
        self.negotiate_step = {}
        self.server_challenge = {}


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _reply(self, status, body, headers=(), reason=None):
        data = body.encode() if isinstance(body, str) else body
        self.send_response(status, reason)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def _handle(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length else b""
        state = self.server.state
        with state.lock:
            with open(self.server.log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps({"method": self.command, "target": self.path,
                                      "headers": [[k, v] for k, v in self.headers.items()],
                                      "body": body.decode("latin-1")}) + "\n")
                log.flush()
            route = state.script.get("routes", {}).get(self.path)
            if route is None:
                return self._reply(404, "no such route")
            kind = route.get("kind", "static")
            if kind == "static":
                responses = route["responses"]
                index = state.next_response.get(self.path, 0)
                state.next_response[self.path] = min(index + 1, len(responses) - 1)
                r = responses[index]
                # "{port}" in a body is the port the server listens on (known only once it runs).
                text = r.get("body", "").replace("{port}", str(self.server.server_address[1]))
                return self._reply(r.get("status", 200), text, r.get("headers", []), r.get("reason"))
            if kind == "token":
                return self._token(route, body.decode())
            if kind == "negotiate":
                return self._negotiate(route, state)
        return self._reply(500, "bad route")

    def _token(self, route, body):
        expected = "Basic " + base64.b64encode((route["client_id"] + ":").encode()).decode()
        if self.headers.get("Authorization") != expected:
            return self._reply(401, '{"error": "invalid_client"}')
        fields = dict(part.split("=", 1) for part in body.split("&"))
        from urllib.parse import unquote
        fields = {k: unquote(v) for k, v in fields.items()}
        grant = fields.get("grant_type")
        if grant == "password":
            if fields.get("username") != route.get("user") or fields.get("password") != route.get("password"):
                return self._reply(400, '{"error": "invalid_grant"}')
            who = fields["username"]
        elif grant == "urn:kavor:oauth:grant-type:gssapi":
            if fields.get("code") != route.get("code"):
                return self._reply(400, '{"error": "invalid_grant"}')
            who = fields["code"]
        else:
            return self._reply(400, '{"error": "unsupported_grant_type"}')
        default = json.dumps({"access_token": "token-for-" + who, "token_type": "Bearer"})
        return self._reply(200, route.get("response", default), [["Content-Type", "application/json"]])

    def _negotiate(self, route, state):
        statuses = route.get("statuses", [401, 200])
        step = state.negotiate_step.get(self.path, 0)
        state.negotiate_step[self.path] = step + 1
        status = statuses[min(step, len(statuses) - 1)]
        auth = self.headers.get("Authorization", "")
        if not auth.startswith("Negotiate "):
            return self._reply(400, "no Negotiate token")
        token = base64.b64decode(auth[len("Negotiate "):])
        if token[:8] != b"NTLMSSP\0":
            return self._reply(400, "not an NTLM message")
        message_type = struct.unpack_from("<I", token, 8)[0]
        if status != 401 and status != 200:
            return self._reply(status, "scripted status")
        if message_type == 1:
            server_challenge = os.urandom(8)
            state.server_challenge[self.path] = server_challenge
            flags = route.get("flags", 0xE2888235)
            version = bytes([10, 0, 0x61, 0x4A, 0, 0, 0, 15])
            challenge = _challenge_message(flags, server_challenge, _av_pairs("TESTDOM", "IDSERVER"), version)
            header = ["WWW-Authenticate", "Negotiate " + base64.b64encode(challenge).decode()]
            return self._reply(status if status == 401 else 401, "", [header])
        if message_type != 3:
            return self._reply(400, "unexpected NTLM message")
        nt_response = _field(token, 20)
        lm_response = _field(token, 12)
        domain = _field(token, 28).decode("utf-16-le")
        user = _field(token, 36).decode("utf-16-le")
        server_challenge = state.server_challenge.get(self.path, b"")
        key = _ntowf_v2(route["user"], route["domain"], route["password"])
        proof = _hmac_md5(key, server_challenge + nt_response[16:])
        lm_proof = _hmac_md5(key, server_challenge + lm_response[16:24])
        good = (user == route["user"] and domain == route["domain"] and len(nt_response) > 16
                and proof == nt_response[:16] and lm_proof == lm_response[:16])
        if not good:
            return self._reply(403, "NTLMv2 proof does not match")
        if status == 401:
            return self._reply(401, "scripted 401")
        return self._reply(200, json.dumps({"code": route.get("code", "")}), [["Content-Type", "application/json"]])

    do_GET = _handle
    do_POST = _handle


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that hangs up early (a refused body, a failed handshake) is part of the tests.
        pass


class _Server6(_Server):
    address_family = socket.AF_INET6


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--script", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    with open(args.script, encoding="utf-8") as f:
        script = json.load(f)
    address = script.get("address", "127.0.0.1")
    server = (_Server6 if ":" in address else _Server)((address, args.port), _Handler)
    server.state = _State(script)
    server.log_path = args.log
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.maximum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    sys.stdout.write("PORT %d\n" % server.server_address[1])
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
