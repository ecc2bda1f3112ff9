#!/usr/bin/env python3
"""Local stand-in of the live platform's web service, for tests and local runs.

Serves, on 127.0.0.1 only, what the studio calls:
  POST /api/agent/token                     login (form fields name, password)
  GET  /api/activity                        the account's activities (bearer token)
  GET  /api/v3/activity/{id}/recent-comment recent comments, newest first
  POST /api/activity/{id}/comment           post a comment (JSON, bearer token);
                                            with "X-HTTP-Method-Override: DELETE"
                                            clears the activity's comments
  GET  /mac-client-meta.json                the update meta file
  GET  /signup, /lostpass, /watch/{id}, /   plain pages
  POST /_test/comment                       adds an audience comment (tests only)

Usage: platform-standin.py [--port N] [--accounts FILE] [--account NAME:PASSWORD]
                           [--meta FILE] [--rtmp HOST[:PORT]] [--watch-pid PID]
                           [--config INI] [--comment-flood MIB]
Port 0 (the default) picks a free port. The first line printed is
"listening on http://127.0.0.1:PORT/"; with --config the studio's config.ini
points at that address before the line is printed. With --comment-flood every
recent-comment poll is answered with MIB mebibytes of comments in chunks and
no length, and the log tells how much the client took before it hung up.
"""

import argparse
import importlib.util
import json
import os
import secrets
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, unquote, urlsplit

DEMO_ACCOUNTS = {"demo": "demo1234"}

DEFAULT_META = {
    "description": "1. 稳定性改进",
    "windows": {"updateUrl": "https://www.lumora.example/download",
                "major": 1, "minor": 0, "patch": 8},
}


class Platform:
    """The stand-in's state: accounts, issued tokens, activities, comments."""

    def __init__(self, accounts, meta_path, rtmp_host):
        self.lock = threading.Lock()
        self.accounts = accounts
        self.meta_path = meta_path
        self.tokens = {}
        self.next_comment_id = 1
        self.activities = [
            {"id": "1001", "name": "演示直播", "progress": "OnGoing"},
            {"id": "1002", "name": "下周预告", "progress": "NotStart"},
            {"id": "1003", "name": "往期回顾", "progress": "Finished"},
        ]
        for activity in self.activities:
            activity.update({"pushDomain": rtmp_host, "app": "live",
                             "stream": "stream-" + activity["id"]})
        self.comments = {a["id"]: [] for a in self.activities}

    def login(self, name, password):
        if name not in self.accounts or not secrets.compare_digest(
                self.accounts[name].encode(), password.encode()):
            return None
        token = secrets.token_hex(16)
        with self.lock:
            self.tokens[token] = name
        return token

    def user_of(self, authorization):
        if not authorization or not authorization.startswith("Bearer "):
            return None
        with self.lock:
            return self.tokens.get(authorization[len("Bearer "):])

    def add_comment(self, activity_id, nickname, content, role):
        with self.lock:
            if activity_id not in self.comments:
                return None
            comment = {"id": self.next_comment_id, "content": content,
                       "user": {"nickname": nickname, "role": role}}
            self.next_comment_id += 1
            self.comments[activity_id].append(comment)
            return comment

    def recent_comments(self, activity_id, limit):
        with self.lock:
            if activity_id not in self.comments:
                return None
            newest_first = list(reversed(self.comments[activity_id]))
            return newest_first[:limit]

    def clear_comments(self, activity_id):
        with self.lock:
            if activity_id not in self.comments:
                return False
            self.comments[activity_id] = []
            return True

    def meta(self):
        if not self.meta_path:
            return json.dumps(DEFAULT_META, ensure_ascii=False).encode()
        # Read at every request, so that a test can change it while running.
        with open(self.meta_path, "rb") as meta_file:
            return meta_file.read()


def page(title):
    return ("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%s</title>"
            "</head><body><h1>%s</h1><p>Local platform stand-in.</p></body></html>"
            % (title, title)).encode()


class Handler(BaseHTTPRequestHandler):
    server_version = "PlatformStandIn/1.0"
    platform = None  # set by main()
    comment_flood = 0  # bytes; set by main()

    def log_message(self, fmt, *args):
        # Request lines only; bodies and tokens are never printed.
        sys.stderr.write("standin: %s %s\n" % (self.command, urlsplit(self.path).path))

    def answer(self, status, body, content_type="application/json; charset=utf-8"):
        if isinstance(body, (dict, list)):
            body = json.dumps(body, ensure_ascii=False).encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def segments(self):
        path = urlsplit(self.path).path
        return [unquote(part) for part in path.strip("/").split("/")] if path != "/" else []

    def query(self):
        return parse_qs(urlsplit(self.path).query)

    def unauthorised(self):
        self.answer(401, {"message": "Unauthorized"})

    def do_GET(self):
        parts = self.segments()
        if parts == ["api", "activity"]:
            if not self.platform.user_of(self.headers.get("Authorization")):
                return self.unauthorised()
            items = self.platform.activities
            return self.answer(200, {"items": items,
                                     "pager": {"page": 1, "pageSize": 1000,
                                               "total": len(items)}})
        if len(parts) == 5 and parts[:3] == ["api", "v3", "activity"] \
                and parts[4] == "recent-comment":
            try:
                limit = int(self.query().get("limit", ["100"])[0])
            except ValueError:
                limit = 100
            if self.comment_flood:
                return self.flood(self.comment_flood)
            comments = self.platform.recent_comments(parts[3], max(limit, 0))
            if comments is None:
                return self.answer(404, {"message": "No such activity"})
            return self.answer(200, comments)
        if parts == ["mac-client-meta.json"]:
            try:
                return self.answer(200, self.platform.meta())
            except OSError:
                return self.answer(404, {"message": "No meta file"})
        if parts == ["signup"]:
            return self.answer(200, page("注册"), "text/html; charset=utf-8")
        if parts == ["lostpass"]:
            return self.answer(200, page("找回密码"), "text/html; charset=utf-8")
        if len(parts) == 2 and parts[0] == "watch":
            return self.answer(200, page("观看直播 " + parts[1]), "text/html; charset=utf-8")
        if parts == [] or parts[:3] == ["hc", "kb", "article"]:
            return self.answer(200, page("Lumora"), "text/html; charset=utf-8")
        return self.answer(404, {"message": "Not found"})

    def flood(self, total):
        """A misbehaving answer: comments in chunks, no length, far too many."""
        self.protocol_version = "HTTP/1.1"
        self.close_connection = True
        self.send_response(200)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Transfer-Encoding", "chunked")
        self.send_header("Connection", "close")
        self.end_headers()
        entry = json.dumps({"id": 1, "content": "flood",
                            "user": {"nickname": "观众", "role": "user"}},
                           ensure_ascii=False).encode() + b","
        block = b"[" + entry * (65536 // len(entry))
        sent = 0
        try:
            while sent < total:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(block), block))
                sent += len(block)
                block = block.lstrip(b"[")
            self.wfile.write(b"0\r\n\r\n")
            outcome = "sent whole"
        except (BrokenPipeError, ConnectionResetError):
            outcome = "cut by the client"
        sys.stderr.write("standin: flood %s after %d bytes\n" % (outcome, sent))

    def do_POST(self):
        parts = self.segments()
        if parts == ["api", "agent", "token"]:
            form = parse_qs(self.body().decode("utf-8", "replace"), keep_blank_values=True)
            name = form.get("name", [""])[0]
            password = form.get("password", [""])[0]
            token = self.platform.login(name, password)
            if not token:
                return self.answer(401, {"message": "Wrong user name or password"})
            return self.answer(200, {"token": token, "expiresIn": 86400})
        if len(parts) == 4 and parts[:2] == ["api", "activity"] and parts[3] == "comment":
            user = self.platform.user_of(self.headers.get("Authorization"))
            if not user:
                return self.unauthorised()
            if self.headers.get("X-HTTP-Method-Override", "").upper() == "DELETE":
                if not self.platform.clear_comments(parts[2]):
                    return self.answer(404, {"message": "No such activity"})
                return self.answer(200, {"success": True})
            try:
                content = json.loads(self.body().decode("utf-8")).get("content", "")
            except (ValueError, AttributeError):
                return self.answer(400, {"message": "Bad JSON"})
            comment = self.platform.add_comment(parts[2], user, str(content), "agent")
            if comment is None:
                return self.answer(404, {"message": "No such activity"})
            return self.answer(200, comment)
        if parts == ["_test", "comment"]:
            try:
                data = json.loads(self.body().decode("utf-8"))
            except ValueError:
                return self.answer(400, {"message": "Bad JSON"})
            comment = self.platform.add_comment(str(data.get("activity", "")),
                                                str(data.get("nickname", "观众")),
                                                str(data.get("content", "")),
                                                str(data.get("role", "user")))
            if comment is None:
                return self.answer(404, {"message": "No such activity"})
            return self.answer(200, comment)
        return self.answer(404, {"message": "Not found"})


def load_accounts(args):
    accounts = {}
    if args.accounts:
        with open(args.accounts, encoding="utf-8") as accounts_file:
            accounts.update({str(k): str(v) for k, v in json.load(accounts_file).items()})
    for entry in args.account or []:
        name, sep, password = entry.partition(":")
        if not sep:
            sys.exit("--account expects NAME:PASSWORD")
        accounts[name] = password
    return accounts or dict(DEMO_ACCOUNTS)


def point_config_at(path, address):
    """Writes the stand-in's address as every platform address of the studio's config.ini."""
    spec = importlib.util.spec_from_file_location(
        "ini_set", os.path.join(os.path.dirname(os.path.abspath(__file__)), "ini-set.py"))
    ini_set = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(ini_set)
    ini_set.set_keys(path, "Platform", {key: address for key in (
        "platformAddress", "manageAddress", "supportAddress", "resourceAddress")})


def stop_with(pid, server):
    """Shuts the server down once the process pid has ended."""
    def watch():
        while True:
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                server.shutdown()
                return
            except PermissionError:
                pass
            threading.Event().wait(1.0)
    threading.Thread(target=watch, daemon=True).start()


def main():
    parser = argparse.ArgumentParser(description="Local stand-in of the live platform.")
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1; 0 picks one")
    parser.add_argument("--accounts", help="JSON file {\"name\": \"password\", ...}")
    parser.add_argument("--account", action="append", help="NAME:PASSWORD, repeatable")
    parser.add_argument("--meta", help="file served as mac-client-meta.json")
    parser.add_argument("--rtmp", default="127.0.0.1:1935", help="pushDomain of activities")
    parser.add_argument("--watch-pid", type=int, help="stop when this process has ended")
    parser.add_argument("--config", help="config.ini of the studio to point at this stand-in")
    parser.add_argument("--comment-flood", type=int, default=0, metavar="MIB",
                        help="answer comment polls with this many MiB, chunked")
    args = parser.parse_args()
    Handler.comment_flood = args.comment_flood * 1024 * 1024

    Handler.platform = Platform(load_accounts(args), args.meta, args.rtmp)
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    if args.watch_pid:
        stop_with(args.watch_pid, server)
    address = "http://127.0.0.1:%d/" % server.server_address[1]
    if args.config:
        point_config_at(args.config, address)
    print("listening on " + address, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
