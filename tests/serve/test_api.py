"""The JSON API of `morvel serve`: the command's output bit for bit, the status of every kind of
bad request, the queue, and cancellation when a client goes away."""
import http.client
import json
import subprocess
import unittest

from serve_fixture import COMMAND, Server, command_output, example


def events(response):
    """(event, data) pairs of a server-sent event stream, as they arrive."""
    name, data = None, []
    while True:
        line = response.readline()
        if not line:
            return
        line = line.decode().rstrip("\n")
        if line.startswith("event: "):
            name = line[7:]
        elif line.startswith("data: "):
            data.append(line[6:])
        elif line == "" and name is not None:
            yield name, "\n".join(data)
            name, data = None, []


def open_events(server, path, body):
    connection = http.client.HTTPConnection(server.hostport, timeout=300)
    connection.request("POST", path, body=body, headers={"Accept": "text/event-stream"})
    response = connection.getresponse()
    return connection, response, events(response)


def long_model(steps):
    model = json.loads(example("binding.json"))
    model["steps"] = steps
    return json.dumps(model)


class ApiTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_run_gives_the_commands_output_bit_for_bit(self):
        cases = [("binding.json", "migration"), ("binding_model.json", "migration"),
                 ("binding_decay.json", "migration"), ("conversion.json", "migration"),
                 ("plug_train.json", "plugs"), ("binding_dispersion.json", "migration")]
        for name, command in cases:
            for form in ("json", "csv"):
                with self.subTest(name=name, format=form):
                    status, headers, body = self.server.request(
                        "/api/run?format=" + form, example(name))
                    self.assertEqual(status, 200, body)
                    self.assertEqual(body, command_output(
                        command, f"{self.examples()}/{name}", "--quiet", "--format", form))

    def test_streamed_run_ends_with_the_same_result(self):
        connection, _, stream = open_events(self.server, "/api/run", example("binding.json"))
        seen = list(stream)
        connection.close()
        self.assertEqual(seen[0][0], "started")
        self.assertIn("progress", [name for name, _ in seen])
        self.assertEqual(seen[-1][0], "result")
        self.assertEqual(seen[-1][1].encode(), command_output(
            "migration", f"{self.examples()}/binding.json", "--quiet"))

    def test_compile_gives_the_commands_output(self):
        status, _, body = self.server.request("/api/compile", example("binding_model.json"))
        self.assertEqual(status, 200)
        self.assertEqual(body, command_output("compile", f"{self.examples()}/binding_model.json"))

    def test_refusals_name_the_field(self):
        model = json.loads(example("binding_model.json"))
        cases = [
            ("equation", lambda m: m["reactions"][0].update(equation="A + X <=> C"),
             "reactions[0].equation", 5, "unknown species \"X\""),
            ("speed", lambda m: m["components"][1].update(speed=0), "components[1].speed", None,
             "is not finite and non-zero"),
            ("steps", lambda m: m.update(steps=1), "steps", None, "below 2"),
            ("parameter", lambda m: m["parameters"].pop("kon"), "reactions[0].forward", None,
             "has no value"),
            ("shape", lambda m: m["initial"]["A"]["gaussian"].update(width=-1), "initial.A", None,
             "is not positive"),
            ("unknown key", lambda m: m.update(colour=1), "colour", None, "unknown key"),
        ]
        for label, change, field, column, words in cases:
            with self.subTest(label):
                m = json.loads(json.dumps(model))
                change(m)
                status, _, body = self.server.request("/api/compile?name=m.json", json.dumps(m))
                self.assertEqual(status, 400)
                reply = json.loads(body)
                self.assertEqual(reply.get("field"), field)
                self.assertEqual(reply.get("column"), column)
                self.assertIn(words, reply["error"])
                self.assertTrue(reply["error"].startswith("m.json: "))

    def test_bad_requests_have_their_status_and_the_server_goes_on(self):
        fit = {"fit": json.loads(example("binding_fit.json")),
               "files": {"binding_model.json": example("binding_model.json"),
                         "binding_measured.csv": "time,uv\n0,one\n"}}
        outside = {"fit": json.loads(example("binding_fit.json")),
                   "files": {"binding_model.json": example("binding_model.json")}}
        outside["fit"]["experiments"][0]["data"] = "/etc/hostname"
        own = "http://" + self.server.hostport
        cases = [
            ("malformed JSON", "/api/run", "{\"steps\": ", "POST", {}, 400),
            ("not an object", "/api/compile", "[1, 2]", "POST", {}, 400),
            ("unknown path", "/api/nothing", None, "GET", {}, 404),
            ("unknown page", "/nothing.html", None, "GET", {}, 404),
            ("method", "/api/run", None, "GET", {}, 405),
            ("method", "/api/fit", None, "DELETE", {}, 405),
            ("method", "/index.html", "x", "POST", {}, 405),
            ("CSV that is not CSV", "/api/fit", json.dumps(fit), "POST", {}, 400),
            ("a path instead of a file", "/api/fit", json.dumps(outside), "POST", {}, 400),
            ("fit request without a fit", "/api/fit", "{}", "POST", {}, 400),
            ("format", "/api/run?format=xml", example("binding.json"), "POST", {}, 400),
            ("another site", "/api/run", example("binding.json"), "POST",
             {"Origin": "http://example.com"}, 403),
            ("another site by a name of this machine", "/api/compile", example("binding.json"),
             "POST", {"Origin": "http://rebound.example:" + self.server.hostport.split(":")[1],
                      "Host": "rebound.example:" + self.server.hostport.split(":")[1]}, 403),
            ("another port", "/api/compile", example("binding.json"), "POST",
             {"Origin": "http://127.0.0.1:1"}, 403),
            ("the page's own origin", "/api/compile", example("binding.json"), "POST",
             {"Origin": own}, 200),
            ("no origin", "/api/compile", example("binding.json"), "POST", {}, 200),
        ]
        for label, path, body, method, headers, status in cases:
            with self.subTest(label, path=path, method=method):
                got, reply_headers, reply = self.server.request(path, body, method, headers)
                self.assertEqual(got, status, reply)
                if status >= 400:
                    self.assertIn("error", json.loads(reply))
                if status == 405:
                    self.assertIn(reply_headers["Allow"], ("GET", "POST"))
        self.assertIn(b"/etc/hostname", self.server.request("/api/fit", json.dumps(outside))[2])
        self.assertEqual(self.server.request("/api/compile", example("binding.json"))[0], 200)

    def test_a_body_over_the_case_file_limit_is_refused(self):
        body = b" " * (64 * 1024 * 1024 + 1)
        connection = http.client.HTTPConnection(self.server.hostport, timeout=120)
        try:
            connection.request("POST", "/api/run", body=body)
            self.assertEqual(connection.getresponse().status, 413)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the server may answer and close before the whole body is sent
        finally:
            connection.close()
        self.assertEqual(self.server.request("/api/compile", example("binding.json"))[0], 200)

    def test_fit_gives_the_commands_values(self):
        request = {"fit": json.loads(example("binding_fit.json")),
                   "files": {"binding_model.json": example("binding_model.json"),
                             "binding_measured.csv": example("binding_measured.csv")}}
        status, _, body = self.server.request("/api/fit", json.dumps(request))
        self.assertEqual(status, 200, body)
        served = json.loads(body)
        command = json.loads(command_output(
            "fit", f"{self.examples()}/binding_fit.json", "--format", "json", "--quiet"))
        for key in command.keys() - {"wallTime"}:
            self.assertEqual(served[key], command[key], key)
        self.assertEqual(served["experiments"][0]["name"], "binding")

    def fit(self, fit):
        request = {"fit": fit,
                   "files": {"binding_model.json": example("binding_model.json"),
                             "binding_measured.csv": example("binding_measured.csv")}}
        status, _, body = self.server.request("/api/fit", json.dumps(request))
        self.assertEqual(status, 200, body)
        return json.loads(body)

    def test_fit_gives_the_95_percent_band_of_its_curves(self):
        served = self.fit(json.loads(example("binding_fit.json")))
        experiment = served["experiments"][0]
        band = served["confidenceBand"]["experiments"][0]
        self.assertEqual(band["name"], "binding")
        times = band["times"]
        self.assertEqual(times, sorted(set(times)))
        self.assertLessEqual(set(experiment["times"]), set(times))
        self.assertGreater(len(times), len(experiment["times"]))
        self.assertEqual([s["name"] for s in band["signals"]],
                         [s["name"] for s in experiment["signals"]])
        for signal, curve in zip(band["signals"], experiment["signals"]):
            with self.subTest(signal=signal["name"]):
                # The band is around the fit's own curve.
                fitted = dict(zip(times, signal["fitted"]))
                self.assertEqual([fitted[t] for t in experiment["times"]], curve["simulated"])
                self.assertEqual(len(signal["halfWidth"]), len(times))
                # Nothing yet at the detector: no curve and no band; then a few σ at most.
                self.assertTrue(all(0 <= w < 0.01 for w in signal["halfWidth"]))
                self.assertGreater(max(signal["halfWidth"]), 0)

    def test_fit_without_a_band_says_why(self):
        # The fluorescence's gain and response only ever act as their product.
        fit = json.loads(example("binding_fit.json"))
        fit["experiments"][0]["signals"]["fluorescence"]["sees"] = {"C": "gain"}
        fit["free"] = {"koff": {"start": 0.4, "min": 0}, "gain": {"start": 1.0},
                       "response": {"start": 1.0}}
        served = self.fit(fit)
        self.assertTrue(served["converged"])
        self.assertEqual(served["confidenceBand"],
                         {"absentBecause": "no confidence band: the data do not determine gain"})
        self.assertIn("experiments", served)

    @staticmethod
    def examples():
        from serve_fixture import EXAMPLES
        return EXAMPLES


class QueueTest(unittest.TestCase):
    """One place: a second run waits, its position shown, until the first run's client goes."""

    def test_second_run_waits_and_a_closed_client_gives_its_place_back(self):
        server = Server("--runs", "1")
        try:
            # Minutes of work, unless closing its connection cancels it.
            first, _, first_events = open_events(server, "/api/run", long_model(2000001))
            self.assertEqual(next(first_events)[0], "started")
            second, _, second_events = open_events(server, "/api/run", example("binding.json"))
            self.assertEqual(next(second_events), ("queued", '{"position": 1}'))
            status = json.loads(server.request("/api/status")[2])
            self.assertEqual((status["places"], status["running"], status["waiting"]), (1, 1, 1))
            first.close()
            names = [name for name, _ in second_events]
            second.close()
            self.assertEqual(names[0], "started")
            self.assertEqual(names[-1], "result")
        finally:
            server.stop()

    def test_port_in_use_is_refused_at_start(self):
        server = Server()
        try:
            port = server.hostport.rsplit(":", 1)[1]
            other = subprocess.run([COMMAND, "serve", "--port", port], capture_output=True,
                                   text=True, timeout=60)
            self.assertNotEqual(other.returncode, 0)
            self.assertIn("cannot listen on 127.0.0.1:" + port, other.stderr)
        finally:
            server.stop()

    def test_another_host_is_warned_about(self):
        server = Server("--host", "0.0.0.0")
        try:
            self.assertEqual(server.request("/api/status")[0], 200)
        finally:
            server.stop()
        self.assertIn("anyone who can connect", server.stderr)


if __name__ == "__main__":
    unittest.main()
