#!/usr/bin/env python3
"""A throwaway RFC 3161 time-stamp server for the signing tests, on 127.0.0.1 only.

Usage: tsa-server.py PORT_FILE LIFETIME MODE OPENSSL_CONFIG
  PORT_FILE       where the port it listens on (picked by the system) is written once it listens
  LIFETIME        seconds after which it stops by itself, whether or not anyone stopped it
  MODE            "reply": answers each POSTed time-stamp query with `openssl ts -reply`;
                  "garbage": answers every request with a page that is not a time-stamp reply
  OPENSSL_CONFIG  the `openssl ts` configuration (its default TSA section names the signer's
                  certificate and key)
It serves one request at a time and writes nothing but its port file; the test that starts it
stops it.
"""
import http.server
import os
import subprocess
import sys
import tempfile
import threading


def main():
    port_file, lifetime, mode, config = sys.argv[1], float(sys.argv[2]), sys.argv[3], sys.argv[4]

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            query = self.rfile.read(length)
            if mode == "garbage":
                self.answer(200, "text/html", b"<html><body>Not a time stamp</body></html>\n")
                return
            with tempfile.TemporaryDirectory() as work:
                query_file = os.path.join(work, "query.tsq")
                reply_file = os.path.join(work, "reply.tsr")
                with open(query_file, "wb") as out:
                    out.write(query)
                made = subprocess.run(
                    ["openssl", "ts", "-reply", "-config", config, "-queryfile", query_file,
                     "-out", reply_file],
                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                if made.returncode != 0:
                    sys.stderr.write(made.stderr.decode(errors="replace"))
                    self.answer(500, "text/plain", b"openssl ts -reply failed\n")
                    return
                with open(reply_file, "rb") as reply:
                    self.answer(200, "application/timestamp-reply", reply.read())

        def answer(self, status, content_type, body):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    timer = threading.Timer(lifetime, server.shutdown)
    timer.daemon = True
    timer.start()
    # Written whole under another name, then renamed, so a reader never sees half a number.
    with open(port_file + ".tmp", "w") as out:
        out.write("%d\n" % server.server_address[1])
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
