"""A loopback HTTP sink: reads each whole request and answers 200, over
plain TCP or, given a certificate and its key, over TLS.

Used by run-benchmarks.py as the common server for the upload comparisons.
Run alone with `python3 sink_server.py [CERT KEY]` to serve on a free port
until Ctrl-C.
"""

import socket
import socketserver
import ssl
import sys
import threading

ANSWER = (b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n"
          b"Connection: close\r\n\r\nOK\n")
HEAD_LIMIT = 64 * 1024
CHUNK = 256 * 1024


class _Handler(socketserver.BaseRequestHandler):
    def handle(self):
        sock = self.request
        sock.settimeout(30)
        if isinstance(sock, ssl.SSLSocket):
            sock.do_handshake()
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = sock.recv(CHUNK)
            if not chunk or len(data) > HEAD_LIMIT:
                return
            data += chunk
        head, _, body_start = data.partition(b"\r\n\r\n")
        length = None
        expect_continue = False
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            name = name.strip().lower()
            if name == b"content-length":
                length = int(value.strip())
            elif name == b"expect" and value.strip().lower() == b"100-continue":
                expect_continue = True
        if expect_continue:
            sock.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
        received = len(body_start)
        # Without a length the body ends when the client closes its side.
        while length is None or received < length:
            chunk = sock.recv(CHUNK)
            if not chunk:
                break
            received += len(chunk)
        self.server.last_body_bytes = received
        sock.sendall(ANSWER)


class SinkServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, cert=None, key=None):
        super().__init__(("127.0.0.1", 0), _Handler)
        self.last_body_bytes = 0
        self._thread = None
        self._tls = None
        if cert:
            self._tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self._tls.load_cert_chain(cert, key)

    def get_request(self):
        sock, address = super().get_request()
        if self._tls:
            sock = self._tls.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, address

    def handle_error(self, request, client_address):
        pass  # a client that fails its handshake is no error of the sink

    @property
    def port(self):
        return self.server_address[1]

    def start(self):
        self._thread = threading.Thread(target=self.serve_forever, daemon=True)
        self._thread.start()
        return self

    def stop(self):
        self.shutdown()
        self.server_close()
        self._thread.join(timeout=5)


if __name__ == "__main__":
    sink = SinkServer(*sys.argv[1:3])
    scheme = "https" if len(sys.argv) > 2 else "http"
    print(f"sink on {scheme}://127.0.0.1:{sink.port}/", flush=True)
    try:
        sink.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        sink.server_close()
