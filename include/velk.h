/* velk.h -- public interface of the velk accurate engine.

   The accurate engine evaluates the same chains as velk_eng (the same path
   list layout, see velk_eng.h) and returns the true inverse Laplace
   transform of the chain's transfer function: every value to a requested
   relative accuracy (1e-12 by default) with an estimate of its absolute
   error.  It does not reproduce velk_eng's values: velk_eng follows a fixed
   definition (a ten-digit pi, a fixed contour, a result floor), this engine
   computes what that definition approximates.

   What a chain means here.  The records are read by velk_eng's walk and the
   chain's transfer function is the product of theirs:
     first-order source [0, len, k, lambda, M, t0, a]
         releases a*M*exp(-lambda*t0)*exp(-k*(t - t0)) from t0 on
         (total release a*M*exp(-lambda*t0)/k);
     solubility-limited source [-2, len, k, lambda, M, t0, a, c1, c2, c3]
         (first record only) with dissolved capacity X = c1*c2*c3: while an
         excess inventory lasts (until the depletion time td) it releases
         a*X per unit time from t0 on, then a*X*exp(-k*(t - td)); when the
         excess is gone before t0, a*X*exp(-lambda*(t0 - td))*exp(-k*(t - t0))
         from t0 on; with no excess, as a first-order source.  td is
         t0 + (M - X - X*lambda*t0)/(X*k) when the excess outlasts t0
         (M - X*lambda*t0 > X), else (M - X)/(X*lambda);
     divisor [d < 0 code, len, d] divides the output by d;
     advection-dispersion leg [code > 0, len, v, alpha, R, mu, L]
         exp((L/(2 alpha))*(1 - sqrt(1 + 4*alpha*R*(s + mu)/v))).
   Nothing is released before a source's start time, so every value at or
   before it is exactly 0, also for a start time of 0.  Values are never
   negative; a value below the underflow limit (about 1e-300) is 0 with an
   error estimate.

   The engine keeps no state, allocates nothing per call beyond a bounded
   amount (the batch entry starts its worker threads), writes nothing but
   the caller's result arrays, and may be called from many threads at once.
*/
#ifndef VELK_H
#define VELK_H

/* The engine's version: libvelk.so.MAJOR is its shared-object name. */
#define VELK_VERSION_MAJOR 0
#define VELK_VERSION_MINOR 1
#define VELK_VERSION_PATCH 0

#if defined(_WIN32)
#  if defined(VELK_BUILDING_ENGINE)
#    define VELK_API __declspec(dllexport)
#  else
#    define VELK_API
#  endif
#elif defined(__GNUC__)
#  define VELK_API __attribute__((visibility("default")))
#else
#  define VELK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The default relative tolerance, chosen by a tolerance <= 0. */
#define VELK_DEFAULT_TOLERANCE 1e-12

/* Statuses.  Every value is finite with a status >= 0, or NaN with a
   negative status; never an infinity.  0: every estimate is within the
   tolerance.  A positive status is the number of times whose estimate is
   not (error > tolerance * |value| with a value above the underflow limit):
   the work budget ran out first (see below), or the tolerance was finer
   than VELK_MINIMUM_TOLERANCE; the values are still the best the engine
   could compute and their errors (which may be infinite) say how good they
   are.  A negative status means the chain (or an argument) cannot be
   evaluated: every value and error of the call is written as NaN. */
#define VELK_OK                                0
#define VELK_ERROR_BAD_ARGUMENT              (-1) /* null array, count < 0, length < 7 */
#define VELK_ERROR_MALFORMED_PATH_LIST       (-2) /* lengths do not walk the list to its end */
#define VELK_ERROR_MISPLACED_SOLUBILITY_SOURCE (-3) /* kind -2 not the first record */
#define VELK_ERROR_ZERO_DISPERSIVITY         (-4) /* a leg of dispersivity 0 */
#define VELK_ERROR_NON_FINITE_PARAMETER      (-5) /* NaN or infinity in a visited record */
#define VELK_ERROR_PARAMETER_OUT_OF_RANGE    (-6) /* e.g. velocity <= 0, divisor <= 0 */
#define VELK_ERROR_TOO_MANY_RECORDS          (-7) /* more legs or sources than supported */
#define VELK_ERROR_NON_FINITE_TIME           (-8) /* a time that is NaN or infinite */
#define VELK_ERROR_OVERFLOW                  (-9) /* a value beyond the largest double */
#define VELK_ERROR_NOT_REPRESENTABLE        (-10) /* a quantity on the way to a value
                                                     left the range of doubles */
#define VELK_ERROR_OUT_OF_RESOURCES         (-11) /* memory or threads ran out */
#define VELK_ERROR_STORAGE_LEG_IN_DECAY_CHAIN (-12) /* a matrix-diffusion or exchange
                                                     leg in a decay chain */
#define VELK_ERROR_DECAY_CHAIN_MISMATCH     (-13) /* decay-chain and single-substance
                                                     records mixed (see below) */

/* The finest relative tolerance the engine works to: a value rounded to a
   double, with the rounding of its last operations, is known to a few
   1e-16 at best.  A finer tolerance is worked to this one, and a time whose
   error is above the tolerance asked counts in the positive status. */
#define VELK_MINIMUM_TOLERANCE 1e-15

/* The coarsest relative tolerance the engine works to: a value known to a
   tenth.  A coarser tolerance (one that would accept any value at all) is
   worked to this one, and the values are judged against the one asked. */
#define VELK_MAXIMUM_TOLERANCE 0.1

/* The work budget.  Each value may take at most VELK_VALUE_WORK_BUDGET
   units of work, a unit being one contour node of one leg (a node of a
   chain with L legs costs L + 1 units) in double precision, about 4 ns of
   a current core; a node in double-double precision costs
   VELK_DOUBLE_DOUBLE_NODE_COST units, one in quad precision
   VELK_QUAD_NODE_COST units (what they take, measured against the double
   node).  Within that budget a term is inverted by its closed form, then on
   a contour refined (its step halved) at most 3 times in double precision,
   then in double-double and at last in quad precision, each refined at
   most 3 times; no contour takes more than 20000 nodes.  A value whose
   budget runs out returns its best estimate so far with its error, and
   counts in the positive status.  A gradient row (a value and its
   derivatives) may take VELK_GRADIENT_WORK_BUDGET units, shared by its
   value, its derivative sums and the values its differences are taken of.
   Before its times are evaluated one by one, a curve's ascending times
   share contours, a window of up to 64 times at most 20000 double-precision
   nodes per source term, whose values are taken where they meet the
   tolerance. */
#define VELK_VALUE_WORK_BUDGET 20000000.0
#define VELK_DOUBLE_DOUBLE_NODE_COST 100.0
#define VELK_QUAD_NODE_COST 400.0
#define VELK_GRADIENT_WORK_BUDGET 160000000.0

/* velk_evaluate: one chain at count times (a breakthrough curve).

   path_list  element 0 of the path list (velk_eng's layout)
   length     its element count (7 .. 65535)
   times      count evaluation times, in any order; times at or before a
              source's start give 0
   count      number of times (0 is allowed and computes nothing)
   tolerance  requested relative accuracy; <= 0 selects 1e-12
   values     count results: the output of the chain at each time
   errors     count estimates of the absolute error of each value

   Returns VELK_OK, a positive count of times whose estimate missed the
   tolerance, or a negative VELK_ERROR_* status (a value beyond the largest
   double gives VELK_ERROR_OVERFLOW).  Nothing escapes as an exception. */
VELK_API int velk_evaluate(const double *path_list, int length,
                           const double *times, int count, double tolerance,
                           double *values, double *errors);

/* velk_evaluate_batch: many chains at the same times.

   path_rows   element 0 of row 0; row r starts at element r * row_stride
   row_count   number of chains
   row_stride  distance in elements between two rows
   lengths     row_count element counts, or NULL: every row holds row_stride
               elements
   times, count, tolerance  as for velk_evaluate, shared by every row
   threads     worker threads; 0 uses every core this process may run on
               (its CPU affinity mask).  Results do not depend on the thread
               count, bit for bit.  Workers the system will not start
               (threads or memory exhausted) are done without: the rows are
               evaluated by the workers that did start, at least the calling
               thread.
   values      row_count * count results, row-major: row r, time i at
               values[r * count + i]; errors likewise
   row_status  row_count statuses as velk_evaluate returns them, or NULL

   Returns VELK_OK when every row's status is VELK_OK, else the number of
   rows whose status is not, or VELK_ERROR_BAD_ARGUMENT for bad arguments
   (then nothing is written). */
VELK_API int velk_evaluate_batch(const double *path_rows, int row_count,
                                 int row_stride, const int *lengths,
                                 const double *times, int count,
                                 double tolerance, int threads,
                                 double *values, double *errors,
                                 int *row_status);

/* velk_evaluate_gradient: one chain at count times with the derivatives of
   each value with respect to every element of the path list and to time.

   path_list .. errors   as for velk_evaluate (the same values, bit for bit)
   gradients        count * length derivatives, time-major: the derivative of
                    value i with respect to element e of the path list at
                    gradients[i * length + e]; elements that are no parameter
                    (kind codes, record lengths) get 0
   gradient_errors  count * length estimates of their absolute errors
   time_derivatives, time_derivative_errors
                    count derivatives with respect to time and their error
                    estimates; either may be NULL

   The derivatives with respect to the legs' parameters, the first-order
   sources' parameters, the divisors and time are exact transforms summed on
   the value's contour nodes; those with respect to a solubility-limited
   source's parameters (which move its depletion time) are central
   differences of accurate values.  At a time where a source's release or a
   plateau's end has just begun, a derivative with respect to that start is
   one-sided.  Every entry of every row is written, also where the value is
   0; a derivative left unknown is written with an infinite error: the work
   budget ran out, or the time lies so soon after a release's start (some
   1e-200 of its time scale) that no contour measures it.  Returns as
   velk_evaluate does (the positive status counts values only); a
   derivative beyond the largest double gives VELK_ERROR_OVERFLOW, and a
   negative status writes every output of the call as NaN. */
VELK_API int velk_evaluate_gradient(const double *path_list, int length,
                                    const double *times, int count,
                                    double tolerance, double *values,
                                    double *errors, double *gradients,
                                    double *gradient_errors,
                                    double *time_derivatives,
                                    double *time_derivative_errors);

/* Decay chains: a parent and its daughters through the same legs.

   A decay chain's path list is walked as any other and holds
     decay-chain source [-103, 5 + 4N, N, t0, a, then per member n = 1..N:
         lambda_n, M_n, k_n, f_n]   (the first record; 1 <= N <= 10)
         member n decays at lambda_n into member n+1 (the share f_n of its
         decays, 0 <= f_n <= 1; f_N is not used); M_n is its inventory at
         time 0.  Before t0 the members decay and grow in without release,
         dM_n/dt = -lambda_n M_n + f_{n-1} lambda_{n-1} M_{n-1}; from t0 on
         they are also released at k_n, dM_n/dt = -(lambda_n + k_n) M_n +
         f_{n-1} lambda_{n-1} M_{n-1}, member n leaving at a k_n M_n(t);
     decay-chain leg [103, 5 + N, v, alpha, L, R_1 .. R_N]
         each member crosses with its own retardation and decays with its
         own lambda_n, growing in from its parent:
         R_n dc_n/dt = alpha v c_n'' - v c_n' - R_n lambda_n c_n
                       + f_{n-1} R_{n-1} lambda_{n-1} c_{n-1};
     divisors as above, dividing every member.
   A matrix-diffusion or exchange leg in a decay chain is refused
   (VELK_ERROR_STORAGE_LEG_IN_DECAY_CHAIN); a single-substance source or
   leg in a decay chain, or a decay-chain record given to the other entry
   points, gives VELK_ERROR_DECAY_CHAIN_MISMATCH.  A chain of one member is
   the first-order source [0, 7, k + lambda, lambda, M, t0, a k] over legs
   of decay lambda and gives its values, bit for bit.

   velk_decay_chain_members: the member count N of a decay chain, or the
   negative status that refuses it.

   velk_evaluate_decay_chain: every member at count times.  values and
   errors hold N * count entries, member-major: member n (0-based), time i
   at values[n * count + i].  Times, tolerance, the positive status (now
   counting member values) and the negative statuses as for velk_evaluate;
   a chain that cannot be read writes nothing, any other negative status
   writes every entry as NaN.  Each member value has one value's work
   budget (above), in the same units: a node of a member costs what its
   transforms take at that node (counted, from about 2 units a
   member and leg up to some thousands where members' q nearly coincide),
   26 times that in double-double and 130 times in quad precision, and the
   planning of each contour is charged its transform evaluations too; the
   first plan of a value is made whatever the budget, so a value may
   overrun it by that plan.  A value whose budget runs out returns its best
   estimate with its error and counts in the positive status.  Before that,
   a curve's members and ascending times share parabolas, each at most
   20000 double-precision nodes, whose values are taken where they meet
   the tolerance. */
VELK_API int velk_decay_chain_members(const double *path_list, int length);
VELK_API int velk_evaluate_decay_chain(const double *path_list, int length,
                                       const double *times, int count,
                                       double tolerance, double *values,
                                       double *errors);

/* velk_evaluate_decay_chain_gradient: every member at count times with its
   derivatives with respect to every element of the path list and to time.

   path_list .. errors   as for velk_evaluate_decay_chain (the same values,
                    bit for bit), member-major: row r = n * count + i is
                    member n (0-based) at time i
   gradients        N * count * length derivatives, one row of length per
                    member and time: the derivative of member n's value at
                    time i with respect to element e of the path list at
                    gradients[(n * count + i) * length + e]; elements that
                    are no parameter (kind codes, record lengths, N, the
                    last member's branching fraction) get 0, and so does
                    every constant of a member after n, of which member n
                    does not depend
   gradient_errors  N * count * length estimates of their absolute errors
   time_derivatives, time_derivative_errors
                    N * count derivatives with respect to time (rows as the
                    values) and their error estimates; either may be NULL

   The derivatives with respect to the amplitude, the inventories, the
   branching fractions (a member's value is linear in each) and the
   divisors are accurate values of changed chains, to the tolerance; those
   with respect to the decay constants, release rates, start time, the
   legs' velocity, dispersivity, length and retardations, and time are
   central differences of accurate values (one-sided at a constant's bound
   0), known to about 1e-9 of the larger of the derivative and the value
   over the parameter; each error estimate covers the difference's
   truncation and the values' errors.  At or before the start every
   derivative is 0.  A chain of one member gives the derivatives of its
   first-order chain (velk_evaluate_gradient's) by the chain rule.
   Each member's row (its value at one time and every derivative) has the
   gradient's work budget, VELK_GRADIENT_WORK_BUDGET; the rows evaluated
   together (every member at a block of times) pool theirs, and each value
   a difference is taken of has a share of what is left, at most one
   value's.  A derivative the budget leaves unknown is written with an
   infinite error.
   Statuses as velk_evaluate_decay_chain (the positive status counts member
   values only); a derivative beyond the largest double gives
   VELK_ERROR_OVERFLOW; a chain that cannot be read writes nothing, any
   other negative status writes every output as NaN. */
VELK_API int velk_evaluate_decay_chain_gradient(const double *path_list, int length,
                                                const double *times, int count,
                                                double tolerance, double *values,
                                                double *errors, double *gradients,
                                                double *gradient_errors,
                                                double *time_derivatives,
                                                double *time_derivative_errors);

/* velk_status_message: a short English description of a status, for any
   int; never NULL, static storage. */
VELK_API const char *velk_status_message(int status);

#ifdef __cplusplus
}
#endif

#endif /* VELK_H */
