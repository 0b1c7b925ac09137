// likelihood_probe.cpp
//
// Drives the likelihood machinery in a process of its own, so that Python
// can compare its numbers with a dense generalised least-squares solution.
//
//   likelihood_probe CTL solve P...          compute_LeastSquares, then
//                                            compute_L_and_ICs at P
//   likelihood_probe CTL compute P...        minus the log-likelihood at P
//                                            and P afterwards
//   likelihood_probe CTL search P...         solve as above; then the trial
//                                            offset at the second epoch,
//                                            rebuilt design matrix and
//                                            method, compute, compute_BIC_cs
//                                            ("BIC_c") and the literal
//                                            per-epoch solve ("oracle")
//   likelihood_probe CTL brute P... -- I...  trial offset moved to epoch I
//                                            (each in turn): rebuilt model,
//                                            compute_LeastSquares and
//                                            compute_L_and_ICs
//   likelihood_probe CTL durbin              the fast method's Durbin
//                                            recursion on the m values of
//                                            gamma read from standard input
//   likelihood_probe CTL gaps P...           solve as above, with the gap
//                                            rows and the Cholesky factor U
//                                            of F'T^-1F (row-major g x g)
//   likelihood_probe CTL products N          step1 on m values of gamma,
//                                            then step2 on N columns of m
//                                            values (all from standard
//                                            input, column after column):
//                                            "AV" and "BV", column-major
//
// Results are one line "RESULT {json}" with 17 significant digits; all
// other output is the programs' own console text.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <fftw3.h>

#include "AmmarGrag.h"
#include "Control.h"
#include "DesignMatrix.h"
#include "JSON.h"
#include "Likelihood.h"
#include "MLEBase.h"
#include "Observations.h"
#include "literal_search.h"

namespace {

void usage(void)
{
  std::cerr << "usage: likelihood_probe CTL "
               "solve|compute|search|brute|durbin|gaps|products P..."
            << std::endl;
  exit(EXIT_FAILURE);
}

double number(const char* text)
{
  char* end = nullptr;
  const double value = strtod(text, &end);
  if (end == text) usage();
  return value;
}

std::string json_number(double v)
{
  char buffer[64];
  if (v != v) return "NaN";
  if (v > 1e308) return "Infinity";
  if (v < -1e308) return "-Infinity";
  snprintf(buffer, sizeof(buffer), "%.17g", v);
  return buffer;
}

std::string json_list(const double* v, std::size_t n)
{
  std::string s = "[";
  for (std::size_t i = 0; i < n; i++) {
    if (i > 0) s += ", ";
    s += json_number(v[i]);
  }
  return s + "]";
}

//--- The solve results and criteria of the current method object
std::string results(const MLEBase* e)
{
  const std::size_t P = static_cast<std::size_t>(e->Ncols);
  std::vector<double> C(e->C_theta, e->C_theta + P * P);
  std::string s = "{";
  s += "\"Ncols\": " + std::to_string(e->Ncols);
  s += ", \"m\": " + std::to_string(e->m);
  s += ", \"Ngaps\": " + std::to_string(e->Ngaps);
  s += ", \"Nnoise\": " + std::to_string(e->Nnoise);
  s += ", \"theta\": " + json_list(e->theta, P);
  s += ", \"C_theta\": " + json_list(C.data(), P * P);
  s += ", \"driving_noise\": " + json_number(e->driving_noise);
  s += ", \"ln_det_C\": " + json_number(e->ln_det_C);
  s += ", \"ln_det_I\": " + json_number(e->ln_det_I);
  s += ", \"ln_det_HH\": " + json_number(e->ln_det_HH);
  s += ", \"ln_L\": " + json_number(e->ln_L);
  s += ", \"AIC\": " + json_number(e->AIC);
  s += ", \"BIC\": " + json_number(e->BIC);
  s += ", \"BIC_c\": " + json_number(e->BIC_c);
  s += ", \"RMLE\": " + json_number(e->RMLE);
  s += ", \"first_offset_col\": " +
       std::to_string(DesignMatrix::first_offset_col);
  return s + "}";
}

//--- Offset list changed: the design matrix and the method are rebuilt from
//    it, as the offset search does.
void rebuild_model(void)
{
  delete DesignMatrix::singleton;
  DesignMatrix::singleton = nullptr;
  DesignMatrix::getInstance();
  Likelihood::getInstance().reset_method();
}

double second_epoch(void)
{
  double t0, t1;
  Observations& observations = Observations::getInstance();
  observations.get_t0t1(t0, t1);
  return t0 + 1.0 / (86400.0 * observations.get_fs());
}

AmmarGrag& fast_method(void)
{
  AmmarGrag* method =
      dynamic_cast<AmmarGrag*>(Likelihood::getInstance().estimator);
  if (method == nullptr) {
    std::cerr << "this command needs LikelihoodMethod AmmarGrag" << std::endl;
    exit(EXIT_FAILURE);
  }
  return *method;
}

void solve(std::vector<double>& param)
{
  Likelihood& likelihood = Likelihood::getInstance();
  likelihood.compute_LeastSquares(param.data());
  likelihood.compute_L_and_ICs(param.data());
  std::cout << "RESULT " << results(likelihood.estimator) << std::endl;
}

void compute(std::vector<double>& param)
{
  const double value = Likelihood::getInstance().compute(param.data());
  std::cout << "RESULT {\"compute\": " << json_number(value)
            << ", \"param\": " << json_list(param.data(), param.size())
            << "}" << std::endl;
}

void search(std::vector<double>& param)
{
  solve(param);
  Observations& observations = Observations::getInstance();
  observations.add_offset(second_epoch());
  rebuild_model();
  Likelihood& likelihood = Likelihood::getInstance();
  //--- as stepprobe: the set-up solve may be singular at the second epoch
  likelihood.estimator->singular_normal_is_fatal = false;
  const double value = likelihood.compute(param.data());
  const int m = likelihood.estimator->m;
  std::vector<double> BIC_c(static_cast<std::size_t>(m), -1.0);
  likelihood.estimator->compute_BIC_cs(BIC_c.data());
  std::vector<double> oracle(static_cast<std::size_t>(m), -1.0);
  LiteralSearch(fast_method()).run(oracle.data());
  std::cout << "RESULT {\"compute\": " << json_number(value)
            << ", \"BIC_c\": " << json_list(BIC_c.data(), BIC_c.size())
            << ", \"oracle\": " << json_list(oracle.data(), oracle.size())
            << "}" << std::endl;
}

void brute(std::vector<double>& param, const std::vector<long>& epochs)
{
  Observations& observations = Observations::getInstance();
  int m = 0;
  double *t = nullptr, *x = nullptr;
  observations.get_values(m, &t, &x);
  observations.add_offset(second_epoch());
  std::vector<double> list;
  observations.get_offsets(list);
  const int last = static_cast<int>(list.size()) - 1;

  std::string s = "{";
  for (std::size_t k = 0; k < epochs.size(); k++) {
    observations.change_offset(last, t[epochs[k]]);
    rebuild_model();
    Likelihood& likelihood = Likelihood::getInstance();
    likelihood.compute_LeastSquares(param.data());
    likelihood.compute_L_and_ICs(param.data());
    if (k > 0) s += ", ";
    s += "\"" + std::to_string(epochs[k]) +
         "\": " + results(likelihood.estimator);
  }
  std::cout << "RESULT " << s << "}" << std::endl;
  delete[] t;
  delete[] x;
}

void durbin(void)
{
  AmmarGrag* method = &fast_method();
  const std::size_t m = static_cast<std::size_t>(method->m);
  std::vector<double> gamma(m);
  for (std::size_t i = 0; i < m; i++) {
    if (!(std::cin >> gamma[i])) usage();
  }
  const double lndet = method->step1(gamma.data(), &method->l1, &method->l2);
  std::cout << "RESULT {\"lndet\": " << json_number(lndet)
            << ", \"l1\": " << json_list(method->l1, m)
            << ", \"l2\": " << json_list(method->l2, m) << "}" << std::endl;
}

//--- After a solve: the rows of the gaps and U, the upper Cholesky factor of
//    F'T^-1F, so that U'U can be held against the dense inverse of T.
void gaps(std::vector<double>& param)
{
  Likelihood& likelihood = Likelihood::getInstance();
  likelihood.compute_LeastSquares(param.data());
  likelihood.compute_L_and_ICs(param.data());
  const AmmarGrag& method = fast_method();
  const std::size_t g = static_cast<std::size_t>(method.Ngaps);
  std::vector<double> rows(g), U(g * g);
  for (std::size_t k = 0; k < g; k++) {
    rows[k] = method.gap_rows[k];
    for (std::size_t j = 0; j < g; j++) U[k * g + j] = method.FCF[k + j * g];
  }
  std::string s = results(&method);
  s.pop_back();
  std::cout << "RESULT " << s << ", \"gap_rows\": "
            << json_list(rows.data(), g)
            << ", \"U\": " << json_list(U.data(), g * g) << "}" << std::endl;
}

//--- The FFT products: each column, zero-padded to the FFT length, goes
//    through the method's forward plan into an aligned slot of its own (the
//    new-array interface needs the planning alignment) and is then copied
//    into column i of Y, Nbins complex values per column.
void products(long n)
{
  AmmarGrag& method = fast_method();
  const std::size_t m = static_cast<std::size_t>(method.m);
  const std::size_t L = static_cast<std::size_t>(method.Nfft);
  const std::size_t Nbins = static_cast<std::size_t>(method.Nbins);
  if (n < 1) usage();
  const std::size_t N = static_cast<std::size_t>(n);

  std::vector<double> gamma(m), V(m * N);
  for (double& v : gamma) {
    if (!(std::cin >> v)) usage();
  }
  for (double& v : V) {
    if (!(std::cin >> v)) usage();
  }
  method.step1(gamma.data(), &method.l1, &method.l2);

  double* slot = fftw_alloc_real(L);
  fftw_complex* cslot = fftw_alloc_complex(Nbins);
  fftw_complex* Y = fftw_alloc_complex(Nbins * N);
  for (std::size_t i = 0; i < N; i++) {
    for (std::size_t j = 0; j < L; j++) slot[j] = j < m ? V[i * m + j] : 0.0;
    fftw_execute_dft_r2c(method.plan_forward, slot, cslot);
    for (std::size_t j = 0; j < Nbins; j++) {
      Y[i * Nbins + j][0] = cslot[j][0];
      Y[i * Nbins + j][1] = cslot[j][1];
    }
  }
  std::vector<double> AV(m * N), BV(m * N);
  method.step2(static_cast<int>(n), Y, AV.data(), BV.data());
  std::cout << "RESULT {\"Nfft\": " << method.Nfft
            << ", \"l1\": " << json_list(method.l1, m)
            << ", \"l2\": " << json_list(method.l2, m)
            << ", \"AV\": " << json_list(AV.data(), m * N)
            << ", \"BV\": " << json_list(BV.data(), m * N) << "}"
            << std::endl;
  fftw_free(slot);
  fftw_free(cslot);
  fftw_free(Y);
}

}  // namespace

int main(int argc, char* argv[])
{
  if (argc < 3) usage();
  Control::getInstance(argv[1]);
  JSON::getInstance("probe.json");
  const std::string command = argv[2];

  std::vector<double> param;
  std::vector<long> epochs;
  bool after_separator = false;
  for (int i = 3; i < argc; i++) {
    if (std::string(argv[i]) == "--") {
      after_separator = true;
    } else if (after_separator) {
      epochs.push_back(static_cast<long>(number(argv[i])));
    } else {
      param.push_back(number(argv[i]));
    }
  }
  if (param.empty()) param.push_back(0.0);  // never read when Nnoise is 0

  if (command == "solve") {
    solve(param);
  } else if (command == "compute") {
    compute(param);
  } else if (command == "search") {
    search(param);
  } else if (command == "brute") {
    brute(param, epochs);
  } else if (command == "durbin") {
    durbin();
  } else if (command == "gaps") {
    gaps(param);
  } else if (command == "products") {
    products(static_cast<long>(param[0]));
  } else {
    usage();
  }
  return EXIT_SUCCESS;
}
