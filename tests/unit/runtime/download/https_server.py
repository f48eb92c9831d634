"""An https server for the download tests, on 127.0.0.1 only, with a
certificate made for this run: "https_server.py DIR" writes DIR/cert.pem,
serves GET /jre.tar.gz with a fixed body, writes its port to DIR/port once
it accepts connections, and stops by itself after 15 minutes."""
import http.server
import os
import ssl
import subprocess
import sys
import threading

BODY = b"".join(b"kvn https archive %06d\n" % i for i in range(4000))


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path != "/jre.tar.gz":
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Length", str(len(BODY)))
        self.end_headers()
        self.wfile.write(BODY)

    def log_message(self, *args):
        pass


def main():
    folder = sys.argv[1]
    key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                    "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-addext",
                    "basicConstraints=critical,CA:TRUE", "-keyout", key, "-out", cert],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Timer(900, server.shutdown).start()
    with open(os.path.join(folder, "port.tmp"), "w") as out:
        out.write(str(server.server_address[1]))
    os.replace(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
    server.serve_forever()
    os._exit(0)


if __name__ == "__main__":
    main()
