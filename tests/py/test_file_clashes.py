"""A run must not write over a file that it reads, nor over another of its
own outputs, whatever the spelling ("./name", a symbolic link). Both
programs refuse such a run right after the banner: exit status 1, one line
that names both roles and the file, every file of the folder byte for byte
as it was and no output created. The same base name in another folder, and
a fixed output name that the run does not write, are no clash."""
import os
import subprocess
import tempfile
import unittest

from test_noisecurve import BANNER as NOISECURVE_BANNER
from test_stepprobe import PROGRAM_ENV

FIXTURES = os.environ["FIXTURES_DIR"]
STEPPROBE = os.environ["STEPPROBE"]
NOISECURVE = os.environ["NOISECURVE"]

STEPPROBE_BANNER = ("\n" + "*" * 36 + "\n    stepprobe, version 2.1\n"
                    + "*" * 36 + "\n")


def fixture(name):
    with open(os.path.join(FIXTURES, name)) as f:
        return f.read()


# 150 daily East values; an offset file, and a signal and a regressor on
# the same epochs, so that without the clash each run would go through.
SERIES = fixture("stepprobe_first_missing.enu")
EPOCHS = [line.split()[0] for line in SERIES.splitlines()
          if not line.startswith("#")]
INPUTS = {"G.enu": SERIES,
          "offsets.txt": fixture("obs_offsetfile.txt"),
          "signal.txt": "".join("%s 0.5\n" % t for t in EPOCHS),
          "regressors.reg": "".join("%s %d\n" % (t, i * i % 7)
                                    for i, t in enumerate(EPOCHS))}

STEPPROBE_LABELS = {"DataFile": "G.enu", "DataDirectory": "./",
                    "component": "East", "OutputFile": "fitted.mom",
                    "interpolate": "no", "PhysicalUnit": "mm",
                    "NoiseModels": "White Powerlaw", "DegreePolynomial": "1",
                    "estimateoffsets": "yes", "TrueParams": "0.6 0.3",
                    "JSON": "yes"}

NOISECURVE_LABELS = {"PhysicalUnit": "mm", "NoiseModels": "White",
                     "RepeatableNoise": "yes", "NumberOfSimulations": "10",
                     "NumberOfPoints": "101", "NumberOfSegments": "1"}


def control(base, **changes):
    """The control text of base with the changes (None drops a label)."""
    labels = dict(base)
    labels.update(changes)
    return "".join("%s %s\n" % (k, v) for k, v in labels.items()
                   if v is not None)


def stepprobe_files(**changes):
    return dict(INPUTS, **{"test.ctl": control(STEPPROBE_LABELS, **changes)})


def noisecurve_files(**changes):
    return {"noisecurve.ctl": control(NOISECURVE_LABELS, **changes)}


def clash(output_role, other_role, path):
    return ("%s and %s name the same file, %s: a run must not write over a "
            "file it reads or over another of its own outputs.\n"
            % (output_role, other_role, path))


def snapshot(folder):
    """Every entry below folder: a link by its target, a file by its bytes."""
    entries = {}
    for root, dirs, names in os.walk(folder):
        for name in dirs + names:
            path = os.path.join(root, name)
            key = os.path.relpath(path, folder)
            if os.path.islink(path):
                entries[key] = ("link", os.readlink(path))
            elif os.path.isfile(path):
                with open(path, "rb") as f:
                    entries[key] = ("file", f.read())
            else:
                entries[key] = ("folder",)
    return entries


def run_in_folder(program, args, files, links=(), answers=""):
    """Runs the program in a fresh folder holding files (name -> text,
    "sub/name" in a subfolder) and links (name, target); returns the process
    and the folder's snapshots before and after the run."""
    with tempfile.TemporaryDirectory() as tmp:
        for name, text in files.items():
            path = os.path.join(tmp, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        for name, target in links:
            os.symlink(target, os.path.join(tmp, name))
        before = snapshot(tmp)
        r = subprocess.run([program] + args, cwd=tmp, input=answers,
                           capture_output=True, text=True, timeout=300,
                           env=PROGRAM_ENV)
        return r, before, snapshot(tmp)


class RefusedClashes(unittest.TestCase):
    JSON_OUT = '"stepprobe.json"'
    CASES = [
        # (name, program, arguments, files, links, standard error)
        ("data file", STEPPROBE, ["test.ctl"],
         stepprobe_files(OutputFile="G.enu"), (),
         clash("OutputFile", "DataFile", "G.enu")),
        ("data file as ./name", STEPPROBE, ["test.ctl"],
         stepprobe_files(OutputFile="./G.enu"), (),
         clash("OutputFile", "DataFile", "./G.enu")),
        ("data file through a symbolic link", STEPPROBE, ["test.ctl"],
         stepprobe_files(OutputFile="fitted.enu"), (("fitted.enu", "G.enu"),),
         clash("OutputFile", "DataFile", "fitted.enu")),
        # the link's target does not exist yet: the search table would
        # create it, and the series output would then overwrite it
        ("output through a link to an output not yet written", STEPPROBE,
         ["test.ctl"], stepprobe_files(OutputFile="fitted.mom"),
         (("fitted.mom", "stepprobe.out"),),
         clash("OutputFile", '"stepprobe.out"', "fitted.mom")),
        # the reader appends the "/" that the folder lacks
        ("data file in a folder without its slash", STEPPROBE, ["test.ctl"],
         dict(stepprobe_files(DataDirectory="sub", OutputFile="sub/G.enu"),
              **{"sub/G.enu": INPUTS["G.enu"]}), (),
         clash("OutputFile", "DataFile", "sub/G.enu")),
        ("control file", STEPPROBE, ["test.ctl"],
         stepprobe_files(OutputFile="test.ctl"), (),
         clash("OutputFile", "the control file", "test.ctl")),
        ("OffsetFile", STEPPROBE, ["test.ctl"],
         stepprobe_files(OffsetFile="offsets.txt", OutputFile="offsets.txt"),
         (), clash("OutputFile", "OffsetFile", "offsets.txt")),
        ("SignalFile", STEPPROBE, ["test.ctl"],
         stepprobe_files(subtractsignal="yes", SignalFile="signal.txt",
                         OutputFile="signal.txt"), (),
         clash("OutputFile", "SignalFile", "signal.txt")),
        ("MultiVariateFile", STEPPROBE, ["test.ctl"],
         stepprobe_files(estimatemultivariate="yes",
                         MultiVariateFile="regressors.reg",
                         OutputFile="regressors.reg"), (),
         clash("OutputFile", "MultiVariateFile", "regressors.reg")),
        ("results file", STEPPROBE, ["test.ctl"],
         stepprobe_files(OutputFile="stepprobe.json"), (),
         clash("OutputFile", JSON_OUT, "stepprobe.json")),
        ("search table", STEPPROBE, ["test.ctl"],
         stepprobe_files(OutputFile="stepprobe.out"), (),
         clash("OutputFile", '"stepprobe.out"', "stepprobe.out")),
        ("varying seasonal signal", STEPPROBE, ["test.ctl"],
         stepprobe_files(estimatevaryingseasonal="yes", varyingseasonal_N="1",
                         OutputFile="varying_seasonal.mom"), (),
         clash("OutputFile", '"varying_seasonal.mom"', "varying_seasonal.mom")),
        ("control file named as the results file", STEPPROBE,
         ["stepprobe.json"],
         dict(INPUTS, **{"stepprobe.json": control(STEPPROBE_LABELS)}), (),
         clash(JSON_OUT, "the control file", "stepprobe.json")),
        ("noisecurve percentiles", NOISECURVE, [],
         noisecurve_files(MonteCarloConfidence="yes",
                          OutputFile="noisecurve_percentiles.out"), (),
         clash("OutputFile", '"noisecurve_percentiles.out"',
               "noisecurve_percentiles.out")),
        ("noisecurve control file", NOISECURVE, [],
         noisecurve_files(OutputFile="noisecurve.ctl"), (),
         clash("OutputFile", "the control file", "noisecurve.ctl")),
        ("noisecurve control file named as the default output", NOISECURVE,
         ["noisecurve.out"], {"noisecurve.out": control(NOISECURVE_LABELS)},
         (), clash('"noisecurve.out"', "the control file", "noisecurve.out")),
    ]

    def test_refused_before_anything_is_written(self):
        for name, program, args, files, links, message in self.CASES:
            with self.subTest(name):
                r, before, after = run_in_folder(program, args, files, links,
                                                 answers="1\n1\n1\n1\n")
                self.assertEqual(r.returncode, 1, r.stdout[-2000:])
                self.assertEqual(r.stderr, message)
                banner = (STEPPROBE_BANNER if program == STEPPROBE
                          else NOISECURVE_BANNER)
                self.assertEqual(r.stdout, banner)
                self.assertEqual(after, before)

    def test_label_without_boolean_answer_fails_in_its_reader(self):
        # JSON is read for the check as off; its reader then refuses the
        # word, as it always did, before it creates the results file.
        r, before, after = run_in_folder(
            STEPPROBE, ["test.ctl"],
            stepprobe_files(JSON="maybe", OutputFile="stepprobe.json"))
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, "Not a bool answer for label JSON:maybe\n")
        self.assertEqual(after, before)


class RunsWithoutClash(unittest.TestCase):
    def check_run(self, program, files, answers, created):
        r, before, after = run_in_folder(program, ["test.ctl"] if
                                         program == STEPPROBE else [],
                                         files, answers=answers)
        self.assertEqual(r.returncode, 0, r.stdout[-2000:] + r.stderr)
        for name, content in before.items():
            self.assertEqual(after[name], content, name)
        self.assertEqual(sorted(set(after) - set(before)), sorted(created))
        return after

    def test_same_base_name_in_another_folder(self):
        files = stepprobe_files(DataDirectory="sub/", DataFile="s.enu",
                                OutputFile="s.enu", JSON="no")
        files["sub/s.enu"] = files.pop("G.enu")
        after = self.check_run(STEPPROBE, files, "",
                               ["s.enu", "stepprobe.out"])
        self.assertTrue(after["s.enu"][1].startswith(b"# sampling period"))

    def test_results_file_name_without_results_file(self):
        after = self.check_run(
            STEPPROBE, stepprobe_files(JSON="no", OutputFile="stepprobe.json"),
            "", ["stepprobe.json", "stepprobe.out"])
        self.assertTrue(after["stepprobe.json"][1].startswith(b"# sampling"))

    def test_percentile_file_name_without_monte_carlo(self):
        after = self.check_run(
            NOISECURVE, noisecurve_files(MonteCarloConfidence="no",
                                         OutputFile="noisecurve_percentiles.out"),
            "1\n1\n1\n1\n", ["noisecurve_percentiles.out"])
        self.assertEqual(
            after["noisecurve_percentiles.out"][1].count(b"\n"), 501)


if __name__ == "__main__":
    unittest.main()
