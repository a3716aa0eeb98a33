#!/usr/bin/env python3
"""A small forum for the web browser tests, on a free loopback port.

  forum_server.py <folder>

Writes the port to <folder>/port once it accepts connections, and appends
one line per request to <folder>/requests.log:

  <method> TAB <path> TAB <headers as hex> TAB <body as hex>

(the headers as "Name: value\\r\\n" lines in the order they came). Pages are
GBK; every answer forbids caching.

  /forum/index.php    a span of class "avataonline" holding a cite whose
                      link text is "Bob", a log-out link whose text is the
                      exit tag, and a "formhash=" marker in a link
  /forum/plain.php    the same page without the span
  /forum/keys.php     a page that lists the keys it gets in its title
  /forum/register.php, /forum/logout.php and anything else: a page that
                      names the method and the path
"""
import http.server
import os
import sys

FOLDER = sys.argv[1]
EXIT_TAG = "退出"
FORM_HASH = "a1b2c3d4"

INDEX = """<html><head><title>forum</title></head><body>
<div id="top"><span class="avataonline"><cite><a href="space.php?uid=7">Bob</a></cite> 在线</span></div>
<p id="news">论坛公告</p>
<a id="exit" href="logout.php">%s</a>
<a id="hash" href="misc.php?action=x&amp;formhash=%s">x</a>
</body></html>""" % (EXIT_TAG, FORM_HASH)

PLAIN = """<html><body><div id="top"><span class="other"><cite><a href="#">Bob</a></cite></span></div>
<p>没有登录</p></body></html>"""

KEYS = """<html><head><title></title></head><body><p id="k">keys</p><script>
document.addEventListener('keydown', function (e) { document.title += e.key + ';'; });
</script></body></html>"""


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self, body):
        headers = "".join("%s: %s\r\n" % (k, v) for k, v in self.headers.items())
        line = "%s\t%s\t%s\t%s\n" % (self.command, self.path, headers.encode("latin-1").hex(), body.hex())
        with open(os.path.join(FOLDER, "requests.log"), "a") as log:
            log.write(line)

    def answer(self, text):
        data = text.encode("gbk")
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=GBK")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(data)

    def page(self):
        path = self.path.split("?")[0]
        if path == "/forum/index.php":
            return INDEX
        if path == "/forum/plain.php":
            return PLAIN
        if path == "/forum/keys.php":
            return KEYS
        return "<html><body><p id=\"done\">%s %s</p></body></html>" % (self.command, path)

    def do_GET(self):
        self.record(b"")
        self.answer(self.page())

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        self.record(body)
        self.answer(self.page())


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(os.path.join(FOLDER, "port.tmp"), "w") as f:
    f.write(str(server.server_address[1]))
os.rename(os.path.join(FOLDER, "port.tmp"), os.path.join(FOLDER, "port"))
server.serve_forever()
