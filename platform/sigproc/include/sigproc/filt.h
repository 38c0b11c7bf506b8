/* SPDX-License-Identifier: MIT */
/* Biquad designs. Coefficients come out as b0, b1, b2, a1, a2 of
   (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2). */
#ifndef SIGPROC_FILT_H
#define SIGPROC_FILT_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define SP_API __attribute__((visibility("default")))
#else
#define SP_API
#endif

/* Second-order high-pass and low-pass at `corner_hz`; a quality of -1.0 (or any value not
   above 0) means the Butterworth default 1/sqrt(2). */
SP_API void sp_filt_hp(double *b0, double *b1, double *b2, double *a1, double *a2,
                       double sample_rate_hz, double corner_hz, double quality);
SP_API void sp_filt_lp(double *b0, double *b1, double *b2, double *a1, double *a2,
                       double sample_rate_hz, double corner_hz, double quality);
/* First-order exponential running average with time constant `tau_s` seconds, as a biquad
   whose second-order coefficients are zero; unity gain at DC. */
SP_API void sp_filt_rma(double *b0, double *b1, double *b2, double *a1, double *a2,
                        double sample_rate_hz, double tau_s);

#ifdef __cplusplus
}
#endif

#endif
