"""The page of `morvel serve` in headless Chromium: load an example, run it, see the traces and
the diagnostics, see a typo's message at its field, and fit the example's data to the values of
`morvel fit`. A failing test leaves a screenshot in MORVEL_BROWSER_ARTIFACTS."""
import json
import os
import sys
import tempfile
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "serve"))
from serve_fixture import EXAMPLES, Server, command_output, example  # noqa: E402

ARTIFACTS = os.environ.get("MORVEL_BROWSER_ARTIFACTS", "build/browser")
# The page as the README shows it, taken when this names a file.
SCREENSHOT = os.environ.get("MORVEL_SCREENSHOT")
WAIT_SECONDS = 300  # a bound for a loaded machine, not an expected time


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server()
        cls.profile = tempfile.TemporaryDirectory()
        options = webdriver.ChromeOptions()
        for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                     "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--window-size=1400,1100",
                     "--user-data-dir=" + cls.profile.name):
            options.add_argument(flag)
        options.binary_location = "/usr/bin/chromium"
        cls.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.stop()
        cls.profile.cleanup()

    def setUp(self):
        self.driver.get(self.server.url + "/")
        self.until(lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-loads"))

    def tearDown(self):
        result = self._outcome.result
        failed = not self._outcome.success or any(
            test is self for test, _ in result.errors + result.failures)
        if failed:
            os.makedirs(ARTIFACTS, exist_ok=True)
            self.driver.save_screenshot(os.path.join(ARTIFACTS, self._testMethodName + ".png"))

    def until(self, condition):
        return WebDriverWait(self.driver, WAIT_SECONDS).until(condition)

    def field(self, key):
        return self.driver.find_element(By.CSS_SELECTOR, f'#editor [data-field="{key}"]')

    def load_example(self, name):
        body = self.driver.find_element(By.TAG_NAME, "body")
        before = int(body.get_attribute("data-loads"))
        Select(self.driver.find_element(By.ID, "example")).select_by_value(name)
        self.driver.find_element(By.ID, "load-example").click()
        self.until(lambda d: int(body.get_attribute("data-loads")) > before)

    def test_run_shows_traces_and_diagnostics(self):
        self.load_example("binding.json")
        self.driver.find_element(By.ID, "run").click()
        self.until(lambda d: d.find_element(By.ID, "run-status").text == "Done.")
        chart = self.driver.find_element(By.ID, "chart")
        self.assertEqual(chart.get_attribute("data-traces"), "3")
        labels = self.driver.execute_script(
            "return Chart.getChart(arguments[0]).data.datasets.map(d => d.label)", chart)
        self.assertEqual(labels, ["A (mM)", "B (mM)", "C (mM)"])
        points = self.driver.execute_script(
            "return Chart.getChart(arguments[0]).data.datasets[2].data.length", chart)
        self.assertEqual(points, 4001)
        diagnostics = self.driver.find_element(By.ID, "diagnostics").text
        self.assertIn("timeStep", diagnostics)
        self.assertIn("adjustedSpeed", diagnostics)
        self.assertTrue(self.driver.find_elements(By.ID, "warnings"))
        if SCREENSHOT:
            self.driver.save_screenshot(SCREENSHOT)

    def test_typo_in_an_equation_is_shown_at_its_field(self):
        self.load_example("binding.json")
        equation = self.field("reactions[0].equation")
        equation.clear()
        equation.send_keys("A + Bx <=> C")
        message = self.until(lambda d: d.find_element(By.CSS_SELECTOR, ".field-message"))
        self.assertIn('unknown species "Bx"', message.text)
        self.assertIn("column 5", message.text)
        self.assertEqual(equation.get_attribute("aria-invalid"), "true")
        row = equation.find_element(By.XPATH, "ancestor::div[@data-field='reactions[0]']")
        self.assertTrue(row.find_elements(By.CSS_SELECTOR, ".field-message"))
        equation.clear()
        equation.send_keys("A + B <=> C")
        self.until(lambda d: not d.find_elements(By.CSS_SELECTOR, ".field-message"))

    def test_fit_of_the_example_data_gives_the_commands_values(self):
        self.load_example("binding_model.json")
        data = os.path.abspath(os.path.join(EXAMPLES, "binding_measured.csv"))
        self.driver.find_element(By.ID, "data-file").send_keys(data)
        fit = json.loads(example("binding_fit.json"))
        # The page fits what each signal sees, without σ or nuisance parameters: so does the
        # command it is compared with.
        signals = {name: s["sees"] for name, s in fit["experiments"][0]["signals"].items()}
        free = {name: f for name, f in fit["free"].items() if name in ("kon", "koff")}
        model = os.path.abspath(os.path.join(EXAMPLES, "binding_model.json"))
        plain = {"experiments": [{"model": model, "data": data,
                                  "signals": {name: {"sees": s} for name, s in signals.items()}}],
                 "free": free}
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        plain_file = os.path.join(folder.name, "plain_fit.json")
        with open(plain_file, "w") as out:
            json.dump(plain, out)
        self.until(lambda d: d.find_elements(By.CSS_SELECTOR, '[data-field="signals.uv.A"]'))
        for signal, weights in signals.items():
            for component, weight in weights.items():
                box = self.driver.find_element(
                    By.CSS_SELECTOR, f'[data-field="signals.{signal}.{component}"]')
                box.clear()
                box.send_keys(str(weight))
        for name, free in free.items():
            self.driver.find_element(By.ID, "free-" + name).click()
            for key, value in (("start", free["start"]), ("min", free.get("min"))):
                box = self.driver.find_element(By.CSS_SELECTOR, f'[data-field="free.{name}.{key}"]')
                box.clear()
                box.send_keys(str(value))
        self.driver.find_element(By.ID, "fit").click()
        self.until(lambda d: d.find_element(By.ID, "fit-table").is_displayed())
        shown = {row.get_attribute("data-parameter"):
                 float(row.find_element(By.CSS_SELECTOR, ".value").get_attribute("data-value"))
                 for row in self.driver.find_elements(By.CSS_SELECTOR, "#fit-table tbody tr")}
        expected = json.loads(command_output("fit", plain_file, "--format", "json", "--quiet"))
        self.assertEqual(shown, {name: p["value"] for name, p in expected["parameters"].items()})
        # Per signal: its points, its curve, and its 95 % band as a fill between two edges,
        # under the curve, in the legend once.
        chart = self.driver.find_element(By.ID, "fit-chart")
        drawn = self.driver.execute_script(
            "const c = Chart.getChart(arguments[0]);"
            "return c.data.datasets.map((d, i) => ({label: d.label, fill: d.fill || false,"
            " points: d.data.length, under: d.order > 0, visible: c.isDatasetVisible(i),"
            " legend: c.legend.legendItems.some(item => item.datasetIndex === i)}))", chart)
        self.assertEqual(len(drawn), 4 * len(signals))
        self.assertFalse(self.driver.find_element(By.ID, "fit-band").is_displayed())
        for signal in signals:
            band = [d for d in drawn if d["label"] == f"{signal} 95 % confidence band"]
            self.assertEqual(len(band), 1, drawn)
            self.assertEqual(band[0]["fill"], "+1")
            self.assertTrue(band[0]["visible"] and band[0]["under"] and band[0]["legend"])
            edge = drawn[drawn.index(band[0]) + 1]
            self.assertFalse(edge["legend"])
            self.assertEqual(edge["points"], band[0]["points"])
            curve = [d for d in drawn if d["label"] == f"{signal} fitted"][0]
            self.assertEqual(curve["points"], band[0]["points"])


if __name__ == "__main__":
    unittest.main()
