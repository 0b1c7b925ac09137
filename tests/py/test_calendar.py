"""Calendar against Python's datetime (proleptic Gregorian, independent of the
Fliegel-Van Flandern formulas) over the supported years 1801 to 2099, and the
ISO 8601 text against exact rational arithmetic on the double's value."""
import datetime
import os
import random
import subprocess
import unittest
from fractions import Fraction

PROBE = os.path.join(os.environ["TOOLS_DIR"], "calendar_probe")
MJD_EPOCH = datetime.date(1858, 11, 17)   # MJD 0
JD_OF_MJD0 = 2400001                      # Julian day number of that date
FIRST_DAY = datetime.date(1801, 1, 1)     # the supported years
LAST_DAY = datetime.date(2099, 12, 31)


def ask(queries):
    r = subprocess.run([PROBE], input="".join(q + "\n" for q in queries),
                       capture_output=True, text=True, timeout=120)
    if r.returncode != 0:
        raise AssertionError("calendar_probe failed: %r" % r.stderr)
    return r.stdout.splitlines()


def mjd_of(date):
    return (date - MJD_EPOCH).days


def iso_truth(mjd):
    """ISO text of the instant nearest to the double's exact value, at the
    millisecond, by exact arithmetic."""
    ms = round(Fraction(mjd) * 86400000)
    t = datetime.datetime(1858, 11, 17) + datetime.timedelta(milliseconds=ms)
    return t.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (t.microsecond // 1000)


def all_days():
    d = FIRST_DAY
    while d <= LAST_DAY:
        yield d
        d += datetime.timedelta(days=1)


class CalendarAgainstDatetime(unittest.TestCase):
    def test_julday_and_caldat_every_day(self):
        days = list(all_days())
        jds = ask(["J %d %d %d" % (d.year, d.month, d.day) for d in days])
        for d, jd in zip(days, jds):
            self.assertEqual(int(jd), mjd_of(d) + JD_OF_MJD0, d)
        back = ask(["C %d" % (mjd_of(d) + JD_OF_MJD0) for d in days])
        for d, ymd in zip(days, back):
            self.assertEqual(ymd, "%d %d %d" % (d.year, d.month, d.day))

    def test_supported_date_every_month_and_day(self):
        # Every (month, day) with month 0..13 and day -1..32 of leap, common
        # and century years, the supported ones and their neighbours: a date
        # exactly when datetime builds it inside 1801..2099.
        cases, truth = [], []
        for year in (1800, 1801, 1900, 1999, 2000, 2011, 2012, 2099, 2100):
            for month in range(0, 14):
                for day in range(-1, 33):
                    cases.append("V %d %d %d" % (year, month, day))
                    try:
                        d = datetime.date(year, month, day)
                        truth.append("1" if FIRST_DAY <= d <= LAST_DAY
                                     else "0")
                    except ValueError:
                        truth.append("0")
        # Compared date by date: unittest's diff of two long lists of "0"
        # and "1" takes many minutes, so a fault would only show as a
        # timeout.
        got = ask(cases)
        self.assertEqual(len(got), len(cases))
        wrong = [(q, t, g) for q, t, g in zip(cases, truth, got) if g != t]
        self.assertFalse(wrong, "%d dates judged unlike datetime "
                         "(query, datetime, calendar_probe)" % len(wrong))

    def test_compute_MJD_and_compute_date(self):
        rng = random.Random(20240501)
        cases = []
        for _ in range(3000):
            d = FIRST_DAY + datetime.timedelta(
                days=rng.randrange((LAST_DAY - FIRST_DAY).days + 1))
            h, mi, s = rng.randrange(24), rng.randrange(60), rng.randrange(60)
            cases.append((d, h, mi, s))
        got = ask(["M %d %d %d %d %d %s" % (d.year, d.month, d.day, h, mi,
                                            float(s).hex())
                   for d, h, mi, s in cases])
        for (d, h, mi, s), text in zip(cases, got):
            truth = mjd_of(d) + Fraction(h * 3600 + mi * 60 + s, 86400)
            # Rounding of a few floating-point operations near 1e5 days.
            self.assertAlmostEqual(float.fromhex(text), float(truth), delta=1e-9)
        # compute_date truncates hour and minute; a whole second stays within
        # the rounding of the day fraction (about 1e-6 s at MJD 1e5).
        mjds = [float.fromhex(t) for t in got]
        back = ask(["D %s" % m.hex() for m in mjds])
        for (d, h, mi, s), m, text in zip(cases, mjds, back):
            y, mo, dd, hh, mm, ss = text.split()
            got_seconds = (int(hh) * 3600 + int(mm) * 60 + float.fromhex(ss))
            day = datetime.date(int(y), int(mo), int(dd))
            total = (day - d).days * 86400 + got_seconds
            self.assertAlmostEqual(total, h * 3600 + mi * 60 + s, delta=1e-4)
            self.assertTrue(0 <= int(hh) < 24 and 0 <= int(mm) < 60)

    def test_iso_text_near_midnight_and_minute_ends(self):
        rng = random.Random(7)
        mjds = [55197.1, 55197.7, 55197.5, 51544.0, 55197.75, -0.25]
        for _ in range(400):
            base = rng.randrange(mjd_of(FIRST_DAY) + 1, mjd_of(LAST_DAY))
            # Just before and after midnight, by less than a millisecond and
            # by a few; and just before a whole minute.
            for eps in (1e-10, 3e-9, 5.7e-9, 1e-8, 2e-8, 5e-8):
                mjds += [base - eps, base + eps, base + 1 - eps]
            minute = Fraction(rng.randrange(1440), 1440)
            mjds += [float(base + minute - Fraction(1, 86400000 * 4))]
        got = ask(["I %s" % m.hex() for m in mjds])
        for m, text in zip(mjds, got):
            self.assertEqual(text, iso_truth(m), repr(m))
            self.assertNotIn(":60.", text)

    def test_rounded_date_fields(self):
        # The fields of the ISO text, as the bias line of the report prints
        # them: the same exact rounding to the millisecond, with the carry.
        rng = random.Random(11)
        mjds = [55000.1, 55197.7, 55197.5, -0.25,
                51543.0 + (1 - 0.4e-3 / 86400)]
        for _ in range(300):
            base = rng.randrange(mjd_of(FIRST_DAY) + 1, mjd_of(LAST_DAY))
            mjds += [base + rng.random(), base - 1e-10,
                     float(base + Fraction(rng.randrange(1440), 1440)
                           - Fraction(1, 86400000 * 4))]
        got = ask(["R %s" % m.hex() for m in mjds])
        for m, text in zip(mjds, got):
            ms = round(Fraction(m) * 86400000)
            t = (datetime.datetime(1858, 11, 17)
                 + datetime.timedelta(milliseconds=ms))
            self.assertEqual(text, "%d %d %d %d %d %d.%03d" % (
                t.year, t.month, t.day, t.hour, t.minute, t.second,
                t.microsecond // 1000), repr(m))
        self.assertEqual(got[0], "2009 6 18 2 24 0.000")

    def test_iso_examples(self):
        cases = {55197.5: "2010-01-01T12:00:00.000Z",
                 51544.0: "2000-01-01T00:00:00.000Z",
                 # A double just below 0.1 of a day rounds to 02:24, with
                 # the minute carried, not 02:23:60.000.
                 55197.1: "2010-01-01T02:24:00.000Z",
                 55197.7: "2010-01-01T16:48:00.000Z",
                 -0.25: "1858-11-16T18:00:00.000Z",
                 # 0.4 ms before midnight: the next day at 00:00:00.000.
                 51543.0 + (1 - 0.4e-3 / 86400): "2000-01-01T00:00:00.000Z"}
        got = ask(["I %s" % m.hex() for m in cases])
        self.assertEqual(got, list(cases.values()))


class CalendarYearRange(unittest.TestCase):
    def check_fatal(self, query, year):
        r = subprocess.run([PROBE], input=query + "\n", capture_output=True,
                           text=True, timeout=60)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, "")
        self.assertEqual(r.stderr, "year %d is out of possible range!\n" % year)

    def test_years_outside_1801_2099_end_the_run(self):
        self.check_fatal("J 1800 12 31", 1800)
        self.check_fatal("J 2100 1 1", 2100)
        self.check_fatal("M 2100 1 1 0 0 0x0p+0", 2100)
        self.check_fatal("C %d" % (mjd_of(datetime.date(1800, 12, 31)) + JD_OF_MJD0), 1800)
        self.check_fatal("D %s" % float(mjd_of(datetime.date(2100, 1, 1))).hex(), 2100)
        self.check_fatal("I %s" % float(mjd_of(datetime.date(1800, 12, 31)) + 0.5).hex(), 1800)
        # 2099-12-31 23:59:59.9999 prints as the next midnight, in 2100.
        self.check_fatal("I %s" % (float(mjd_of(datetime.date(2100, 1, 1))) - 1e-9).hex(), 2100)

    def test_supported_epochs_are_those_with_a_date(self):
        # An epoch is supported exactly when its date, rounded to the
        # millisecond, falls in 1801 to 2099 by Python's calendar; asking
        # never ends the run.
        first = float(mjd_of(FIRST_DAY))
        end = float(mjd_of(LAST_DAY) + 1)
        ms = 1.0 / 86400000
        mjds = [first, first - 0.4 * ms, first - 0.6 * ms, first - 1.0,
                end - 0.6 * ms, end - 0.4 * ms, end, end - 1.0, 55197.5,
                1055019.0, -1e6, 1e9, 1e300, -1e300]
        got = ask(["S %s" % m.hex() for m in mjds])
        for m, answer in zip(mjds, got):
            try:
                year = (datetime.datetime(1858, 11, 17) + datetime.timedelta(
                    milliseconds=round(Fraction(m) * 86400000))).year
            except OverflowError:  # beyond Python's years 1 to 9999
                year = None
            supported = year is not None and 1801 <= year <= 2099
            self.assertEqual(answer, "1" if supported else "0", repr(m))
        self.assertEqual(ask(["S nan", "S inf", "S -inf"]), ["0", "0", "0"])

    def test_non_finite_epoch_ends_the_run(self):
        r = subprocess.run([PROBE], input="I nan\n", capture_output=True,
                           text=True, timeout=60)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, "MJD nan is out of possible range!\n")


if __name__ == "__main__":
    unittest.main()
