#!/usr/bin/python3
"""A real SMTP server on 127.0.0.1 for the e-mail tests (aiosmtpd).

    smtp_server.py FOLDER [--tls CERT KEY | --starttls CERT KEY] [--auth USER PASSWORD] [--refuse-hello N]
                          [--silent] [--silent-until FILE] [--data-reply REPLY] [--data-delay SECONDS]

Writes its port to FOLDER/port once it listens. Every accepted message is read with Python's
email module and appended as one JSON line to FOLDER/messages.jsonl (envelope, headers as
decoded, the text part, the attachments' names and bytes in hex); each connection adds a line to
FOLDER/connections and each AUTH mechanism used to FOLDER/auth. Behaviours by recipient: an
address starting "refuse" is refused at RCPT, "close" has its connection closed during DATA.
--starttls serves plain text that must be upgraded with STARTTLS (AUTH only
after it, as on the submission port 587); --refuse-hello N refuses EHLO and HELO on the first N
connections; --silent accepts connections
and never sends the banner; --silent-until FILE does the same until FILE exists, then serves every
connection it holds and each later one. --data-reply answers the end of every message with REPLY
(the message is not kept); --data-delay answers it SECONDS late.
"""
import asyncio
import email
import email.policy
import json
import os
import socket
import ssl
import sys
import threading
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

folder = sys.argv[1]
args = sys.argv[2:]


def option(name, count):
    if name not in args:
        return None
    i = args.index(name)
    return args[i + 1:i + 1 + count]


def append(name, line):
    with open(os.path.join(folder, name), "a") as f:
        f.write(line + "\n")


def publish_port(port):
    tmp = os.path.join(folder, "port.tmp")
    with open(tmp, "w") as f:
        f.write(str(port))
    os.rename(tmp, os.path.join(folder, "port"))


if "--silent" in args:
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    publish_port(listener.getsockname()[1])
    held = []
    while True:
        conn, _ = listener.accept()
        append("connections", "1")
        held.append(conn)

refuse_hello = int((option("--refuse-hello", 1) or ["0"])[0])
data_reply = option("--data-reply", 1)
data_delay = option("--data-delay", 1)
auth = option("--auth", 2)
tls = option("--tls", 2)
starttls = option("--starttls", 2)
connections = [0]
# The controller's own readiness check connects once while it starts: that one is not counted.
counting = [False]


class Handler:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("refuse"):
            return "550 5.1.1 No such mailbox"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if any(r.startswith("close") for r in envelope.rcpt_tos):
            server.transport.close()
            return "421 closing"
        if data_delay:
            await asyncio.sleep(float(data_delay[0]))
        if data_reply:
            return data_reply[0]
        message = email.message_from_bytes(envelope.original_content, policy=email.policy.default)
        body = message.get_body(preferencelist=("plain",))
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "from": str(message["From"]),
            "to": str(message["To"]),
            "subject": str(message["Subject"]),
            "reply_to": str(message["Reply-To"]),
            "priority": str(message["X-Priority"]),
            "header_names": [k for k in message.keys()],
            "text": body.get_content() if body is not None else "",
            "charset": body.get_content_charset() if body is not None else "",
            "attachments": [
                {"name": part.get_filename(), "hex": part.get_payload(decode=True).hex()}
                for part in message.iter_attachments()
            ],
        }
        append("messages.jsonl", json.dumps(record))
        return "250 Message accepted"


class Session(SMTP):
    def connection_made(self, transport):
        self.number = 0
        if counting[0]:
            connections[0] += 1
            self.number = connections[0]
            append("connections", str(self.number))
        super().connection_made(transport)

    async def smtp_EHLO(self, hostname):
        if 0 < self.number <= refuse_hello:
            await self.push("502 5.5.1 EHLO refused")
            return
        await super().smtp_EHLO(hostname)

    async def smtp_HELO(self, hostname):
        if 0 < self.number <= refuse_hello:
            await self.push("502 5.5.1 HELO refused")
            return
        await super().smtp_HELO(hostname)


def authenticator(server, session, envelope, mechanism, auth_data):
    append("auth", mechanism)
    ok = isinstance(auth_data, LoginPassword) and auth_data.login.decode() == auth[0] and \
        auth_data.password.decode() == auth[1]
    # handled=False: the server answers the refusal itself (535).
    return AuthResult(success=ok, handled=False)


class Server(Controller):
    def factory(self):
        extra = {}
        if auth:
            extra = dict(authenticator=authenticator, auth_required=True, auth_require_tls=bool(starttls))
        if starttls:
            extra.update(tls_context=upgrade, require_starttls=True)
        return Session(self.handler, **extra)


context = None
if tls:
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(tls[0], tls[1])
upgrade = None
if starttls:
    upgrade = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    upgrade.load_cert_chain(starttls[0], starttls[1])

probe = socket.socket()
probe.bind(("127.0.0.1", 0))
port = probe.getsockname()[1]
probe.close()
controller = Server(Handler(), hostname="127.0.0.1", port=port, ssl_context=context)
controller.start()
counting[0] = True

until = option("--silent-until", 1)
if not until:
    publish_port(port)
    while True:
        time.sleep(3600)


def pipe(source, target):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            target.sendall(data)
    except OSError:
        pass
    for s in (source, target):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def hold_then_serve(conn):
    # Silent until the file exists; then the held connection reaches the server as it stands.
    while not os.path.exists(until[0]):
        time.sleep(0.05)
    backend = socket.create_connection(("127.0.0.1", port))
    threading.Thread(target=pipe, args=(backend, conn), daemon=True).start()
    pipe(conn, backend)


front = socket.socket()
front.bind(("127.0.0.1", 0))
front.listen(8)
publish_port(front.getsockname()[1])
while True:
    conn, _ = front.accept()
    append("held", "1")
    threading.Thread(target=hold_then_serve, args=(conn,), daemon=True).start()
