"""Runs tools/obs_dump on a control file in a fresh folder and parses its dump.

Used by the time-series checks (test_observations_*.py)."""
import math
import os
import subprocess
import tempfile

TOOL = os.path.join(os.environ["TOOLS_DIR"], "obs_dump")
FIXTURES = os.environ["FIXTURES_DIR"]
EXAMPLES = os.environ.get("EXAMPLES_DIR", "")

MARKER = "=== dump ===\n"


class Result:
    """Exit status, console text before and after the dump, the dump itself
    and the files asked for."""

    def __init__(self, proc, files):
        self.returncode = proc.returncode
        self.stderr = proc.stderr
        self.console, _, rest = proc.stdout.partition(MARKER)
        self.dump = {}
        self.t, self.x = [], []
        self.after = ""
        lines = rest.splitlines(keepends=True)
        for k, line in enumerate(lines):
            words = line.split()
            if not words:
                continue
            key = words[0]
            if key == "row":
                self.t.append(float(words[1]))
                self.x.append(float(words[2]))
            elif key in ("m", "fs", "Ngaps", "t0t1", "offsets", "breaks",
                         "log", "exp", "tanh"):
                self.dump[key] = [float(w) for w in words[1:]]
            else:
                self.after = "".join(lines[k:])
                break
        self.files = files

    @property
    def m(self):
        return int(self.dump["m"][0])

    @property
    def fs(self):
        return self.dump["fs"][0]

    @property
    def Ngaps(self):
        return int(self.dump["Ngaps"][0])

    def values(self, key):
        """The list behind its count; events as (mjd, T) pairs."""
        v = self.dump[key][1:]
        if key in ("log", "exp", "tanh"):
            return [(v[i], v[i + 1]) for i in range(0, len(v), 2)]
        return v


def run(labels, files=None, actions=(), read=(), timeout=60):
    """labels: control-file lines as a dict (None values are left out) or a
    text; files: name -> text written into the folder first; DataDirectory
    defaults to the folder itself."""
    with tempfile.TemporaryDirectory() as tmp:
        for name, text in (files or {}).items():
            with open(os.path.join(tmp, name), "w") as f:
                f.write(text)
        if isinstance(labels, dict):
            labels = dict(labels)
            labels.setdefault("DataDirectory", tmp)
            text = "".join(f"{k} {v}\n" for k, v in labels.items()
                           if v is not None)
        else:
            text = labels
        with open(os.path.join(tmp, "obs.ctl"), "w") as f:
            f.write(text)
        proc = subprocess.run([TOOL, "obs.ctl", *actions], cwd=tmp,
                              stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=timeout)
        got = {}
        for name in read:
            path = os.path.join(tmp, name)
            if os.path.exists(path):
                with open(path) as f:
                    got[name] = f.read()
        return Result(proc, got)


def same(a, b):
    """Equal lists of doubles, NaN equal to NaN."""
    if len(a) != len(b):
        return False
    return all((math.isnan(p) and math.isnan(q)) or p == q
               for p, q in zip(a, b))


def mjd_of_date(year, month, day):
    """MJD at midnight from Python's own calendar: MJD 0 is 1858-11-17."""
    import datetime
    return float((datetime.date(year, month, day)
                  - datetime.date(1858, 11, 17)).days)


def g4(v):
    """A double as the console prints it after the gap filling (%.4g)."""
    return "%.4g" % v


def g6(v):
    """A double in a stream's default format (%g, 6 significant digits)."""
    return "%g" % v


def shortest_g(v):
    """A double as the series output header and the results file write it:
    the fewest significant digits, 6 at least, whose %g text Python's
    correctly rounded float() turns back into v."""
    for digits in range(6, 18):
        text = "%.*g" % (digits, v)
        if float(text) == v:
            return text
    return "%.17g" % v
