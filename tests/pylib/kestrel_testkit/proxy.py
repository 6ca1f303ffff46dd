"""A recording proxy on 127.0.0.1: forwards one viewer's session at a time to
a server on 127.0.0.1 and parses both directions as the bytes pass, noting
when the connection came, when the last byte of the first update that
completes the whole picture arrived, each request and each key event."""
import select
import socket
import threading
import time

from kestrel_testkit import session_parse
from kestrel_testkit.rfb import listen_low_port


class RecordingProxy:
    def __init__(self, target_port, end_after_first_picture=False, linger=0.0):
        self.target_port = target_port
        self.end_after_first_picture = end_after_first_picture
        self.linger = linger  # seconds to keep forwarding after the first picture
        self.listener = listen_low_port()
        self.port = self.listener.getsockname()[1]
        self.sessions = []
        self.stopping = False
        self.session_done = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def stop(self):
        self.stopping = True
        self.thread.join(5)
        self.listener.close()

    def _run(self):
        self.listener.settimeout(0.2)
        while not self.stopping:
            try:
                client, _ = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            session = session_parse.Session()
            session.connected = time.monotonic()
            self.sessions.append(session)
            try:
                server = socket.create_connection(("127.0.0.1", self.target_port))
            except OSError as e:
                session.error = e
                client.close()
                self.session_done.set()
                continue
            try:
                self._pump(session, client, server)
            except Exception as e:  # noted with the session, reported by the caller
                session.error = e
            finally:
                for s in (client, server):
                    try:
                        s.close()
                    except OSError:
                        pass
                self.session_done.set()

    def _pump(self, session, client, server):
        for s in (client, server):
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        to_server = session_parse.Feeder(session_parse.client_parser(session), session)
        to_client = session_parse.Feeder(session_parse.server_parser(session), session)
        peer = {client: server, server: client}
        feeder = {client: to_server, server: to_client}
        while not self.stopping:
            if session.first_whole_picture is not None and self.end_after_first_picture:
                if time.monotonic() - session.first_whole_picture >= self.linger:
                    return
            ready, _, _ = select.select([client, server], [], [], 0.05)
            for s in ready:
                data = s.recv(262144)
                arrived = time.monotonic()
                if not data:
                    return
                # Forward first: a parser may wait on what the other side says next.
                peer[s].sendall(data)
                if s is client:
                    session.client_bytes += len(data)
                else:
                    session.server_bytes += len(data)
                feeder[s].feed(data, arrived)
