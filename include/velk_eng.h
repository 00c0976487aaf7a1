/* velk_eng.h -- public interface of the velk_eng chain-evaluation library.

   velk_eng evaluates, at a given time, the output of a chain of transport
   paths in series: a decaying (first-order) or solubility-limited source,
   one-dimensional advection-dispersion legs with retardation and decay, and
   divisors.  The value is found by numerical Laplace inversion on Talbot's
   contour or, for the simplest chains, by closed-form formulas.

   The library keeps no state between calls, allocates no memory, writes
   nothing but the result cells of ManypathArray (and one fatal report, see
   below), and may be called from many threads at once.
*/
#ifndef VELK_ENG_H
#define VELK_ENG_H

#include <stdint.h>

/* The library's version: libvelk_eng.so.MAJOR is its shared-object name. */
#define VELK_ENG_VERSION_MAJOR 0
#define VELK_ENG_VERSION_MINOR 1
#define VELK_ENG_VERSION_PATCH 0

/* Export and calling-convention macros, defined once for every target.
   VELK_CALL is stdcall on 32-bit Windows (the convention its hosts expect)
   and empty elsewhere.  VELK_EXPORT marks the two entry points as the only
   exported symbols of the library. */
#if defined(_WIN32) && !defined(_WIN64)
#  define VELK_CALL __stdcall
#else
#  define VELK_CALL
#endif

#if defined(_WIN32)
#  if defined(VELK_BUILDING_LIBRARY)
#    define VELK_EXPORT __declspec(dllexport)
#  else
#    define VELK_EXPORT
#  endif
#elif defined(__GNUC__)
#  define VELK_EXPORT __attribute__((visibility("default")))
#else
#  define VELK_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Special results.  Every other result is a computed value, never negative;
   a computed value below VELK_RESULT_FLOOR is returned as 0.0. */
#define VELK_NO_OUTPUT                0.0    /* see Manypath: no output     */
#define VELK_CLOSED_FORM_UNSUPPORTED (-2.0)  /* ClosedFormUnsupported       */
#define VELK_NEGATIVE_TERM_COUNT     (-3.0)  /* NegativeTermCount           */
#define VELK_MALFORMED_PATH_LIST     (-4.0)  /* MalformedPathList           */
#define VELK_ZERO_DISPERSIVITY       (-999.0) /* ZeroDispersivity           */
#define VELK_RESULT_FLOOR             1e-40  /* ResultFloor                 */

/* Summation methods (the `method` argument). */
#define VELK_DIRECT_SUM            0
#define VELK_FORWARD_RECURRENCE    1
#define VELK_BACKWARD_RECURRENCE (-1)

/* The path list.
   A chain is a flat array of doubles made of records laid end to end:
     element 0  kind code, element 1  record length in elements (counting
     elements 0 and 1), then the kind's parameters.
   Kinds (tested in this order, with exact comparisons):
     0      first-order source: rate k, decay lambda, inventory M,
            start time t0, amplitude a                     (length >= 7)
     -2     solubility-limited source: k, lambda, M, t0, a, and three factors
            whose product is the dissolved capacity; must be the first record
                                                             (length >= 10)
     < 0    divisor d: divides the output by d              (length >= 3)
     > 0    advection-dispersion leg: velocity v, dispersivity alpha,
            retardation R, decay mu, length L               (length >= 7)
   The next record starts at the truncated running sum of the lengths; the
   walk ends at the first start not below *pathListLength.  The first record
   is always read, and element 6 of the list is read by every call, so the
   array must hold at least 7 elements and every element the walk reaches.
   A chain holding a solubility-limited source together with a first-order
   source of nonzero start time is evaluated, but its result has no
   consistent meaning (the two set different inversion times).
   Nothing is released at or before a source's start time: every evaluation
   time t <= t0 gives 0.0, in both entry points, for both kinds of source.
   Builds before version 0.1.0 held to this only for t0 != 0 (and in the
   closed form and ManypathArray's solubility-limited source): with t0 = 0
   the contour mode inverted a time t <= 0 as it stood and returned
   meaningless values.  No other value differs from those builds. */

/* Manypath: the output of one chain at one time.

   time            evaluation time t
   shift           real shift of Talbot's contour (0 is usual)
   aspect          scale of the contour's imaginary part (1 is usual)
   scale           contour scale; the contour parameter is scale / t
   method          VELK_DIRECT_SUM, VELK_FORWARD_RECURRENCE or
                   VELK_BACKWARD_RECURRENCE; ignored when terms is 0
   terms           number of contour nodes N (20 to 64 is usual);
                   0 selects the closed form, negative is an error
   pathListLength  address of the element count of the path list (0..65535)
   reserved        never read
   paths           address of element 0 of the path list

   Returns the computed value, or one special result:
     0.0     element 6 of the list is not positive (checked first); the time
             lies at or before a source's start time (for a start time of 0,
             every time <= 0; the first record in chain order that ends the
             evaluation decides); method is invalid (contour mode); or the
             value fell below VELK_RESULT_FLOOR
     -2.0    terms is 0 and the chain has no closed form: only a first-order
             source alone or with one leg, plus any divisors, has one
     -3.0    terms is negative
     -4.0    the record lengths do not walk the list forward to its end
             (a running length sum that is not a number or overflows, a start
             before element 0, or more than 65536 records visited)
     -999.0  terms is positive and a leg has dispersivity exactly 0
   In the contour mode a solubility-limited source that is not the first
   record ends the process: three lines on the standard error stream, then
   exit status 1. */
VELK_EXPORT double VELK_CALL Manypath(double time, double shift,
                                      double aspect, double scale,
                                      int32_t method, int32_t terms,
                                      const uint16_t *pathListLength,
                                      int32_t reserved, const double *paths);

/* ManypathArray: the outputs of many chains at many times.

   times           array of timeCount evaluation times
   shift .. reserved  as for Manypath, shared by every chain
   pathRows        element 0 of row 0; row r starts at element r * rowStride
                   and holds a path list of *pathListLength elements
   rowCount        number of chains; timeCount  number of times
   rowStride       distance in elements between the starts of two rows
   results         rowCount * timeCount cells, row-major: cell (r, i) is
                   results[r * timeCount + i]

   Each cell holds what Manypath gives for that time and row, special
   results included, except that a solubility-limited source decides its
   regime by one depletion-time formula.  A row whose element 6 is not positive is set to zeros.  With
   rowCount or timeCount <= 0 nothing is written.  Returns results[0] after
   the call. */
VELK_EXPORT double VELK_CALL ManypathArray(const double *times, double shift,
                                           double aspect, double scale,
                                           int32_t method, int32_t terms,
                                           const uint16_t *pathListLength,
                                           int32_t reserved,
                                           const double *pathRows,
                                           int32_t rowCount, int32_t timeCount,
                                           int32_t rowStride, double *results);

#ifdef __cplusplus
}
#endif

#endif /* VELK_ENG_H */
