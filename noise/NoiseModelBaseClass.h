// NoiseModelBaseClass.h
//
// Interface of one noise component. The combined noise model holds one to
// five components through it and is the only caller of these operations.
//
// Conventions shared by every component:
//  - Parameters whose value is NaN when the component is built are estimated;
//    they occupy the component's slice of the noise parameter vector, of
//    exactly get_Nparam() entries. When that count is 0 the pointer handed
//    in may point at another component's entries or be null: a component
//    reads and writes only the entries it owns.
//  - get_covariance, compute_penalty and show take estimated values from the
//    slice; compute_G and compute_impulse_response use the values stored by
//    set_noise_parameters (and the fixed ones).
#ifndef NOISEMODELBASECLASS_H
#define NOISEMODELBASECLASS_H

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "Control.h"
#include "exact_text.h"
#include "range_penalty.h"

class NoiseModelBaseClass
{
 public:
  virtual ~NoiseModelBaseClass(void) = default;

  //--- Autocovariance at lags 0..m-1 for unit driving-noise variance
  //    (t[0] is the variance); m >= 1, t holds at least m values.
  virtual void get_covariance(double* param, int m, double* t) = 0;

  //--- Console and results-file report; sigma is the standard deviation of
  //    this component's driving noise.
  virtual void show(double* param, double* error, double sigma) = 0;

  //--- Number of estimated parameters, the length of the slice.
  virtual int get_Nparam(void) = 0;

  //--- Fixed fractional difference (0 for components without one).
  virtual double get_d_fixed(void) = 0;

  //--- 0 inside the admissible region; otherwise clamps the offending
  //    entries of the slice in place and returns the summed cost.
  virtual double compute_penalty(double* param) = 0;

  //--- Console entry of the parameter values (noisecurve).
  virtual void set_noise_parameters(double* param) = 0;

  //--- Spectral shape for unit driving-noise variance at the angular
  //    frequency lambda = 2*pi*f/fs in radians per sample.
  virtual double compute_G(double lambda) = 0;

  //--- First m coefficients of the causal filter that turns unit-variance
  //    white noise into this component's noise.
  virtual void compute_impulse_response(int m, double* h) = 0;

  //--- Values typed in rather than estimated (TrueParams) must lie where the
  //    estimator would accept them, the region where compute_penalty is 0:
  //    outside it the likelihood clamps a copy and adds the penalty, so that
  //    another vector than the typed one would be used without notice.
  //    Returns "" when the slice (finite values) lies inside the region;
  //    otherwise one line per parameter outside it, each ending in '\n',
  //    made with outside_region_text. first is the index of the slice's
  //    first entry in the noise parameter vector and name the component's
  //    name in NoiseModels; both serve the text only. The slice is not
  //    changed. A component without estimated parameters has nothing to
  //    test.
  virtual std::string region_violation(double*, int, const std::string&)
  {
    return std::string();
  }

  //--- "value 1 (d of Powerlaw)" for one entry of the noise parameter
  //    vector, "values 0 to 2 (AR[1] to AR[3] of ARFIMA)" for several: the
  //    subject of a line of region_violation.
  static std::string entries_text(int first, int count,
                                  const std::string& parameters)
  {
    if (count == 1)
      return "value " + std::to_string(first) + " (" + parameters + ")";
    return "values " + std::to_string(first) + " to " +
           std::to_string(first + count - 1) + " (" + parameters + ")";
  }

  //--- One line of region_violation: subject, what lies outside, and the
  //    region, e.g. "value 1 (d of Powerlaw) is 0.6, outside the region the
  //    estimator accepts: -0.5 to 0.499".
  static std::string outside_region_text(const std::string& subject,
                                         const std::string& finding,
                                         const std::string& region)
  {
    return subject + " " + finding +
           ", outside the region the estimator accepts: " + region + "\n";
  }

  //--- The line for a single parameter whose region is an interval given
  //    as text ("-0.5 to 0.499", "1e-06 or more"); numbers with exact_text,
  //    so that a value just beyond a bound does not print as the bound.
  static std::string outside_region_text(int index, const std::string& parameter,
                                         double value,
                                         const std::string& region)
  {
    return outside_region_text(entries_text(index, 1, parameter),
                               "is " + exact_text(value), region);
  }

  //--- "lo to hi" with exact_text.
  static std::string interval_text(double lo, double hi)
  {
    return exact_text(lo) + " to " + exact_text(hi);
  }

  //--- The line for a parameter whose region is the interval [lo, hi] that
  //    range_penalty keeps it in, or "" when value lies inside it.
  static std::string range_violation(double value, double lo, double hi,
                                     int index, const std::string& parameter)
  {
    double clamped = value;
    if (!(range_penalty(clamped, lo, hi, 1.0) > 0.0)) return std::string();
    return outside_region_text(index, parameter, value, interval_text(lo, hi));
  }

  //--- The mandatory label PhysicalUnit that every component reads for its
  //    report; absent, the run ends with the reader's message.
  static std::string read_physical_unit(void)
  {
    std::string unit;
    try {
      Control::getInstance("driftfit.ctl")->get_string("PhysicalUnit", unit);
    } catch (std::exception& e) {
      std::cerr << e.what() << std::endl;
      exit(EXIT_FAILURE);
    }
    return unit;
  }

  //--- A mandatory number of the control file; absent or unreadable, the
  //    run ends with the reader's message.
  static double read_required_double(const std::string& label)
  {
    try {
      return Control::getInstance("driftfit.ctl")->get_double(label);
    } catch (std::exception& e) {
      std::cerr << e.what() << std::endl;
      exit(EXIT_FAILURE);
    }
  }

  static int read_required_int(const std::string& label)
  {
    try {
      return Control::getInstance("driftfit.ctl")->get_int(label);
    } catch (std::exception& e) {
      std::cerr << e.what() << std::endl;
      exit(EXIT_FAILURE);
    }
  }

  //--- An optional number of the control file that fixes a parameter:
  //    false, value untouched, when the label cannot be read (the
  //    parameter is then estimated).
  static bool read_optional_double(const std::string& label, double& value)
  {
    try {
      value = Control::getInstance("driftfit.ctl")->get_double(label);
      return true;
    } catch (std::exception&) {
      return false;
    }
  }

  //--- Reads one number typed at the console. An answer that is no number
  //    (or the end of the input) would otherwise leave the value undefined
  //    and every later prompt unanswered, so it ends the run; what names
  //    the requested value in the message.
  static double read_console_double(const std::string& what)
  {
    double value;
    if (!(std::cin >> value)) {
      std::cerr << std::endl
                << "Could not read a number for " << what << std::endl;
      exit(EXIT_FAILURE);
    }
    return value;
  }
};

#endif
