/*
 * Host entry point, handing every call unchanged to korvi_mex_entry.
 */
#include "mex.h"
#include "mex_entry.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    korvi_mex_entry(nlhs, plhs, nrhs, prhs);
}
