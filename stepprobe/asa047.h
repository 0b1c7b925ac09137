// asa047.h
//
// Nelder-Mead simplex minimisation in the form of Applied Statistics
// algorithm AS 47 (R. O'Neill, 1971), with its periodic convergence test,
// its local-minimum check around the result and its restarts.
#ifndef ASA047_H
#define ASA047_H

//--- Minimises fn over n variables. IFAULT: 0 converged and passed the
//    local-minimum check, 1 invalid input, 2 evaluation limit exceeded.
void nelmin(double fn(double x[]), int n, double start[], double xmin[],
            double* ynewlo, double reqmin, double step[], int konvge,
            int kcount, int* icount, int* numres, int* IFAULT);

//--- Prints the current local date and time on standard output.
void timestamp(void);

#endif
