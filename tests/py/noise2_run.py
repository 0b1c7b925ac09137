"""Runs tools/noise2_probe (one of the components GenGaussMarkov, Matern,
VaryingPeriodic, PowerlawApprox alone) and tools/mactrick_probe in a fresh
folder. Used by test_ggm.py, test_matern.py, test_varying_periodic.py,
test_powerlaw_approx.py and test_mactrick.py."""
import os
import subprocess
import tempfile

TOOLS = os.environ["TOOLS_DIR"]
PROBE = os.path.join(TOOLS, "noise2_probe")
MACTRICK = os.path.join(TOOLS, "mactrick_probe")
MARKER = "=== values\n"
UNIT = "PhysicalUnit mm\n"


def control(**labels):
    """Control file text: the unit, then "label value" for every label
    whose value is not None (None: the label is absent)."""
    text = UNIT
    for label, value in labels.items():
        if value is not None:
            text += f"{label} {value!r}\n"
    return text


def probe(control_text, cls, arg, *op, stdin_text="", timeout=120):
    """Completed process of noise2_probe with the control file text."""
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "probe.ctl"), "w") as f:
            f.write(control_text)
        return subprocess.run(
            [PROBE, "probe.ctl", cls, str(arg), *[str(a) for a in op]],
            cwd=tmp, input=stdin_text, capture_output=True, text=True,
            timeout=timeout)


def values(r):
    """The numbers after the marker; raises with stderr when the run
    failed."""
    if r.returncode != 0:
        raise AssertionError(f"exit {r.returncode}: {r.stdout}{r.stderr}")
    return [float(x) for x in r.stdout.split(MARKER, 1)[1].split()]


def prompts(r):
    """Console text before the marker."""
    return r.stdout.split(MARKER, 1)[0]


def mactrick(gamma, timeout=60):
    """Completed process of mactrick_probe on the autocovariance gamma."""
    text = " ".join(repr(float(g)) for g in gamma) + "\n"
    return subprocess.run([MACTRICK], input=text, capture_output=True,
                          text=True, timeout=timeout)
