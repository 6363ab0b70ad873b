"""The listening socket of a stand-in server in the shell tests.

Binds the database server's fixed address, waiting a while for another
program on this machine that may hold the port, then marks the test's
folder so the test starts its client only once someone listens.
"""
import os
import socket
import time


def listen(work, marker, accept_timeout):
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    deadline = time.monotonic() + 25
    while True:
        try:
            server.bind(("127.0.0.1", 5555))
            break
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.2)
    server.listen(8)
    server.settimeout(accept_timeout)
    open(os.path.join(work, marker), "w").close()
    return server
