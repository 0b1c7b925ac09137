"""Control-file reader: a table of label lookups, each run in its own
process through tools/control_probe (the reader is a process-wide object and
its conversion failures end the process)."""
import os
import subprocess
import tempfile
import unittest

PROBE = os.path.join(os.environ["TOOLS_DIR"], "control_probe")

# (name, file bytes, kind, label, extra args, exit status, stdout, stderr)
CASES = [
    ("first line wins", b"DataFile a.mom\nDataFile b.mom\n",
     "string", "DataFile", [], 0, "[a.mom]\n", ""),
    ("leading blanks before label", b"  \t PhysicalUnit mm\n",
     "string", "PhysicalUnit", [], 0, "[mm]\n", ""),
    ("label matched as whole token", b"JSONfile yes\njson yes\n",
     "bool", "JSON", [], 0, "absent: Could not find label: JSON\n", ""),
    ("commented line is inert", b"# DataFile x.mom\n",
     "string", "DataFile", [], 0, "absent: Could not find label: DataFile\n", ""),
    ("percent line is inert", b"%JSON yes\nJSON no\n",
     "bool", "JSON", [], 0, "false\n", ""),
    ("text after a value is ignored", b"JSON yes # results wanted\n",
     "bool", "JSON", [], 0, "true\n", ""),
    ("label as last characters, no line end", b"DataFile a\nJSON",
     "bool", "JSON", [], 0, "absent: Could not find label: JSON\n", ""),
    ("label last with a line end, no value", b"DataFile a\nJSON\n",
     "bool", "JSON", [], 1, "", "Not a bool answer for label JSON:\n"),
    ("label last with a value and no line end", b"A 1\nJSON yes",
     "bool", "JSON", [], 0, "true\n", ""),
    ("last line without line end, label absent", b"A 1\nB 2",
     "int", "C", [], 0, "absent: Could not find label: C\n", ""),
    ("empty file", b"", "int", "C", [], 0, "absent: Could not find label: C\n", ""),
    ("value on the next non-blank line", b"DegreePolynomial\n\n  2\n",
     "int", "DegreePolynomial", [], 0, "2\n", ""),
    ("CRLF line ends, string", b"DataFile a.mom\r\nJSON yes\r\n",
     "string", "DataFile", [], 0, "[a.mom]\n", ""),
    ("CRLF line ends, bool", b"DataFile a.mom\r\nJSON yes\r\n",
     "bool", "JSON", [], 0, "true\n", ""),
    ("CRLF line ends, list", b"NoiseModels White Powerlaw\r\nX 1\r\n",
     "list", "NoiseModels", ["15"], 0, "2 [White] [Powerlaw]\n", ""),
    ("bool Yes", b"useRMLE Yes\n", "bool", "useRMLE", [], 0, "true\n", ""),
    ("bool no", b"useRMLE no\n", "bool", "useRMLE", [], 0, "false\n", ""),
    ("bool YES refused", b"useRMLE YES\n", "bool", "useRMLE", [], 1, "",
     "Not a bool answer for label useRMLE:YES\n"),
    ("bool true refused", b"useRMLE true\n", "bool", "useRMLE", [], 1, "",
     "Not a bool answer for label useRMLE:true\n"),
    ("bool 1 refused", b"useRMLE 1\n", "bool", "useRMLE", [], 1, "",
     "Not a bool answer for label useRMLE:1\n"),
    ("int with fraction truncates", b"N 3.7\n", "int", "N", [], 0, "3\n", ""),
    ("int with trailing text", b"N 12abc\n", "int", "N", [], 0, "12\n", ""),
    ("negative int", b"N -5\n", "int", "N", [], 0, "-5\n", ""),
    ("int not a number", b"N abc\n", "int", "N", [], 1, "",
     "Not an int answer for label N\n"),
    ("int out of range", b"N 2147483648\n", "int", "N", [], 1, "",
     "Not an int answer for label N\n"),
    ("int with nothing behind", b"N\n", "int", "N", [], 1, "",
     "Not an int answer for label N\n"),
    ("double with exponent", b"fs -1.5e-3\n", "double", "fs", [], 0,
     "-0.0015\n", ""),
    ("double with trailing text", b"fs 2.5Hz\n", "double", "fs", [], 0,
     "2.5\n", ""),
    ("double nan refused", b"fs nan\n", "double", "fs", [], 1, "",
     "Not an double answer for label fs\n"),
    ("double NaN refused", b"fs NaN\n", "double", "fs", [], 1, "",
     "Not an double answer for label fs\n"),
    ("double inf refused", b"fs inf\n", "double", "fs", [], 1, "",
     "Not an double answer for label fs\n"),
    ("string with nothing behind", b"DataFile\n", "string", "DataFile", [], 1,
     "", "Not found a string for label DataFile\n"),
    ("list with comment tokens", b"NoiseModels White Powerlaw # model\n",
     "list", "NoiseModels", ["15"], 0,
     "4 [White] [Powerlaw] [#] [model]\n", ""),
    ("list alone on its line", b"NoiseModels\nWhite\n",
     "list", "NoiseModels", ["15"], 0, "0\n", ""),
    ("list on last line without line end", b"X 1\nNoiseModels  White\t",
     "list", "NoiseModels", ["15"], 0, "1 [White]\n", ""),
    ("list exactly at capacity", b"TrueParams 1 2 3\n",
     "list", "TrueParams", ["3"], 0, "3 [1] [2] [3]\n", ""),
    ("list beyond capacity", b"TrueParams 1 2 3 4\n",
     "list", "TrueParams", ["3"], 1, "",
     "Too many values for label TrueParams: at most 3 are allowed\n"),
    ("lookup after an absent label", b"A 1\nDataFile z.mom\n",
     "int", "Missing", ["0", "DataFile"], 0,
     "absent: Could not find label: Missing\nthen [z.mom]\n", ""),
]


def run_probe(content, kind, label, extra):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "test.ctl")
        with open(path, "wb") as f:
            f.write(content)
        return subprocess.run([PROBE, path, kind, label] + extra, cwd=tmp,
                              stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=60)


class ControlTable(unittest.TestCase):
    def test_cases(self):
        for name, content, kind, label, extra, status, out, err in CASES:
            with self.subTest(name):
                r = run_probe(content, kind, label, extra)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertEqual(r.stdout, out)
                self.assertEqual(r.stderr, err)

    def test_missing_file(self):
        with tempfile.TemporaryDirectory() as tmp:
            r = subprocess.run([PROBE, "nosuch.ctl", "int", "N"], cwd=tmp,
                               stdin=subprocess.DEVNULL, capture_output=True,
                               text=True, timeout=60)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, "")
        self.assertEqual(r.stderr, "Could not open nosuch.ctl\n")


if __name__ == "__main__":
    unittest.main()
