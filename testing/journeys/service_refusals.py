#!/usr/bin/env python3
"""An outsider at the local service: the user switches the service on in the
settings' Connections page ("Allow AI apps to connect", then "Enable
connections"). Before any app is connected, requests without a token, with
a token nobody was given, with a wrong Host and with an Origin are each
refused with their status and body, and the program keeps running. The user
connects an app; requests with its token but a wrong Host or an Origin, one
announcing a body over the size cap and one whose head never finishes are
refused too (the last by closing the connection when its time is up), and
meanwhile and afterwards the app is served."""

import json
import socket
import threading
import time

from journey import SLACK_S, StepFailed, run
from service_steps import close_settings, connect_app, enable_connections, open_connections, service_row

# The largest body the service takes, in bytes.
MAX_BODY = 12582912
# How long a request head may take to arrive.
HEAD_DEADLINE_S = 5.0


def exchange(port, data, bound_s=10 + SLACK_S):
    """Sends data on a connection of its own and reads until the service
    closes it: (status, reason, headers by lower-case name, body), or None
    when it closed without a word."""
    with socket.create_connection(("127.0.0.1", port), timeout=bound_s) as sock:
        sock.sendall(data)
        received = b""
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                break
            received += chunk
    if not received:
        return None
    head, _, body = received.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    _, status, reason = (lines[0].split(" ", 2) + [""])[:3]
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    return int(status), reason, headers, body.decode("utf-8", "replace")


def request(port, path="/mcp", token=None, body=b"{}", host=None, extra=(), length=None):
    lines = ["POST %s HTTP/1.1" % path, "Host: %s" % (host or "127.0.0.1:%d" % port)]
    if token is not None:
        lines.append("Authorization: Bearer %s" % token)
    lines.append("Content-Type: application/json")
    lines.extend(extra)
    lines.append("Content-Length: %d" % (len(body) if length is None else length))
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + (body if length is None else b"")


def answered_again(port):
    try:
        return exchange(port, request(port)) is not None
    except OSError:
        return False


def journey(w):
    def refused(what, data, status, code, port):
        w.step("%s: %d {\"error\":\"%s\"}, and the program runs on" % (what, status, code))
        answer = exchange(port, data)
        w.check(answer is not None, "%s was answered by a closed connection" % what)
        got_status, reason, headers, body = answer
        w.check(got_status == status and reason == "Request rejected",
                "%s was answered %d %s" % (what, got_status, reason))
        w.check(json.loads(body) == {"error": code}, "%s was answered %r" % (what, body))
        if status == 401:
            w.check(headers.get("www-authenticate") == "Bearer",
                    "%s came without WWW-Authenticate: Bearer: %r" % (what, headers))
        # A crash on the refusal's way out would show a moment after the
        # answer: the next request must still be answered.
        w.wait_for("the service answering the next request", lambda: answered_again(port), bound=SLACK_S)
        w.check(w.program_running(), "the program %s after %s" % (w.program_end(), what))

    w.step("start the program and sign in with the demo account")
    w.start_program()
    w.sign_in()

    w.step("open the settings' Connections page; Allow AI apps to connect, Enable connections")
    dialog = open_connections(w)
    enable_connections(w, dialog)
    port = w.wait_for("the service's port in the library", lambda: (service_row(w) or {}).get("port"),
                      until=lambda p: isinstance(p, int) and p >= 1024, bound=5 + SLACK_S)
    host = "127.0.0.1:%d" % port

    refused("a request without a token", request(port), 401, "unauthorized", port)
    refused("a request with a token nobody was given", request(port, token="0123456789abcdef" * 4), 401,
            "unauthorized", port)
    refused("a request with a wrong Host", request(port, token="0" * 64, host="localhost:%d" % port), 403,
            "forbidden", port)
    refused("a request from a web page (an Origin)",
            request(port, token="0" * 64, extra=["Origin: http://example.com"]), 403, "forbidden", port)

    w.step("connect an app with the wizard (all documents, read and write); copy its configuration")
    configuration = connect_app(w, dialog, "Outside app", True, None, [])
    close_settings(w)
    server = next(iter(configuration["mcpServers"].values()))
    w.check(server["url"] == "http://%s/mcp" % host, "the configuration names %r" % server["url"])
    token = server["headers"]["Authorization"][len("Bearer "):]

    def served(what):
        w.step(what)
        answer = exchange(port, request(port, path="/v1/list_folders", token=token))
        w.check(answer is not None and answer[0] == 200 and "folders" in json.loads(answer[3]),
                "list_folders was answered %r" % (answer,))
        rpc = {"jsonrpc": "2.0", "id": 1, "method": "initialize",
               "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                          "clientInfo": {"name": "outside", "version": "1"}}}
        answer = exchange(port, request(port, token=token, body=json.dumps(rpc).encode(),
                                        extra=["Accept: application/json, text/event-stream"]))
        w.check(answer is not None and answer[0] == 200 and "serverInfo" in json.loads(answer[3]).get("result", {}),
                "initialize was answered %r" % (answer,))

    served("the app lists the folders and initializes an MCP session: both are served")

    refused("the app's token with a wrong Host", request(port, token=token, host="localhost:%d" % port), 403,
            "forbidden", port)
    refused("the app's token from a web page (an Origin)",
            request(port, token=token, extra=["Origin: null"]), 403, "forbidden", port)
    refused("the app's token with a body over the size cap, none of it sent",
            request(port, token=token, length=MAX_BODY + 1), 413, "request_too_large", port)

    w.step("a head that never finishes: the service closes it without a word once its time is up, "
           "and serves the app meanwhile")
    slow = {}
    head_begun = threading.Event()

    def send_slowly():
        started = time.monotonic()
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=HEAD_DEADLINE_S + SLACK_S) as sock:
                sock.sendall(("POST /mcp HTTP/1.1\r\nHost: %s\r\n" % host).encode())
                head_begun.set()
                # A few bytes more, slowly, well within the time a head has.
                for byte in "Accept: *":
                    time.sleep(0.2)
                    sock.sendall(byte.encode())
                received = b""
                while True:
                    chunk = sock.recv(65536)
                    if not chunk:
                        break
                    received += chunk
                slow["received"] = received
        except OSError as error:
            slow["error"] = repr(error)
        slow["seconds"] = time.monotonic() - started

    sender = threading.Thread(target=send_slowly)
    sender.start()
    w.check(head_begun.wait(SLACK_S), "the slow head's connection was not made")
    served("the app is served while the slow head waits")
    sender.join(HEAD_DEADLINE_S + 2 * SLACK_S)
    w.check(not sender.is_alive(), "the slow head's connection stayed open")
    w.check("error" not in slow, "the slow head's connection failed: %s" % slow.get("error"))
    w.check(slow["received"] == b"", "the slow head was answered %r" % slow["received"])
    w.check(slow["seconds"] < HEAD_DEADLINE_S + SLACK_S, "the slow head was held %.1f s" % slow["seconds"])
    w.check(w.program_running(), "the program %s after the slow head" % w.program_end())

    served("after every refusal the app is still served")
    w.check(w.program_running(), "the program %s" % w.program_end())


run(journey, bound_s=240)
