"""A `morvel serve` on a free loopback port for the tests, stopped when they end."""
import os
import signal
import subprocess
import urllib.error
import urllib.request

COMMAND = os.environ.get("MORVEL_COMMAND", "build/release/apps/morvel/morvel")
EXAMPLES = os.environ.get("MORVEL_EXAMPLES", "examples")


class Server:
    def __init__(self, *arguments):
        self.process = subprocess.Popen(
            [COMMAND, "serve", "--port", "0", *arguments],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        # The "listening" line says the port is open; nothing is tried before it.
        line = self.process.stdout.readline()
        if "listening on " not in line:
            self.process.kill()
            raise RuntimeError("morvel serve did not start: " + line + self.process.stderr.read())
        self.url = line.split("listening on ", 1)[1].strip().rstrip("/")
        self.hostport = self.url.split("//", 1)[1]

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=60)
        self.stderr = self.process.stderr.read()
        self.process.stdout.close()
        self.process.stderr.close()

    def request(self, path, body=None, method=None, headers=None):
        """(status, headers, body bytes) of one request."""
        data = body.encode() if isinstance(body, str) else body
        request = urllib.request.Request(self.url + path, data=data, method=method,
                                         headers=headers or {})
        try:
            with urllib.request.urlopen(request, timeout=120) as reply:
                return reply.status, reply.headers, reply.read()
        except urllib.error.HTTPError as error:
            return error.code, error.headers, error.read()


def example(name):
    with open(os.path.join(EXAMPLES, name), encoding="utf-8") as f:
        return f.read()


def command_output(*arguments):
    return subprocess.run([COMMAND, *arguments], check=True, capture_output=True).stdout
