"""Time series: sampling-period detection, gap filling, offset cleaning, the
signal file, the summary, refused inputs and the series output file, driven
through tools/obs_dump. Interpolated values are checked against numpy."""
import math
import os
import unittest

import numpy as np

from obs_run import FIXTURES, mjd_of_date, run, same, shortest_g

NAN = float("nan")
DAY = 1.0 / 86400.0
PLAIN = {"DataFile": "obs_plain.mom", "DataDirectory": FIXTURES}


def mom(epochs, header=""):
    """A "mom" text with observation k at the k-th epoch."""
    return header + "".join("%.10f %d\n" % (t, k) for k, t in enumerate(epochs))


def steps(t0, dts):
    t = [t0]
    for d in dts:
        t.append(t[-1] + d)
    return t


class SamplingDetection(unittest.TestCase):
    def test_table(self):
        month = 30.4375
        cases = [("30 minutes", [1 / 48] * 4, 1 / 1800),
                 ("hour", [1 / 24] * 4, 1 / 3600),
                 ("day", [1.0] * 4, DAY),
                 ("week", [7.0] * 4, 1 / (7 * 86400)),
                 ("month", [month] * 4, 1 / (month * 86400)),
                 # a gap first: the next step decides
                 ("day after a gap", [3.0, 1.0, 1.0], DAY),
                 ("week after a gap", [21.0, 7.0], 1 / (7 * 86400)),
                 # within 0.001 days of a day
                 ("day within tolerance", [1.0009, 0.9991], DAY)]
        for name, dts, fs in cases:
            with self.subTest(name=name):
                r = run({"DataFile": "a.mom", "interpolate": "no"},
                        {"a.mom": mom(steps(55197.0, dts))})
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.fs, fs)

    def test_no_matching_step(self):
        # only the first ten steps are examined; the last one is reported
        for dts in [[2.0] * 4, [2.0] * 10 + [1.0, 1.0], [1.002, 2.0]]:
            with self.subTest(dts=dts):
                r = run({"DataFile": "a.mom", "interpolate": "no"},
                        {"a.mom": mom(steps(55197.0, dts))})
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr,
                                 "Cannot determine the sampling period! dt=2\n")

    def test_single_epoch(self):
        r = run({"DataFile": "a.mom", "interpolate": "no"},
                {"a.mom": "55197.5 1\n"})
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, "Pointless exercise, I refuse...\n")


class GapFilling(unittest.TestCase):
    def test_with_and_without_interpolation(self):
        # obs_plain.mom misses 55199.5 between 2.0 and 4.0
        for interpolate, x, ngaps in [("no", [1, 2, NAN, 4, 5], 1),
                                      ("yes", [1, 2, 3, 4, 5], 0)]:
            with self.subTest(interpolate=interpolate):
                r = run({**PLAIN, "interpolate": interpolate})
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.t, [55197.5 + k for k in range(5)])
                self.assertTrue(same(r.x, x), r.x)
                self.assertEqual(r.Ngaps, ngaps)

    def test_interpolated_values_on_a_straight_line(self):
        t_read = [55197.5, 55200.5, 55201.5, 55205.5]
        x_read = [1.0, 4.6, -2.0, 0.5]
        text = "".join(f"{t} {v}\n" for t, v in zip(t_read, x_read))
        r = run({"DataFile": "a.mom", "interpolate": "yes"}, {"a.mom": text})
        self.assertEqual(r.returncode, 0, r.stderr)
        grid = [55197.5 + k for k in range(9)]
        self.assertEqual(r.t, grid)
        np.testing.assert_allclose(r.x, np.interp(grid, t_read, x_read),
                                   rtol=0, atol=1e-12)
        self.assertEqual(r.Ngaps, 0)

    def test_interpolation_next_to_a_missing_value(self):
        # North: 2.0, NaN, (gap), 3.0 -- the line from a NaN stays NaN
        text = "55197.5 0 2 0\n55198.5 0 nan 0\n55200.5 0 3 0\n"
        r = run({"DataFile": "a.enu", "interpolate": "yes",
                 "component": "North"}, {"a.enu": text})
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(same(r.x, [2.0, NAN, NAN, 3.0]), r.x)
        self.assertEqual(r.Ngaps, 2)

    def test_monthly(self):
        # months 3 and 4 of obs_small.rlrdata are missing
        r = run({"DataFile": "obs_small.rlrdata", "DataDirectory": FIXTURES,
                 "interpolate": "yes"})
        self.assertEqual(r.returncode, 0, r.stderr)
        t = [47906.75 + 30.4375 * k for k in range(6)]
        np.testing.assert_allclose(r.t, t, rtol=0, atol=1e-9)
        np.testing.assert_allclose(
            r.x, np.interp(t, [t[0], t[1], t[4], t[5]],
                           [7012, 7020, 7040, 7050]),
            rtol=0, atol=1e-9)
        self.assertEqual(r.Ngaps, 0)

    def test_steps_off_the_grid(self):
        # 1.5 days, a repeated epoch, a step backwards; "mom" keeps them all
        cases = [(55200.0, 55199.5), (55198.5, 55199.5), (55197.0, 55199.5)]
        for t_j, t_new in cases:
            with self.subTest(t_j=t_j):
                text = f"55197.5 1\n55198.5 2\n{t_j} 3\n55201.5 4\n"
                r = run({"DataFile": "a.mom", "interpolate": "no"},
                        {"a.mom": "# sampling period 1\n" + text})
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.console, "Data format: MJD, Observations, "
                                 "Model\ndt=%12.8f\nt[i]=%15.6f\n"
                                 "t_new[j]=%15.6f\n" % (1.0, t_j, t_new))
                self.assertEqual(
                    r.stderr,
                    "Oops, missing data timing problem at MJD=%g\n"
                    "t_new=%g, dt=1\n"
                    "There could be various reasons for this\n"
                    "1) There is no sampling information in the header and "
                    "Quarvel guessed wrongly\n"
                    "  Solution: add \"# sampling period\" in header!\n"
                    "2) time is not monotonically increasing\n"
                    "3) time is an integer of dt\n" % (t_j, t_new))

    def test_epochs_that_cannot_be_filled(self):
        # none may hang or allocate without bound: each ends at once
        header = "# sampling period 1\n"
        # The calendar's years 1801 to 2099, from Python's own calendar.
        first, end = mjd_of_date(1801, 1, 1), mjd_of_date(2100, 1, 1)
        outside = "Epoch %d of the series, MJD %s, lies outside the years " \
                  "1801 to 2099\n"
        twenty = "".join("%d 1\n" % (55000 + k) for k in range(20))
        cases = [("55197.5 1\nnan 2\n55199.5 3\n",
                  "Epoch 2 of the series is not a finite number: nan\n"),
                 ("55197.5 1\n55198.5 2\ninf 3\n",
                  "Epoch 3 of the series is not a finite number: inf\n"),
                 ("55197.5 1\n55198.5 2\n1e9 3\n",
                  outside % (3, "1e+09")),
                 ("55197.5 1\n55198.5 2\n5e7 3\n",
                  outside % (3, "5e+07")),
                 # a date a million days on, its exact digits in the message
                 (twenty + "1055019.25 2\n", outside % (21, "1055019.25")),
                 # the first day after and the last day before the range
                 ("%r 1\n%r 2\n" % (end, end + 1), outside % (1, "%d" % end)),
                 ("%r 1\n%r 2\n" % (first - 1, first),
                  outside % (1, "%d" % (first - 1))),
                 # a sampling period so short that the span, although in
                 # the calendar, holds 20 million epochs
                 ("# sampling period 0.0001\n55197.5 1\n55197.5001 2\n"
                  "57197.5 3\n",
                  "Filling the gap before MJD=57197.5 with dt=0.0001 would "
                  "insert more than 10000000 epochs\n")]
        for text, message in cases:
            data = text if text.startswith("#") else header + text
            for interpolate in ("no", "yes"):
                with self.subTest(text=text[:60], interpolate=interpolate):
                    r = run({"DataFile": "a.mom", "interpolate": interpolate},
                            {"a.mom": data}, timeout=20)
                    self.assertEqual(r.returncode, 1)
                    self.assertEqual(r.stderr, message)
        # The whole range is accepted: its first and last day.
        for epochs in ([first, first + 1], [end - 2, end - 1]):
            r = run({"DataFile": "a.mom", "interpolate": "no"},
                    {"a.mom": header + "%r 1\n%r 2\n" % tuple(epochs)})
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.t, epochs)


class OffsetCleaning(unittest.TestCase):
    # Epochs 55197.5 .. 55203.5 with 55199.5 and 55200.5 missing.
    DATA = "55197.5 1\n55198.5 2\n55201.5 3\n55202.5 4\n55203.5 5\n"

    def clean(self, offsets, data=None):
        header = "".join(f"# offset {e}\n" for e in offsets)
        return run({"DataFile": "a.mom", "interpolate": "no"},
                   {"a.mom": "# sampling period 1\n" + header
                    + (data or self.DATA)})

    def test_cases(self):
        # The notices show each epoch as typed: the fewest digits, 6 at
        # least, that read back as the same double.
        span = "55197.5, 55203.5\n"
        cases = [
            ([55197.49998, 55202.5], [55202.5],
             "offset 55197.49998 is outside time span\n" + span),
            ([55203.50002, 55190.0], [],
             "offset 55203.50002 is outside time span\n" + span
             + "offset 55190 is outside time span\n" + span),
            # 4 digits would show both as 5.532e+04
            ([55321.25, 55322.75], [],
             "offset 55321.25 is outside time span\n" + span
             + "offset 55322.75 is outside time span\n" + span),
            # the first observation: the column would equal the bias
            ([55197.5, 55197.499995, 55198.5], [55198.5],
             "offset 55197.5 is at the first observation\n"
             "offset 55197.499995 is at the first observation\n"),
            # one gap, and the gap with the observation after it
            ([55199.5, 55200.5, 55201.5, 55202.5], [55199.5, 55202.5],
             "offset 55200.5 is already used\n"
             "offset 55201.5 is already used\n"),
            # a later offset on an earlier one's epoch; order is kept
            ([55202.5, 55198.5, 55202.500005], [55202.5, 55198.5],
             "offset 55202.500005 is already used\n"),
            # the last epoch itself is allowed
            ([55203.5], [55203.5], ""),
        ]
        for offsets, kept, console in cases:
            with self.subTest(offsets=offsets):
                r = self.clean(offsets)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.values("offsets"), kept)
                lines = r.console.split("Filename")[0]
                self.assertEqual(lines, "Data format: MJD, Observations, "
                                 "Model\n" + console)

    def test_notices_leave_console_format(self):
        # The series of the example in docs/formats.md, ending on 55199.5
        # with 55198.5 missing: the two dropped offsets are told apart, and
        # the summary after them still has the console's 4 digits (1/3 of
        # the epochs missing: 33.33 %).
        r = self.clean([55321.25, 55322.75], "55197.5 1\n55199.5 3\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.values("offsets"), [])
        self.assertIn("offset 55321.25 is outside time span\n"
                      "55197.5, 55199.5\n"
                      "offset 55322.75 is outside time span\n"
                      "55197.5, 55199.5\n"
                      "Filename", r.console)
        self.assertIn("Percentage of gaps         : 33.33\n", r.console)

    def test_one_second_series(self):
        # 1-s epochs: the tolerance is a tenth of the period, 0.1 s. An
        # offset 0.05 s after an epoch belongs to it, one 0.5 s after it to
        # the next epoch, and one 0.5 s after the last epoch lies outside
        # the span (with 1e-5 day, 0.86 s, all three would belong to the
        # epoch before them).
        s = 1.0 / 86400.0
        t = [55197.0 + k * s for k in range(6)]
        data = "".join("%.12f %d\n" % (e, k) for k, e in enumerate(t))
        offsets = ["%.12f" % (t[2] + 0.05 * s), "%.12f" % (t[2] + 0.5 * s),
                   "%.12f" % (t[5] + 0.5 * s)]
        r = run({"DataFile": "a.mom", "interpolate": "no"},
                {"a.mom": "# sampling period %.17g\n" % s
                 + "".join("# offset %s\n" % e for e in offsets) + data})
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.values("offsets"),
                         [float(offsets[0]), float(offsets[1])])
        self.assertIn("is outside time span\n", r.console)
        self.assertNotIn("is already used", r.console)

    def test_no_observation_before_or_after(self):
        # "enu" North: missing first and last values
        text = ("55197.5 0 nan 0\n55198.5 0 1 0\n55199.5 0 2 0\n"
                "55200.5 0 3 0\n55201.5 0 nan 0\n")
        r = run({"DataFile": "a.enu", "interpolate": "no",
                 "component": "North"},
                {"a.enu": "# offset 55197.5 1\n# offset 55198.5 1\n"
                          "# offset 55199.5 1\n# offset 55201.5 1\n" + text})
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.values("offsets"), [55199.5])
        self.assertIn("offset 55197.5 is at the first observation\n"
                      "offset 55198.5 is at the first observation\n"
                      "offset 55201.5 is after the last observation\n",
                      r.console)


class RefusedSeries(unittest.TestCase):
    def test_empty_series(self):
        cases = [("a.mom", "# sampling period 1\n", {}),
                 ("a.mom", "# sampling period 1\n55197.5 nan\n55198.5 nan\n",
                  {}),
                 ("a.enu", "55197.5 0 nan 0\n55198.5 0 nan 0\n",
                  {"component": "North"}),
                 ("a.rlrdata", "1990.0417;7012;0;1\n1990.1250;-99999;0;0\n",
                  {})]
        for name, text, more in cases:
            with self.subTest(text=text):
                r = run({"DataFile": name, "interpolate": "no", **more},
                        {name: text}, timeout=20)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr, "Pointless exercise, I refuse...\n")


class SignalFile(unittest.TestCase):
    def test_subtraction(self):
        # obs_signal.txt: comments, trailing blanks, a negative value and a
        # last line without a line feed; the scale factor is not applied to it
        r = run({**PLAIN, "interpolate": "no", "ScaleFactor": 2,
                 "subtractsignal": "yes",
                 "SignalFile": os.path.join(FIXTURES, "obs_signal.txt")})
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(same(r.x, [2 - 0.5, 4 - 0.25, NAN, 8 + 0.75,
                                   10 - 1.0]), r.x)
        self.assertEqual(r.Ngaps, 1)
        self.assertTrue(r.console.startswith(
            "55197.5 0.5\n55198.5 0.25\n55200.5 -0.75\n55201.5 1.0\n"
            "Data format: MJD, Observations, Model\n"), r.console)

    def test_failures(self):
        cases = [
            ("55197.5 0\n55198.5 0\n55200.5 0\n",
             "Number of rows in signal is not the same as observations\n"
             "3, 4\n"),
            ("55197.5 0\n\n55198.5 0\n55200.5 0\n55201.5 0\n",
             "Ooops found empty line in sig.txt\nThis cannot be good....\n"),
            ("55197.5 0\n55198.6 0\n55200.5 0\n55201.5 0\n",
             "not corresponding times! 55198.5, 55198.6\n"),
            ("55197.5 0\nx 0\n55200.5 0\n55201.5 0\n",
             "not corresponding times! 55198.5, 0\n"),
            # an epoch without a value is refused, not taken as zero
            ("55197.5 0\n55198.5\n55200.5 0\n55201.5 0\n",
             "Could not read the signal value in line: 55198.5\n"),
            # a value that is no finite number would pass as a gap or
            # poison the fit
            ("55197.5 0\n55198.5 0\n55200.5 nan\n55201.5 0\n",
             "The signal value is not a finite number in line: 55200.5 nan\n"),
            ("55197.5 -inf\n55198.5 0\n55200.5 0\n55201.5 0\n",
             "The signal value is not a finite number in line: "
             "55197.5 -inf\n"),
            ("55197.5 0\n55198.5 0\n55200.5 0\n55201.5 1e999\n",
             "The signal value is not a finite number in line: "
             "55201.5 1e999\n"),
            # an epoch that is no finite number matches no observation
            ("55197.5 0\nnan 0\n55200.5 0\n55201.5 0\n",
             "not corresponding times! 55198.5, 0\n"),
            ("55197.5 0\ninf 0\n55200.5 0\n55201.5 0\n",
             "not corresponding times! 55198.5, inf\n"),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                r = run({**PLAIN, "interpolate": "no",
                         "subtractsignal": "yes", "SignalFile": "sig.txt"},
                        {"sig.txt": text})
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr, message)

    def test_labels(self):
        r = run({**PLAIN, "interpolate": "no", "subtractsignal": "yes"})
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, "Could not find label: SignalFile\n")
        r = run({**PLAIN, "interpolate": "no", "subtractsignal": "yes",
                 "SignalFile": "none.txt"})
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, "Could not open none.txt\n")


class Summary(unittest.TestCase):
    def test_lines_and_results_file(self):
        # 1 gap in 5 epochs, then 4 significant digits stay on the console
        r = run({**PLAIN, "interpolate": "no", "JSON": "yes"},
                read=("obs_dump.json",))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.console,
                         "Data format: MJD, Observations, Model\n"
                         "Filename                   : %s/obs_plain.mom\n"
                         "Number of observations+gaps: 5\n"
                         "Percentage of gaps         : 20\n" % FIXTURES)
        self.assertEqual(r.after, "pi=3.142\n")
        self.assertEqual(r.files["obs_dump.json"],
                         '{\n  "N" : 5,\n  "gap_percentage" : 20\n}\n')

    def test_percentage_precision(self):
        # 1 gap in 7 epochs: 14.285714... on the console with 4 digits
        text = "".join(f"{55197.5 + k} 1\n" for k in range(7) if k != 3)
        r = run({"DataFile": "a.mom", "interpolate": "no", "JSON": "yes"},
                {"a.mom": text}, read=("obs_dump.json",))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("Percentage of gaps         : 14.29\n", r.console)
        # the results file keeps the 17 digits that 100 * (1/7) needs to
        # read back (Python's repr, the shortest such text)
        self.assertEqual(repr(100.0 * (1 / 7)), "14.285714285714285")
        self.assertIn('"gap_percentage" : 14.285714285714285\n',
                      r.files["obs_dump.json"])


class SeriesOutputFile(unittest.TestCase):
    HEADER = {"DataFile": "obs_header.mom", "DataDirectory": FIXTURES,
              "interpolate": "no", "ScaleFactor": 1000,
              "OutputFile": "out.mom"}
    HEADER_LINES = ("# sampling period 1\n"
                    "# offset 55199.5\n# offset 55201.5\n# offset 55202.5\n"
                    "# break 55198.5\n# break 55203.5\n"
                    "# log 55199.5  10\n# exp 55200.5  25.5\n"
                    "# tanh 55202.5  3\n")

    def test_before_the_model(self):
        r = run(self.HEADER, actions=("add_offset=55202.5", "save"),
                read=("out.mom",))
        self.assertEqual(r.returncode, 0, r.stderr)
        rows = ["55197.500000  2000.000000", "55198.500000  2000.000000",
                "55199.500000  -nan", "55200.500000  3000.000000",
                "55201.500000  5000.000000", "55202.500000  -nan",
                "55203.500000  7000.000000", "55204.500000  8000.000000",
                "55205.500000  9000.000000"]
        self.assertEqual(r.files["out.mom"],
                         self.HEADER_LINES + "\n".join(rows) + "\n")
        # the console keeps 5 significant digits afterwards
        self.assertEqual(r.after, "--> out.mom\npi=3.1416\n")

    def test_with_the_model_and_without_header(self):
        r = run(self.HEADER, actions=("xhat", "save_plain"), read=("out.mom",))
        self.assertEqual(r.returncode, 0, r.stderr)
        expected = "".join("%.6f  %.6f  %.6f\n" % (t, x, 0.25 * t)
                           for t, x in zip(r.t, r.x) if not math.isnan(x))
        self.assertEqual(r.files["out.mom"], expected)
        self.assertIn("55197.500000  2000.000000  13799.375000\n", expected)

    def test_round_trip(self):
        # the written file, read back as "mom" data, gives the same series
        first = run(self.HEADER, actions=("add_offset=55202.5", "save"),
                    read=("out.mom",))
        self.assertEqual(first.returncode, 0, first.stderr)
        again = run({"DataFile": "back.mom", "interpolate": "no"},
                    {"back.mom": first.files["out.mom"]})
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertEqual(again.values("offsets"), [55199.5, 55201.5, 55202.5])
        for key in ("breaks", "log", "exp", "tanh", "fs"):
            self.assertEqual(again.dump[key], first.dump[key], key)
        self.assertEqual(again.t, first.t)
        self.assertTrue(same(again.x, first.x))

    def test_header_numbers_read_back(self):
        # Every header line kind, for an hourly series (period detected) and
        # a daily one (period given), with epochs that 6 significant digits
        # would move: 55197.25 to 55197.2, 55197.8472 to 55197.8.
        hourly = [55197.0 + k / 24 for k in range(30)]
        events = ("# offset 55197.25\n# offset %r\n# break 55197.625\n"
                  "# log 55197.8472 10.5\n# exp %r 0.1\n"
                  "# tanh 55197.5 %r\n" % (hourly[7], hourly[13], 1 / 3))
        daily_events = events.replace("55197.625", "55199.5")
        cases = [("hourly", events, hourly, 1 / 3600),
                 ("daily", "# sampling period 1\n" + daily_events,
                  [55196.5 + k for k in range(8)], 1 / 86400)]
        for name, header, epochs, fs in cases:
            with self.subTest(name):
                text = header + "".join("%r %d\n" % (t, k)
                                        for k, t in enumerate(epochs))
                first = run({"DataFile": "a.mom", "interpolate": "no",
                             "OutputFile": "out.mom"}, {"a.mom": text},
                            actions=("save",), read=("out.mom",))
                self.assertEqual(first.returncode, 0, first.stderr)
                self.assertEqual(first.fs, fs)
                out = first.files["out.mom"]
                # The header in the format the reader takes, only with the digits
                # each number needs.
                expected = ["# sampling period " + shortest_g(
                    1.0 / (24.0 * fs * 3600.0))]
                expected += ["# offset " + shortest_g(v)
                             for v in first.values("offsets")]
                expected += ["# break " + shortest_g(v)
                             for v in first.values("breaks")]
                for kind in ("log", "exp", "tanh"):
                    expected += ["# %s %s  %s" % (kind, shortest_g(e),
                                                  shortest_g(T))
                                 for e, T in first.values(kind)]
                self.assertEqual(out.splitlines()[:len(expected)], expected)
                self.assertIn("# offset 55197.25\n", out)
                self.assertIn("# log 55197.8472  10.5\n", out)
                if name == "hourly":
                    self.assertIn("# sampling period 0.041666666666666664\n",
                                  out)
                else:
                    self.assertTrue(out.startswith("# sampling period 1\n"))
                # Exact decimal reading of every header number gives the
                # event lists and the period back.
                again = run({"DataFile": "back.mom", "interpolate": "no"},
                            {"back.mom": out})
                self.assertEqual(again.returncode, 0, again.stderr)
                for key in ("offsets", "breaks", "log", "exp", "tanh", "fs"):
                    self.assertEqual(again.dump[key], first.dump[key], key)
                # The data rows keep their 6 decimals: hourly epochs come
                # back within half a microday.
                np.testing.assert_allclose(again.t, first.t, rtol=0,
                                           atol=0.5e-6)
                if name == "daily":
                    self.assertEqual(again.t, first.t)
                self.assertTrue(same(again.x, first.x))

    def test_output_file_label(self):
        r = run({**PLAIN, "interpolate": "no"}, actions=("save",))
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, "Could not find label: OutputFile\n")
        r = run({**PLAIN, "interpolate": "no",
                 "OutputFile": "no/such/dir/out.mom"}, actions=("save",))
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, "Could not open no/such/dir/out.mom\n")


if __name__ == "__main__":
    unittest.main()
