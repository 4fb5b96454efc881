#!/usr/bin/python3
# A loopback FTP server for the upload tests (pyftpdlib). Usage: ftp_server.py HOME LOG
# Listens on 127.0.0.1 on a free port and prints "PORT <n>" once it accepts connections. Every
# command and every reply goes to LOG, one line each ("user> CMD arg", "user< 250 ..."), so a
# test can read what the client did. The password is "secret" for every user:
#   user     every right            nomkd   no MKD          nodele  no DELE
#   nostor   no STOR                slow    data throttled to 2 KB/s
#   dropper  the control connection is dropped after its first file is stored and renamed
#   cutter   NLST and MLSD answer a listing whose last line is cut off
#   nofacts  OPTS is refused, so MLSD sends the server's usual facts
#   climber  NLST and MLSD list, besides the folder's own files, upload names that lead into
#            the parent folder, a sub-folder and the login folder ("../", "sub/", "/")
#   anonymous  every right, any password
# Behaviours by the folder a file is stored into, for any user:
#   stall    STOR is not answered (its data never read) until the file "stor-gate" exists beside
#            LOG; then it is served as usual
#   full     STOR is refused with "452 Insufficient storage space."
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

home, log_path = sys.argv[1], sys.argv[2]
stor_gate = os.path.join(os.path.dirname(log_path), "stor-gate")
log = open(log_path, "a", buffering=1)
dropped = {"done": False}


class TestDTPHandler(ThrottledDTPHandler):
    read_limit = 2048
    write_limit = 2048

    def __init__(self, sock, cmd_channel):
        super().__init__(sock, cmd_channel)
        if cmd_channel.username != "slow":
            self.read_limit = 0
            self.write_limit = 0


class TestHandler(FTPHandler):
    dtp_handler = TestDTPHandler

    def pre_process_command(self, line, cmd, arg):
        shown = "PASS ***" if cmd == "PASS" else line
        log.write("%s> %s\n" % (self.username or "-", shown))
        return super().pre_process_command(line, cmd, arg)

    def respond(self, resp, logfun=None):
        log.write("%s< %s\n" % (self.username or "-", resp))
        return super().respond(resp)

    def ftp_STOR(self, file, mode='w'):
        folder = os.path.basename(os.path.dirname(file))
        if folder == "full":
            self.respond("452 Insufficient storage space.")
            return
        if folder == "stall" and not os.path.exists(stor_gate):
            self.ioloop.call_later(0.1, self.ftp_STOR, file, mode, _errback=self.handle_error)
            return
        return super().ftp_STOR(file, mode)

    def ftp_RNTO(self, path):
        result = super().ftp_RNTO(path)
        # Dropped once the first file stands under its own name, between two commands: closed at
        # the transfer's end instead, the client could meet a reset before reading its "226".
        if self.username == "dropper" and not dropped["done"]:
            dropped["done"] = True
            log.write("dropper! dropped\n")
            self.close_when_done()
        return result

    def ftp_NLST(self, path):
        if self.username == "cutter":
            self.push_dtp_data(b"a_2024-01-02_10-20-30-400.zip\r\nb_2024-01-02_10-2", isproducer=False, cmd="NLST")
            return path
        if self.username == "climber":
            names = sorted(n.encode() for n in os.listdir(path)) + self.climbing_names()
            self.push_dtp_data(b"".join(n + b"\r\n" for n in names), isproducer=False, cmd="NLST")
            return path
        return super().ftp_NLST(path)

    def climbing_names(self):
        return [b"../up_2024-01-02_10-20-30-400.zip", b"sub/down_2024-01-02_10-20-30-400.zip",
                b"/top_2024-01-02_10-20-30-400.jpg"]

    def ftp_OPTS(self, line):
        if self.username == "nofacts":
            self.respond("501 Invalid argument.")
            return
        return super().ftp_OPTS(line)

    def ftp_MLSD(self, path):
        if self.username == "cutter":
            self.push_dtp_data(b"type=file;size=1; a_2024-01-02_10-20-30-400.zip\r\ntype=file;size=1; b_2024-01-0",
                               isproducer=False, cmd="MLSD")
            return path
        if self.username == "climber":
            names = sorted(n.encode() for n in os.listdir(path)) + self.climbing_names()
            self.push_dtp_data(b"".join(b"type=file;size=10; " + n + b"\r\n" for n in names), isproducer=False,
                               cmd="MLSD")
            return path
        return super().ftp_MLSD(path)


authorizer = DummyAuthorizer()
every = "elradfmwMT"
for name, perm in [("user", every), ("nomkd", every.replace("m", "")), ("nodele", every.replace("d", "")),
                   ("nostor", every.replace("w", "")), ("slow", every), ("dropper", every), ("cutter", every), ("nofacts", every),
                   ("climber", every)]:
    authorizer.add_user(name, "secret", home, perm=perm)
authorizer.add_anonymous(home, perm=every)
TestHandler.authorizer = authorizer
TestHandler.passive_ports = None
TestHandler.permit_foreign_addresses = True
server = FTPServer(("127.0.0.1", 0), TestHandler)
print("PORT %d" % server.address[1], flush=True)
server.serve_forever(timeout=0.2, handle_exit=True)
