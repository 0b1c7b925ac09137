"""Observation file readers ("mom", "enu", "neu", "rlrdata"), their header
lines, the offset file and the choice of reader, driven through
tools/obs_dump. Expected values are worked out here from the fixture texts
(tests/fixtures/obs_*) with the file formats' own rules; dates come from
Python's calendar."""
import math
import os
import unittest

from obs_run import (EXAMPLES, FIXTURES, g4, mjd_of_date, run, same,
                     shortest_g)

NAN = float("nan")
DAY = 1.0 / 86400.0


def fixture(name):
    with open(os.path.join(FIXTURES, name)) as f:
        return f.read()


def neu_mjd(yf):
    """Year fraction to MJD: half days, 40587 being 1970-01-01."""
    return math.floor((yf - 1970.0) * 365.25 + 40587.0 + 0.1) - 0.5


class MomReader(unittest.TestCase):
    def test_header_lines_and_data_rules(self):
        # obs_header.mom: every header prefix, a comment, 3-, 2- and
        # 4-number lines, a NaN observation, and a last line without a line
        # feed (55205.5), read like any other.
        r = run({"DataFile": "obs_header.mom", "DataDirectory": FIXTURES,
                 "interpolate": "no", "ScaleFactor": 1000})
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.fs, DAY)
        self.assertEqual(r.values("offsets"), [55199.5, 55201.5])
        self.assertEqual(r.values("breaks"), [55198.5, 55203.5])
        self.assertEqual(r.values("log"), [(55199.5, 10.0)])
        self.assertEqual(r.values("exp"), [(55200.5, 25.5)])
        self.assertEqual(r.values("tanh"), [(55202.5, 3.0)])
        self.assertEqual(r.t, [55197.5 + k for k in range(9)])
        # (3.5-1.5), 2.0, NaN skipped, (4-1) with 99 ignored, 5, gap, 7, 8, 9
        expected = [2000.0, 2000.0, NAN, 3000.0, 5000.0, NAN, 7000.0, 8000.0,
                    9000.0]
        self.assertTrue(same(r.x, expected), r.x)
        self.assertEqual(r.Ngaps, 2)
        self.assertIn("Data format: MJD, Observations, Model\n", r.console)

    def test_nan_in_three_number_line(self):
        r = run({"DataFile": "a.mom", "interpolate": "no"},
                {"a.mom": "55197.5 1 0\n55198.5 nan 1.5\n55199.5 1 0\n"})
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, "Found a NaN! : obs=nan, mod=1.5\n")

    def test_lines_not_understood(self):
        # A "#" line after the first data line, an empty line, a word: the
        # message has no line end.
        for line in ["# late header", "", "abc"]:
            with self.subTest(line=line):
                text = "55197.5 1\n" + line + "\n55198.5 2\n55199.5 3\n"
                r = run({"DataFile": "a.mom", "interpolate": "no"},
                        {"a.mom": text})
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr,
                                 "Unable to understand line: " + line)

    def test_header_lines_not_understood(self):
        cases = [
            ("# offsets 55000.5", "Could not understand offset-line:"),
            ("# offset", "Could not understand offset-line:"),
            ("# break", "Could not understand break-line:"),
            ("# break x", "Could not understand break-line:"),
            ("# break nan", "Could not understand break-line:"),
            ("# sampling period", "Could not understand sampling period-line:"),
            ("# sampling period day", "Could not understand sampling period-line:"),
            ("# log 55197.5", "Could not understand postseismic-log line:"),
            ("# exp a b", "Could not understand postseismic-exp line:"),
            ("# tanh 55197.5", "Could not understand SSE-tanh line:"),
            # periods and time constants must be positive finite numbers
            ("# sampling period 0", "Could not understand sampling period-line:"),
            ("# sampling period -1", "Could not understand sampling period-line:"),
            ("# sampling period nan", "Could not understand sampling period-line:"),
            ("# sampling period inf", "Could not understand sampling period-line:"),
            ("# sampling period 1e-320", "Could not understand sampling period-line:"),
            ("# log 55197.5 0", "Could not understand postseismic-log line:"),
            ("# log 55197.5 -3", "Could not understand postseismic-log line:"),
            ("# log 55197.5 nan", "Could not understand postseismic-log line:"),
            ("# exp 55197.5 0", "Could not understand postseismic-exp line:"),
            ("# exp 55197.5 inf", "Could not understand postseismic-exp line:"),
            ("# tanh 55197.5 -1", "Could not understand SSE-tanh line:"),
            ("# tanh 55197.5 nan", "Could not understand SSE-tanh line:"),
            ("# tanh nan 10", "Could not understand SSE-tanh line:"),
        ]
        for line, message in cases:
            with self.subTest(line=line):
                text = line + "\n55197.5 1\n55198.5 2\n"
                r = run({"DataFile": "a.mom", "interpolate": "no"},
                        {"a.mom": text}, timeout=20)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr, message + line + "\n")

    def test_breaks_in_order(self):
        text = "# break 55000\n# break 55000\n55197.5 1\n55198.5 2\n"
        r = run({"DataFile": "a.mom", "interpolate": "no"}, {"a.mom": text})
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, "Please list breaks in chronological "
                         "order!\n# break 55000\n")

    def test_two_sampling_period_lines(self):
        data = "55197.5 1\n55204.5 2\n"
        r = run({"DataFile": "a.mom", "interpolate": "no"},
                {"a.mom": "# sampling period 7\n# sampling period 7\n" + data})
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.fs, 1.0 / (7 * 86400.0))
        r = run({"DataFile": "a.mom", "interpolate": "no"},
                {"a.mom": "# sampling period 7\n# sampling period 1\n" + data})
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr,
                         "Weird, fs was set but different to header info\n"
                         "T=1,  fs=1.65344e-06\n")

    def test_header_line_values_and_component_number(self):
        # "# break" values start behind the eighth character; a "mom"
        # offset counts whatever its number.
        text = ("# offset 55198.5 1\n# offset 55199.5 7\n# break 55198.25\n"
                "55197.5 1\n55198.5 2\n55199.5 3\n55200.5 4\n")
        r = run({"DataFile": "a.mom", "interpolate": "no"}, {"a.mom": text})
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.values("offsets"), [55198.5, 55199.5])
        self.assertEqual(r.values("breaks"), [55198.25])

    def test_values_start_at_a_fixed_character(self):
        # Values glued to the prefix show where reading starts, counting
        # characters from 1: "# sampling period" 18, "# offset" and
        # "# break" 9 (one character of "# break55198.25" is lost), "# log"
        # and "# exp" 6, "# tanh" 7.
        text = ("# sampling period1\n# offset55199.5\n# break55198.25\n"
                "# log55199.5 10\n# exp55200.5 20\n# tanh55198.5 3\n"
                "55197.5 1\n55198.5 2\n55199.5 3\n55200.5 4\n")
        r = run({"DataFile": "a.mom", "interpolate": "no"}, {"a.mom": text})
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.fs, DAY)
        self.assertEqual(r.values("offsets"), [55199.5])
        self.assertEqual(r.values("breaks"), [5198.25])
        self.assertEqual(r.values("log"), [(55199.5, 10.0)])
        self.assertEqual(r.values("exp"), [(55200.5, 20.0)])
        self.assertEqual(r.values("tanh"), [(55198.5, 3.0)])

    def test_offset_file_replaces_header_offsets(self):
        # obs_offsetfile.txt marks 2010-01-02 (East), 2010-01-03 (North) and,
        # on its last line without a line feed, 2010-01-05 (Up).
        r = run({"DataFile": "obs_header.mom", "DataDirectory": FIXTURES,
                 "interpolate": "no", "component": "Up",
                 "OffsetFile": os.path.join(FIXTURES, "obs_offsetfile.txt")})
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.values("offsets"), [mjd_of_date(2010, 1, 5)])
        self.assertIn("MJD=55198, nan, 0.2, 0.3\n"
                      "MJD=55199, 0.1, nan, 0.3\n"
                      "MJD=55201, 0.1, 0.2, nan\n", r.console)

    def test_offset_file_needs_component(self):
        r = run({"DataFile": "obs_header.mom", "DataDirectory": FIXTURES,
                 "interpolate": "no",
                 "OffsetFile": os.path.join(FIXTURES, "obs_offsetfile.txt")})
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, "Could not find label: component\n")

    def test_offset_file_lines(self):
        data = "".join(f"{55197.5 + k} {k}\n" for k in range(40))
        base = {"DataFile": "a.mom", "interpolate": "no",
                "OffsetFile": "off.txt"}
        # 01-02-2010 is MJD 55228; only North is NaN there
        for component, offsets in [("North", [mjd_of_date(2010, 2, 1)]),
                                   ("East", [])]:
            with self.subTest(component=component):
                r = run({**base, "component": component},
                        {"a.mom": data, "off.txt": "01-02-2010 0.1 nan 0.3\n"})
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.values("offsets"), offsets)
                self.assertIn("MJD=55228, 0.1, nan, 0.3\n", r.console)
        # a line not of the form names the file (as OffsetFile gives it)
        # and the form
        form = ("Could not understand line of the offset file off.txt "
                "(expected DD-MM-YYYY East North Up): ")
        bad = [("   \n", form + "   \n"),
               ("01/02/2010 1 2 3\n", form + "01/02/2010 1 2 3\n"),
               ("11/03/2010 nan 0 0", form + "11/03/2010 nan 0 0\n"),
               ("01-02-2010 1 nan\n", form + "01-02-2010 1 nan\n"),
               # a year that is no whole number, not a date followed by
               # an East value of 0.5
               ("11-03-2011.5 nan 0 0\n", form + "11-03-2011.5 nan 0 0\n"),
               # no such day, or a year outside the calendar: refused with
               # the line, never counted on into the next month (the 32nd of
               # January as the 1st of February)
               *[(date + " 1 nan 3\n",
                  "Not a date (day-month-year) of the years 1801 to 2099 in "
                  "the offset file: " + date + " 1 nan 3\n")
                 for date in ("32-01-2010", "29-02-2011", "29-02-1900",
                              "31-04-2010", "00-01-2010", "01-13-2010",
                              "01-00-2010", "01-02-1800", "31-12-1800",
                              "01-01-2100")],
               # 80 characters or more: the first 79 are shown
               ("01-02-2010 1 nan 3" + " " * 80 + "\n",
                form + "01-02-2010 1 nan 3" + " " * 61 + "\n")]
        for text, message in bad:
            with self.subTest(text=text):
                r = run({**base, "component": "North"},
                        {"a.mom": data, "off.txt": text})
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr, message)

    def test_offset_file_cannot_be_opened(self):
        r = run({"DataFile": "a.mom", "interpolate": "no",
                 "OffsetFile": "none.txt", "component": "Up"},
                {"a.mom": "55197.5 1\n55198.5 2\n"})
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, "Could not open none.txt\n")

    def test_long_lines(self):
        # 79 characters fit the line buffer; 80 or more leave the stream
        # unreadable, and the next line comes back empty.
        fit = "55198.5 2.0".ljust(79)
        r = run({"DataFile": "a.mom", "interpolate": "no"},
                {"a.mom": "55197.5 1\n" + fit + "\n55199.5 3\n"})
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.t, [55197.5, 55198.5, 55199.5])
        for text in ["55197.5 1\n" + fit + " \n55199.5 3\n",
                     "# " + "c" * 90 + "\n55197.5 1\n55198.5 2\n"]:
            with self.subTest(text=text):
                r = run({"DataFile": "a.mom", "interpolate": "no"},
                        {"a.mom": text})
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr, "Unable to understand line: ")


class EnuReader(unittest.TestCase):
    # obs_small.enu: offsets for North (1), East (0) and Up (2), a repeated
    # epoch, a NaN North value, a last line without a line feed.
    def read(self, component, **more):
        return run({"DataFile": "obs_small.enu", "DataDirectory": FIXTURES,
                    "interpolate": "no", "component": component, **more})

    def test_components(self):
        cases = [("East", [55199.5], [1.0, 1.1, NAN, 1.3, 1.4, 1.5]),
                 ("North", [55198.5], [2.0, 2.1, NAN, NAN, 2.4, 2.5]),
                 ("Up", [55200.5], [3.0, 3.1, NAN, 3.3, 3.4, 3.5])]
        for component, offsets, x in cases:
            with self.subTest(component=component):
                r = self.read(component, ScaleFactor=2)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.values("offsets"), offsets)
                self.assertEqual(r.t, [55197.5 + k for k in range(6)])
                self.assertTrue(same(r.x, [2 * v for v in x]), r.x)
                self.assertEqual(r.Ngaps, sum(math.isnan(v) for v in x))
                self.assertIn("Data format: MJD, East, North & Up\n"
                              "Problem: 55198.5  9.0  9.0  9.0\n", r.console)

    def test_offset_line_without_number(self):
        r = run({"DataFile": "a.enu", "interpolate": "no", "component": "Up"},
                {"a.enu": "# offset 55197.5\n55197.5 1 2 3\n55198.5 1 2 3\n"})
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr,
                         "Could not understand offset-line:# offset 55197.5\n")

    def test_component_label(self):
        # read before the file is opened: the file need not exist
        r = run({"DataFile": "none.enu", "interpolate": "no"})
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, "Could not find label: component\n")
        r = run({"DataFile": "none.enu", "interpolate": "no",
                 "component": "north"})
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, "Unknown component name: north\n")

    def test_offset_file(self):
        for component, mjd in [("East", mjd_of_date(2010, 1, 2)),
                               ("North", mjd_of_date(2010, 1, 3)),
                               ("Up", mjd_of_date(2010, 1, 5))]:
            with self.subTest(component=component):
                r = self.read(component, OffsetFile=os.path.join(
                    FIXTURES, "obs_offsetfile.txt"))
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.values("offsets"), [mjd])

    def test_lines_not_understood(self):
        # a short line; a line of 80 characters leaves the stream unreadable
        cases = [("55198.5 1 2", "Unable to understand line: 55198.5 1 2"),
                 ("55198.5 1 2 3".ljust(80), "Unable to understand line: ")]
        for line, message in cases:
            with self.subTest(line=line):
                r = run({"DataFile": "a.enu", "interpolate": "no",
                         "component": "Up"},
                        {"a.enu": "55197.5 1 2 3\n" + line
                         + "\n55199.5 1 2 3\n"})
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr, message)

    def test_example_G001(self):
        r = run({"DataFile": "G001.enu", "DataDirectory": EXAMPLES,
                 "interpolate": "no", "component": "Up"})
        self.assertEqual(r.returncode, 0, r.stderr)
        rows = []
        with open(os.path.join(EXAMPLES, "G001.enu")) as f:
            for line in f:
                if not line.startswith("#"):
                    rows.append([float(w) for w in line.split()])
        self.assertEqual(r.m, 3390)
        self.assertEqual(r.Ngaps, 0)
        self.assertEqual(r.fs, DAY)
        # Compared row by row, so that a failure names its rows at once
        # rather than through unittest's diff of two long lists.
        self.assertEqual(len(r.t), len(rows))
        wrong = [(k, row[0], row[3], t, x)
                 for k, (row, t, x) in enumerate(zip(rows, r.t, r.x))
                 if t != row[0] or x != row[3]]
        self.assertFalse(wrong, "%d rows read unlike the file "
                         "(row, file t, file Up, read t, read x)" % len(wrong))


class NeuReader(unittest.TestCase):
    # obs_offsets.neu: offset codes 1 (North), 6 (East, Up) and 7 (all), a
    # repeated epoch and a last line without a line feed.
    def read(self, component):
        return run({"DataFile": "obs_offsets.neu", "DataDirectory": FIXTURES,
                    "interpolate": "no", "component": component})

    def test_north(self):
        r = self.read("North")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.values("offsets"),
                         [neu_mjd(2010.0027), neu_mjd(2010.0082)])
        self.assertEqual(neu_mjd(2010.0), 55196.5)
        self.assertEqual(r.t, [neu_mjd(2010.0) + k for k in range(6)])
        self.assertTrue(same(r.x, [1.0, 1.1, NAN, 1.3, 1.4, 1.5]), r.x)
        self.assertEqual(r.fs, DAY)
        self.assertIn("Data format: year fraction, North, East & Up\n"
                      "offset at MJD=55197.5\noffset at MJD=55199.5\n",
                      r.console)
        # the sampling period is found at the first step, then not tested
        self.assertEqual(r.console.count("dt="), 1)
        self.assertIn("# yearfraction=10.0027, MJD_old=55196.5, MJD=55197.5\n"
                      "dt=1\n"
                      ">> yearfraction=10.0027, MJD_old=55197.5, MJD=55197.5\n"
                      "# yearfraction=10.0027, MJD_old=55197.5, MJD=55197.5\n"
                      "Problem: 2010.0027  9.9  9.9  9.9\n"
                      ">> yearfraction=10.0027, MJD_old=55197.5, MJD=55197.5\n",
                      r.console)

    def test_east_code_6_and_same_gap(self):
        # code 6 applies to East; its epoch lies in the gap before the
        # offset of code 7, which therefore falls on the same epoch
        r = self.read("East")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.values("offsets"), [neu_mjd(2010.0055)])
        self.assertIn("offset " + shortest_g(neu_mjd(2010.0082))
                      + " is already used\n", r.console)
        self.assertTrue(same(r.x, [2.0, 2.1, NAN, 2.3, 2.4, 2.5]), r.x)

    def test_two_day_steps(self):
        text = "".join(f"{2010.0 + 2 * k / 365.25:.6f} 1 2 3\n"
                       for k in range(5))
        r = run({"DataFile": "a.neu", "interpolate": "no",
                 "component": "Up"}, {"a.neu": text})
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.console.count("dt=2\n"), 4)
        self.assertEqual(r.stderr, "Could not determine sampling period!\n")

    def test_weekly(self):
        text = "".join(f"{2010.0 + 7 * k / 365.25:.6f} {k} 2 3\n"
                       for k in range(5))
        r = run({"DataFile": "a.neu", "interpolate": "no",
                 "component": "North"}, {"a.neu": text})
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.fs, 1.0 / (7 * 86400.0))
        self.assertEqual(r.x, [0.0, 1.0, 2.0, 3.0, 4.0])

    def test_bad_lines(self):
        cases = [("#Offset 2010.5\n2010.0 1 2 3\n",
                  "Could not understand offset-line:#Offset 2010.5\n"),
                 ("2010.0 1 2 3\n2010.0027 1 2\n2010.0055 1 2 3\n",
                  "Unable to understand line: 2010.0027 1 2"),
                 # 120 characters or more do not fit
                 ("2010.0 1 2 3\n" + "2010.0027 1 2 3".ljust(125) + "\n"
                  "2010.0055 1 2 3\n", "Unable to understand line: ")]
        for text, message in cases:
            with self.subTest(text=text):
                r = run({"DataFile": "a.neu", "interpolate": "no",
                         "component": "Up"}, {"a.neu": text})
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr, message)

    def test_offset_values_start_at_character_9(self):
        # "#Offset" is one character shorter than "# offset": the character
        # behind it is skipped, so "#Offset12010.0027" reads 2010.0027
        text = ("#Offset12010.0027 1\n# offset2010.0082 1\n"
                + "".join(f"{2010.0 + k / 365.25:.6f} 1 2 3\n"
                          for k in range(5)))
        r = run({"DataFile": "a.neu", "interpolate": "no",
                 "component": "North"}, {"a.neu": text})
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.values("offsets"),
                         [neu_mjd(2010.0027), neu_mjd(2010.0082)])

    def test_line_of_119_characters(self):
        text = ("2010.0 1 2 3\n" + "2010.0027 1 2 3".ljust(119) + "\n"
                "2010.0055 1 2 3\n")
        r = run({"DataFile": "a.neu", "interpolate": "no",
                 "component": "Up"}, {"a.neu": text})
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.m, 3)


class PSMSLReader(unittest.TestCase):
    def test_fixture(self):
        # obs_small.rlrdata: a -99999 month, a flagged month, a last line
        # without a line feed. 1990.0417 is January 1990, whose middle is
        # MJD 47906.75; later epochs follow by 30.4375 days.
        r = run({"DataFile": "obs_small.rlrdata", "DataDirectory": FIXTURES,
                 "interpolate": "no", "ScaleFactor": 0.001})
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.fs, 1.0 / (30.4375 * 86400.0))
        self.assertEqual(r.m, 6)
        for k in range(6):
            self.assertAlmostEqual(r.t[k], 47906.75 + 30.4375 * k, places=9)
        self.assertTrue(same(r.x, [7012 * 0.001, 7020 * 0.001, NAN, NAN,
                                   7040 * 0.001, 7050 * 0.001]), r.x)
        self.assertEqual(r.Ngaps, 2)
        self.assertIn("Data format: monthly PSMSL data\n", r.console)

    def test_bad_lines(self):
        cases = [("1990.0417 7012 0 0\n1990.1250;7020;0;0\n",
                  "Direct trouble reading the first line!\n"),
                 ("", "Direct trouble reading the first line!\n"),
                 ("1990.0417;7012;0;0\n1990.1250;7020\n1990.2083;1;0;0\n",
                  "Unable to understand line: 1990.1250;7020"),
                 # 80 characters or more do not fit the line buffer
                 ("1990.0417;7012;0;0\n" + "1990.1250;7020;0;0".ljust(80)
                  + "\n1990.2083;1;0;0\n", "Unable to understand line: ")]
        for text, message in cases:
            with self.subTest(text=text):
                r = run({"DataFile": "a.rlrdata", "interpolate": "no"},
                        {"a.rlrdata": text})
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr, message)

    def test_example_marseille(self):
        r = run({"DataFile": "marseille.rlrdata", "DataDirectory": EXAMPLES,
                 "interpolate": "no", "JSON": "yes"}, read=("obs_dump.json",))
        self.assertEqual(r.returncode, 0, r.stderr)
        values = []
        with open(os.path.join(EXAMPLES, "marseille.rlrdata")) as f:
            for line in f:
                yf, v, _, flag = line.split(";")
                values.append(NAN if int(v) == -99999 or int(flag) != 0
                              else float(v))
        # first month: February 1885, MJD = (1 + 12*1885 - 22308)*30.4375+59
        t0 = (1 + 12 * 1885 - 22308) * 30.4375 + 59
        self.assertEqual(r.m, len(values))
        self.assertEqual(r.t[0], t0)
        self.assertAlmostEqual(r.t[-1], t0 + 30.4375 * (len(values) - 1),
                               places=6)
        self.assertTrue(same(r.x, values))
        gaps = sum(math.isnan(v) for v in values)
        self.assertEqual(r.Ngaps, gaps)
        pct = 100.0 * (gaps / len(values))
        self.assertIn("Number of observations+gaps: %d\n"
                      "Percentage of gaps         : %s\n"
                      % (len(values), g4(pct)), r.console)
        self.assertEqual(r.files["obs_dump.json"],
                         '{\n  "N" : %d,\n  "gap_percentage" : %s\n}\n'
                         % (len(values), shortest_g(pct)))


class LastLineWithoutLineFeed(unittest.TestCase):
    """A last line without a line feed is read like any other line, in
    every format: a file with and without its final line feed gives the
    same exit status, console, messages and series, and the series ends
    with the last line's epoch."""

    NEU_YF = [f"{2010.0 + k / 365.25:.6f}" for k in range(3)]
    # (case, extension, more labels, text ending in its line feed, truth):
    # the truth is (epochs, values) of the series, or the message of a run
    # that ends with status 1.
    CASES = [
        ("mom", "mom", {},
         "# sampling period 1\n55197.5 1.0\n55198.5 2.0\n55199.5 3.0 0.5\n",
         ([55197.5, 55198.5, 55199.5], [1.0, 2.0, 2.5])),
        # 79 characters fill the line buffer up to the end of the file
        ("mom, 79 characters", "mom", {},
         "55197.5 1\n55198.5 2\n" + "55199.5 3".ljust(79) + "\n",
         ([55197.5, 55198.5, 55199.5], [1.0, 2.0, 3.0])),
        ("mom, not understood", "mom", {}, "55197.5 1\n55198.5 2\nabc\n",
         "Unable to understand line: abc"),
        ("mom, over-long", "mom", {},
         "55197.5 1\n55198.5 2\n" + "55199.5 3".ljust(85) + "\n",
         "Unable to understand line: "),
        ("enu", "enu", {"component": "Up"},
         "55197.5 1 2 3.0\n55198.5 1 2 3.1\n55199.5 1 2 3.2\n",
         ([55197.5, 55198.5, 55199.5], [3.0, 3.1, 3.2])),
        # the repeated epoch is reported and skipped
        ("enu, repeated epoch", "enu", {"component": "Up"},
         "55197.5 1 2 3.0\n55198.5 1 2 3.1\n55198.5 1 2 3.2\n",
         ([55197.5, 55198.5], [3.0, 3.1])),
        ("neu", "neu", {"component": "North"},
         "".join(f"{yf} 1.{k} 2 3\n" for k, yf in enumerate(NEU_YF)),
         ([neu_mjd(float(yf)) for yf in NEU_YF], [1.0, 1.1, 1.2])),
        ("rlrdata", "rlrdata", {},
         "1990.0417;7012;0;0\n1990.1250;7020;0;0\n1990.2083;7030;0;0\n",
         ([47906.75 + 30.4375 * k for k in range(3)], [7012.0, 7020.0,
                                                      7030.0])),
        # the first line is also the last
        ("rlrdata, one line", "rlrdata", {}, "1990.0417;7012;0;0\n",
         ([47906.75], [7012.0])),
    ]

    @staticmethod
    def outcome(r):
        return (r.returncode, r.console, r.stderr, r.dump, r.t, r.x, r.after)

    def test_with_and_without_final_line_feed(self):
        for case, extension, labels, text, truth in self.CASES:
            with self.subTest(case):
                name = "a." + extension
                # the folder named alike in both consoles
                control = {"DataFile": name, "DataDirectory": ".",
                           "interpolate": "no", **labels}
                with_feed = run(control, {name: text})
                without = run(control, {name: text[:-1]})
                if isinstance(truth, str):
                    self.assertEqual(with_feed.returncode, 1)
                    self.assertEqual(with_feed.stderr, truth)
                else:
                    self.assertEqual(with_feed.returncode, 0,
                                     with_feed.stderr)
                    self.assertEqual((with_feed.t, with_feed.x), truth)
                self.assertEqual(self.outcome(without),
                                 self.outcome(with_feed))


INT_MAX = 2 ** 31 - 1   # the range of a C int on x86-64
INT_MIN = -2 ** 31


class IntegerFields(unittest.TestCase):
    """Integer fields of the files ("%d" in their formats) outside the range
    of int: the line is refused with its own message, never read as the
    wrapped value (2**32 + 2010 would be the year 2010, 2**32 the flag 0,
    2**32 + 1 the component 1). The limits themselves are accepted."""

    DAILY = "".join(f"{55197.5 + k} {k}\n" for k in range(40))
    NEU = "".join(f"{2010.0 + k / 365.25:.6f} 1 2 3\n" for k in range(5))
    PSMSL_TAIL = "1990.1250;7020;0;0\n1990.2083;7030;0;0\n"

    def offset_file(self, line):
        return run({"DataFile": "a.mom", "interpolate": "no",
                    "OffsetFile": "off.txt", "component": "North"},
                   {"a.mom": self.DAILY, "off.txt": line + "\n"})

    def enu_offset(self, line):
        return run({"DataFile": "a.enu", "interpolate": "no",
                    "component": "North"},
                   {"a.enu": line + "\n55197.5 1 2 3\n55198.5 1 2 3\n"})

    def neu_offset(self, line):
        return run({"DataFile": "a.neu", "interpolate": "no",
                    "component": "North"}, {"a.neu": line + "\n" + self.NEU})

    def psmsl_first(self, line):
        return run({"DataFile": "a.rlrdata", "interpolate": "no"},
                   {"a.rlrdata": line + "\n" + self.PSMSL_TAIL})

    def psmsl_later(self, line):
        return run({"DataFile": "a.rlrdata", "interpolate": "no"},
                   {"a.rlrdata": "1990.0417;7012;0;0\n" + line + "\n"
                    + self.PSMSL_TAIL})

    def test_out_of_range_refused(self):
        big = 2 ** 32
        form = ("Could not understand line of the offset file off.txt "
                "(expected DD-MM-YYYY East North Up): ")
        cases = [
            (self.offset_file, f"01-02-{big + 2010} 0.1 nan 0.3", form),
            (self.offset_file, f"{big + 1}-02-2010 0.1 nan 0.3", form),
            (self.offset_file, f"01-{INT_MIN - 1}-2010 0.1 nan 0.3", form),
            (self.offset_file, f"01-02-{10 ** 20 + 2010} 0.1 nan 0.3", form),
            (self.enu_offset, f"# offset 55197.5 {big + 1}",
             "Could not understand offset-line:"),
            (self.enu_offset, f"# offset 55197.5 {INT_MAX + 1}",
             "Could not understand offset-line:"),
            (self.neu_offset, f"#Offset 2010.0027 {big + 1}",
             "Could not understand offset-line:"),
            (self.neu_offset, f"# offset 2010.0027 {-big + 1}",
             "Could not understand offset-line:"),
            (self.psmsl_first, f"1990.0417;7012;0;{big}",
             "Direct trouble reading the first line!"),
            (self.psmsl_first, f"1990.0417;{big + 7012};0;0",
             "Direct trouble reading the first line!"),
        ]
        for reader, line, message in cases:
            with self.subTest(line=line):
                r = reader(line)
                self.assertEqual(r.returncode, 1)
                if message.endswith((":", ": ")):
                    message += line
                self.assertEqual(r.stderr, message + "\n")
        for line in [f"1990.1250;7020;0;{big}",
                     f"1990.1250;7020;{-big};0",
                     f"1990.1250;{INT_MIN - 1};0;0"]:
            with self.subTest(line=line):
                r = self.psmsl_later(line)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr, "Unable to understand line: " + line)

    def test_limits_accepted(self):
        # Component INT_MAX is no component: the offset line is skipped.
        r = self.enu_offset(f"# offset 55197.5 {INT_MAX}")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.values("offsets"), [])
        # A negative code applies to no component; INT_MAX (all bits) to
        # every one.
        r = self.neu_offset(f"#Offset 2010.0027 {INT_MIN}\n"
                            f"#Offset 2010.0055 {INT_MAX}")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.values("offsets"), [neu_mjd(2010.0055)])
        # A flag of INT_MAX leaves the month out; the epochs still advance.
        r = self.psmsl_later(f"1990.1250;7020;{INT_MIN};{INT_MAX}")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(same(r.x, [7012.0, NAN, 7020.0, 7030.0]), r.x)
        # The last days of the months, 29 February of leap years included,
        # are dates (Python's calendar gives their MJD).
        for d, mo, y in ((31, 1, 2010), (29, 2, 2000), (29, 2, 2012),
                         (31, 12, 2099), (1, 1, 1801), (30, 11, 2010)):
            with self.subTest(date=(d, mo, y)):
                r = self.offset_file("%02d-%02d-%d 0.1 nan 0.3" % (d, mo, y))
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn("MJD=%d, 0.1, nan, 0.3\n" % mjd_of_date(y, mo, d),
                              r.console)


class ReaderChoice(unittest.TestCase):
    def test_unknown_extensions(self):
        for name in ["site.MOM", "site"]:
            with self.subTest(name=name):
                r = run({"DataFile": name, "DataDirectory": "data",
                         "interpolate": "no"})
                self.assertEqual(r.returncode, 1)
                full = "data/" + name
                ext = "MOM" if "." in name else full
                self.assertEqual(r.stderr,
                                 "Cannot understand which type is : %s\n" % full)
                self.assertEqual(r.console, "extension=%s\n" % ext)

    def test_directory_joined(self):
        for directory in ["data", "data/"]:
            with self.subTest(directory=directory):
                r = run({"DataFile": "site.mom", "DataDirectory": directory,
                         "interpolate": "no"})
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr, "Could not open data/site.mom\n")

    def test_mandatory_labels(self):
        r = run({"DataDirectory": FIXTURES, "interpolate": "no"})
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, "Could not find label: DataFile\n")
        # interpolate is read after the file: its notices come first
        r = run({"DataFile": "obs_plain.mom", "DataDirectory": FIXTURES})
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.console, "Data format: MJD, Observations, Model\n")
        self.assertEqual(r.stderr, "Could not find label: interpolate\n")


if __name__ == "__main__":
    unittest.main()
