// Lapack.h
//
// Prototypes of the LAPACK routines the system calls (Fortran calling
// convention: every argument by address). OpenBLAS provides them.
#ifndef LAPACK_H
#define LAPACK_H

extern "C" {
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda,
             int* info);
void dpotri_(const char* uplo, const int* n, double* a, const int* lda,
             int* info);
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a,
             const int* lda, const int* ipiv, double* b, const int* ldb,
             int* info);
void dtrtri_(const char* uplo, const char* diag, const int* n, double* a,
             const int* lda, int* info);
}

#endif
