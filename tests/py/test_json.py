"""JSON results writer: exact file text, disabled writer, closing brace
after a fatal exit. Driven through tools/json_probe."""
import json
import os
import subprocess
import tempfile
import unittest

PROBE = os.path.join(os.environ["TOOLS_DIR"], "json_probe")

# Numbers in %g notation with the fewest significant digits, 6 at least,
# that read back to the same double: those that 6 digits give back look as
# a C++ stream prints them by default (3.5, 1e-05, 0.1), the others keep
# the digits they need. The long texts are Python's repr of the same
# binary64 values (the shortest text that reads back): 1/3 needs 16
# digits, 0.1 + 0.2 and 1e-300/3 need 17.
EXPECTED = """{
  "N" : 1826,
  "gap_percentage" : 3.5,
  "big" : 2345678,
  "small" : 1e-05,
  "BIC_c" : 21666.764,
  "ln_L" : -10808.564,
  "tenths" : 0.30000000000000004,
  "tiny" : 3.3333333333333334e-301,
  "missing" : NaN,
  "up" : inf,
  "down" : -inf,
  "NoiseModel" : {
    "White" : {
      "sigma" : 0.1,
      "fraction" : 2
    },
    "White" : {
      "sigma" : -0.25
    }
  },
  "jumps_epochs" : [],
  "jumps_sizes" : [0.3333333333333333,NaN,-inf],
  "names" : [],
  "offsets" : ["2010-01-01T00:00:00.000Z","x y"],
  "jumps_sigmas" : [0.3333333333333333]
}
"""


def run(control_text, extra=(), existing=None):
    """Runs the probe in a fresh folder; returns (result, file text or None)."""
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "probe.ctl"), "w") as f:
            f.write(control_text)
        out = os.path.join(tmp, "stepprobe.json")
        if existing is not None:
            with open(out, "w") as f:
                f.write(existing)
        r = subprocess.run([PROBE, "probe.ctl", "stepprobe.json", *extra],
                           cwd=tmp, stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=60)
        text = None
        if os.path.exists(out):
            with open(out) as f:
                text = f.read()
        return r, text


class JSONWriter(unittest.TestCase):
    def test_exact_document(self):
        r, text = run("JSON yes\n", existing="old content that must go\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(text, EXPECTED)
        self.assertEqual(r.stdout + r.stderr, "")

    def test_disabled_writes_nothing(self):
        for control in ("JSON no\n", "JSON No\n", "DataFile x\n"):
            with self.subTest(control=control):
                r, text = run(control)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIsNone(text)
                self.assertEqual(r.stdout + r.stderr, "")
                r, text = run(control, existing="kept\n")
                self.assertEqual(text, "kept\n")

    def test_bad_value_ends_run(self):
        r, text = run("JSON true\n")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, "Not a bool answer for label JSON:true\n")
        self.assertIsNone(text)

    def test_fatal_exit_leaves_valid_json(self):
        # A run that ends with status 1 keeps the members written so far,
        # without the comma that a next member would have needed, and closes
        # the objects still open. Python's json module is the reader; the
        # writer's bare inf is spelt Infinity there (NaN it reads as is).
        nested = EXPECTED[:EXPECTED.index('"sigma" : 0.1') + 13]
        cases = (
            ("exit", '{\n  "N" : 1826,\n  "gap_percentage" : 3.5\n}\n'),
            ("exit-nested", nested + "\n    }\n  }\n}\n"),
        )
        for stage, exact in cases:
            with self.subTest(stage=stage):
                r, text = run("JSON yes\n", extra=[stage])
                self.assertEqual(r.returncode, 1)
                self.assertEqual(text, exact)
                members = json.loads(text.replace(" : inf,", " : Infinity,")
                                     .replace(" : -inf,", " : -Infinity,"))
                self.assertEqual(members["gap_percentage"], 3.5)
        self.assertEqual(members["NoiseModel"], {"White": {"sigma": 0.1}})
        self.assertEqual(members["up"], float("inf"))

    def test_unwritable_file(self):
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "probe.ctl"), "w") as f:
                f.write("JSON yes\n")
            r = subprocess.run([PROBE, "probe.ctl", "nodir/stepprobe.json"],
                               cwd=tmp, stdin=subprocess.DEVNULL,
                               capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, "Could not open file nodir/stepprobe.json\n")


if __name__ == "__main__":
    unittest.main()
