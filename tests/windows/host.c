/* A host process for velk_eng.dll, as a Windows application would be one.

   It loads the DLL at run time, finds both entry points by name and by
   ordinal, and calls them through function pointers of the DLL's calling
   convention with a table of chains whose values are known.  On 32-bit x86
   every call is made a second time through CallWithFrame, which lays the
   argument block on the stack by hand (first argument at the lowest
   address), calls the entry and measures how many bytes the callee removed
   and whether it returned its double on the x87 stack: stdcall requires 52
   bytes for Manypath, 64 for ManypathArray, and one value on the x87 stack.

   The same source builds on Linux against libvelk_eng.so (dlopen), so that
   the job can compare the values of the three builds; every computed value
   is printed as "value<TAB>label<TAB>%.17g".

   Usage: host LIBRARY              run the tables, exit status 0 when all pass
          host LIBRARY fatal        a misplaced solubility-limited source in
          host LIBRARY fatal-batch  the contour mode (Manypath / ManypathArray):
                                    must end the process with status 1 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#  define WIN32_LEAN_AND_MEAN
#  include <windows.h>
#  define ENTRY_CALL WINAPI /* __stdcall on 32-bit, the only convention on 64-bit */
#else
#  include <dlfcn.h>
#  define ENTRY_CALL
#endif

/* The entry points as the host declares them: doubles and 32-bit integers by
   value, the element count (16 bits) and the arrays by reference. */
typedef double(ENTRY_CALL *ManypathProc)(double time, double shift, double aspect, double scale,
                                         int32_t method, int32_t terms,
                                         const uint16_t *pathListLength, int32_t reserved,
                                         const double *paths);
typedef double(ENTRY_CALL *ManypathArrayProc)(const double *times, double shift, double aspect,
                                              double scale, int32_t method, int32_t terms,
                                              const uint16_t *pathListLength, int32_t reserved,
                                              const double *pathRows, int32_t rowCount,
                                              int32_t timeCount, int32_t rowStride,
                                              double *results);

#define COUNT(a) ((int)(sizeof(a) / sizeof((a)[0])))

/* A value the library must never read. */
static const int32_t kReservedFill = 0x5a5a5a5a;

static ManypathProc manypath;
static ManypathArrayProc manypathArray;
#ifdef _WIN32
static HMODULE library;
#endif
static int passed;
static int failed;

static void Pass(void) { ++passed; }

static void Fail(const char *label, const char *what) {
  ++failed;
  printf("FAIL\t%s: %s\n", label, what);
}

static void Check(int condition, const char *label, const char *what) {
  if (condition)
    Pass();
  else
    Fail(label, what);
}

/* Relative error of got against expected; exact zeros and special values
   compare exactly, and a value that is not a number never agrees. */
static double RelativeError(double got, double expected) {
  if (isnan(got) || isnan(expected)) return INFINITY;
  if (got == expected) return 0.0;
  if (expected == 0.0 || isinf(expected)) return INFINITY;
  return fabs(got - expected) / fabs(expected);
}

static void CheckValue(const char *label, double got, double expected, double tolerance) {
  printf("value\t%s\t%.17g\n", label, got);
  const double error = RelativeError(got, expected);
  if (error <= tolerance && !(expected == 0.0 && signbit(got))) {
    Pass();
  } else {
    char what[160];
    snprintf(what, sizeof what, "got %.17g, expected %.17g (relative error %.3g, tolerance %.3g)",
             got, expected, error, tolerance);
    Fail(label, what);
  }
}

/* ---- The calling convention, checked by hand on 32-bit x86 ------------- */

#if defined(__i386__)
/* The argument blocks as stdcall lays them on the stack. */
#  pragma pack(push, 4)
struct ManypathFrame {
  double time, shift, aspect, scale;
  int32_t method, terms;
  const uint16_t *pathListLength;
  int32_t reserved;
  const double *paths;
};
struct ManypathArrayFrame {
  const double *times;
  double shift, aspect, scale;
  int32_t method, terms;
  const uint16_t *pathListLength;
  int32_t reserved;
  const double *pathRows;
  int32_t rowCount, timeCount, rowStride;
  double *results;
};
#  pragma pack(pop)
_Static_assert(sizeof(struct ManypathFrame) == 52, "Manypath takes 52 bytes of arguments");
_Static_assert(sizeof(struct ManypathArrayFrame) == 64,
               "ManypathArray takes 64 bytes of arguments");

/* CallWithFrame(entry, frame, frameBytes, result, x87Top): copies frameBytes
   bytes of frame onto a 16-byte aligned stack, calls entry, pops the double
   it returned on the x87 stack into *result and stores the x87 stack top
   after that pop into *x87Top (0: exactly one value was returned).  Returns
   the number of bytes by which the callee moved the stack pointer up. */
int32_t CallWithFrame(const void *entry, const void *frame, uint32_t frameBytes, double *result,
                      uint32_t *x87Top);
__asm__(
    ".text\n"
    ".globl _CallWithFrame\n"
    "_CallWithFrame:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  movl 16(%ebp), %ecx\n" /* frameBytes */
    "  movl %esp, %eax\n"
    "  subl %ecx, %eax\n"
    "  andl $-16, %eax\n"
    "  movl %eax, %esp\n" /* room for the argument block */
    "  movl %esp, %edi\n"
    "  movl 12(%ebp), %esi\n"
    "  cld\n"
    "  rep movsb\n"
    "  movl %esp, %ebx\n" /* the stack pointer at the call */
    "  call *8(%ebp)\n"
    "  movl %esp, %esi\n"
    "  subl %ebx, %esi\n" /* bytes removed by the callee */
    "  movl 20(%ebp), %edx\n"
    "  fstpl (%edx)\n"
    "  fnstsw %ax\n"
    "  movzwl %ax, %eax\n"
    "  shrl $11, %eax\n"
    "  andl $7, %eax\n"
    "  movl 24(%ebp), %edx\n"
    "  movl %eax, (%edx)\n"
    "  movl %esi, %eax\n"
    "  leal -12(%ebp), %esp\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebx\n"
    "  popl %ebp\n"
    "  ret\n");

static void CheckFrameCall(const char *label, int32_t removed, int32_t expectedBytes,
                           uint32_t x87Top) {
  if (removed == expectedBytes && x87Top == 0) {
    Pass();
  } else {
    char what[160];
    snprintf(what, sizeof what,
             "callee removed %d bytes of arguments (stdcall: %d), x87 stack top %u (0)",
             (int)removed, (int)expectedBytes, (unsigned)x87Top);
    Fail(label, what);
  }
}
#endif

static double CallManypath(const char *label, double time, double shift, double aspect,
                           double scale, int32_t method, int32_t terms, uint16_t length,
                           const double *paths) {
  const uint16_t count = length;
  const double value =
      manypath(time, shift, aspect, scale, method, terms, &count, kReservedFill, paths);
#if defined(__i386__)
  const struct ManypathFrame frame = {time,  shift,  aspect,        scale, method,
                                      terms, &count, kReservedFill, paths};
  double framed = 0.0;
  uint32_t top = 0;
  const int32_t removed =
      CallWithFrame((const void *)manypath, &frame, sizeof frame, &framed, &top);
  CheckFrameCall(label, removed, 52, top);
  if (memcmp(&framed, &value, sizeof value) != 0) Fail(label, "hand-laid call gave another value");
#else
  (void)label;
#endif
  return value;
}

/* results holds `span` cells, all of which are compared between the typed
   call and the hand-laid one (the cells past the matrix included). */
static double CallManypathArray(const char *label, const double *times, double shift, double aspect,
                                double scale, int32_t method, int32_t terms, uint16_t length,
                                const double *pathRows, int32_t rowCount, int32_t timeCount,
                                int32_t rowStride, double *results, int span) {
  const uint16_t count = length;
#if defined(__i386__)
  double before[64];
  memcpy(before, results, sizeof(double) * (size_t)span);
#endif
  const double value =
      manypathArray(times, shift, aspect, scale, method, terms, &count, kReservedFill, pathRows,
                    rowCount, timeCount, rowStride, results);
#if defined(__i386__)
  double again[64];
  memcpy(again, before, sizeof(double) * (size_t)span);
  const struct ManypathArrayFrame frame = {times,     shift,     aspect,        scale,    method,
                                           terms,     &count,    kReservedFill, pathRows, rowCount,
                                           timeCount, rowStride, again};
  double framed = 0.0;
  uint32_t top = 0;
  const int32_t removed =
      CallWithFrame((const void *)manypathArray, &frame, sizeof frame, &framed, &top);
  CheckFrameCall(label, removed, 64, top);
  if (memcmp(&framed, &value, sizeof value) != 0 ||
      memcmp(again, results, sizeof(double) * (size_t)span) != 0)
    Fail(label, "hand-laid call gave other values");
#else
  (void)label;
  (void)span;
#endif
  return value;
}

/* ---- Chains (records: kind, length, parameters) ------------------------- */

/* F(s) = 1/(s + 1): f(t) = exp(-t). */
static const double kUnitSource[] = {0, 7, 1, 0, 1, 0, 1};
static const double kUnitSourceNoAmplitude[] = {0, 7, 1, 0, 1, 0, 0};
static const double kSlowSource[] = {0, 7, 0.1, 0, 2, 0, 3};
static const double kSlowSourceNegative[] = {0, 7, 0.1, 0, -2, 0, 3};
static const double kDelayedSource[] = {0, 7, 0.1, 0.02, 2, 3, 3};
static const double kLateSource[] = {0, 7, 0.1, 0.01, 2, 1, 3};
static const double kLateSourceDivided[] = {0, 7, 0.1, 0.01, 2, 1, 3, -1, 3, 4};
static const double kLateSourceKindTwo[] = {0, 7, 0.1, 0.01, 2, 1, 3, -2, 3, 4};
static const double kSourceLeg[] = {0, 7, 0.1, 0, 2, 0, 3, 1, 7, 1, 0.5, 1, 0.01, 10};
static const double kSourceLegDivided[] = {0, 7,   0.1, 0,    2,  0,  3, 1, 7,
                                           1, 0.5, 1,   0.01, 10, -1, 3, 2};
static const double kLegSource[] = {1, 7, 1, 0.5, 1, 0.01, 10, 0, 7, 0.1, 0, 2, 0, 3};
static const double kFastSourceLeg[] = {0, 7, 2, 0, 2, 0, 3, 1, 7, 1, 0.5, 1, 0.01, 10};
static const double kFarTail[] = {0, 7, 0.001, 0, 2, 0, 3, 1, 7, 10, 0.1, 1, 0, 1};
static const double kZeroDispersivity[] = {0, 7, 0.1, 0, 2, 0, 3, 1, 7, 1, 0, 1, 0.01, 10};
static const double kZeroDiscriminant[] = {0, 7, 1, 0, 1, 0, 1, 1, 7, 4, 1, 1, 0, 10};
static const double kTwoSources[] = {0, 7, 1, 0, 1, 0, 1, 0, 7, 1, 0, 1, 0, 1};
static const double kSolubilityLeg[] = {-2, 10, 0.3, 0.01, 10,  5, 2,    1, 1.5,
                                        1,  1,  7,   1,    0.5, 1, 0.01, 10};
/* Source, leg with dispersivity 0, misplaced solubility-limited source: the
   leg ends the walk first. */
static const double kZeroLegBeforeMisplaced[] = {0,    7,  0.1, 0,  2,   0,    3,  1, 7, 1, 0,   1,
                                                 0.01, 10, -2,  10, 0.3, 0.01, 10, 5, 2, 1, 1.5, 1};
static const double kLateZeroLegBeforeMisplaced[] = {
    0, 7, 0.1, 0, 2, 50, 3, 1, 7, 1, 0, 1, 0.01, 10, -2, 10, 0.3, 0.01, 10, 5, 2, 1, 1.5, 1};
/* Solubility-limited source: excess used up at td = 23.7222... */
static const double kSolubilitySource[] = {-2, 10, 0.3, 0.01, 10, 5, 2, 1, 1.5, 1};
/* Depleted before its start: the two entry points decide td differently. */
static const double kDepletedSource[] = {-2, 10, 0.3, 0.5, 10, 20, 2, 1, 1.5, 1};
static const double kNoExcessSource[] = {-2, 10, 0.3, 0.01, 1, 5, 2, 1, 1.5, 1};

/* t = td + 5 for kSolubilitySource (two passes), td formed as the source
   forms it: 5 + (0.85 - 0.0075) / (0.15 * 0.3).  The two-pass sums move by
   about 1e-12 from one double of t to the next. */
static const double kAfterDepletion = 28.722222222222225;

struct SingleCase {
  const char *label;
  const double *chain;
  int length;
  double time, shift, aspect, scale;
  int32_t method, terms;
  double expected;
  double tolerance;
};

#define CHAIN(c) c, COUNT(c)

/* Expected values: the worked examples of the inversion (contour values of
   double arithmetic in the documented order, given to 11-13 digits); for the
   solubility-limited sources of the single-call rule, their exact release
   (depleted at td = 11.333...: a*X*exp(-lambda*(t0 - td))*exp(-k*(t - t0));
   no excess: a*M*exp(-lambda*t0)*exp(-k*(t - t0))) within the contour's
   accuracy; the closed forms' examples (10 digits), or the exact exponential
   6*exp(-0.41) and 1.5*exp(-0.41) where the formula is that exponential;
   special results exactly. */
static const struct SingleCase kSingleCases[] = {
    /* contour: F(s) = 1/(s + 1), scale 8, N = 20 */
    {"unit source t=1 direct", CHAIN(kUnitSource), 1, 0, 1, 8, 0, 20, 0.3678794411236, 1e-12},
    {"unit source t=1 forward", CHAIN(kUnitSource), 1, 0, 1, 8, 1, 20, 0.3678794411235, 1e-12},
    {"unit source t=1 backward", CHAIN(kUnitSource), 1, 0, 1, 8, -1, 20, 0.3678794411237, 1e-12},
    {"unit source t=1 shift 0.5 forward", CHAIN(kUnitSource), 1, 0.5, 1, 8, 1, 20, 0.3678794411234,
     1e-12},
    {"unit source t=1 shift 0.5 backward", CHAIN(kUnitSource), 1, 0.5, 1, 8, -1, 20,
     0.3678794411238, 1e-12},
    {"unit source t=1 shift 0.5 direct", CHAIN(kUnitSource), 1, 0.5, 1, 8, 0, 20, 0.36787944112,
     2e-11},
    {"unit source t=1 aspect 0.6 direct", CHAIN(kUnitSource), 1, 0, 0.6, 8, 0, 20, 0.36787944112,
     2e-11},
    {"unit source t=0.5 direct", CHAIN(kUnitSource), 0.5, 0, 1, 8, 0, 20, 0.60653065963, 2e-11},
    {"unit source t=3 direct", CHAIN(kUnitSource), 3, 0, 1, 8, 0, 20, 0.049787068362, 2e-11},
    /* these two given to ten digits, the last one truncated */
    {"unit source t=3 scale 12.8 N=32 direct", CHAIN(kUnitSource), 3, 0, 1, 12.8, 0, 32,
     0.04978706837, 3e-10},
    {"unit source t=3 scale 12.8 N=32 forward", CHAIN(kUnitSource), 3, 0, 1, 12.8, 1, 32,
     0.04978706839, 3e-10},
    /* N = 1: the node-0 term alone, 0.4 * 0.5 * exp(0.4) / 1.4 */
    {"N=1 direct", CHAIN(kUnitSource), 1, 0, 1, 0.4, 0, 1, 0.21311781394875, 1e-12},
    {"N=1 forward", CHAIN(kUnitSource), 1, 0, 1, 0.4, 1, 1, 0.21311781394875, 1e-12},
    {"N=1 backward", CHAIN(kUnitSource), 1, 0, 1, 0.4, -1, 1, 0.21311781394875, 1e-12},
    {"N=2 forward", CHAIN(kUnitSource), 1, 0, 1, 0.8, 1, 2, 0.343470925881, 1e-11},
    {"N=3 backward", CHAIN(kUnitSource), 1, 0, 1, 1.2, -1, 3, 0.370042136124, 1e-11},
    {"N=5 direct", CHAIN(kUnitSource), 1, 0, 1, 2.0, 0, 5, 0.367791434364, 1e-11},
    /* a source with a start time: the pass inverts at t - t0 */
    {"delayed source direct", CHAIN(kDelayedSource), 10, 0, 1, 8, 0, 20, 2.8059985617, 2e-11},
    {"slow source scale 1 N=8 direct", CHAIN(kSlowSource), 10, 0, 1, 1, 0, 8, 2.207285197, 1e-9},
    {"slow source scale 1 N=8 forward", CHAIN(kSlowSource), 10, 0, 1, 1, 1, 8, 2.207285197, 1e-9},
    {"slow source scale 1 N=8 backward", CHAIN(kSlowSource), 10, 0, 1, 1, -1, 8, 2.207285197, 1e-9},
    {"negative inventory: floor", CHAIN(kSlowSourceNegative), 10, 0, 1, 1, 0, 8, 0.0, 0},
    /* solubility-limited source: one pass before td, two after */
    {"solubility source t=10 one pass", CHAIN(kSolubilitySource), 10, 0, 1, 8, 0, 20, 2.9999999996,
     2e-11},
    {"solubility source two passes direct", CHAIN(kSolubilitySource), kAfterDepletion, 0, 1, 8, 0,
     20, 0.6693904803582, 1e-12},
    {"solubility source two passes forward", CHAIN(kSolubilitySource), kAfterDepletion, 0, 1, 8, 1,
     20, 0.6693904803577, 1e-12},
    {"solubility source two passes backward", CHAIN(kSolubilitySource), kAfterDepletion, 0, 1, 8,
     -1, 20, 0.6693904803581, 1e-12},
    {"depleted before start (single rule)", CHAIN(kDepletedSource), 25, 0, 1, 8, 0, 20,
     0.008784899084454565, 1e-8},
    {"no excess (single rule: first order)", CHAIN(kNoExcessSource), 10, 0, 1, 8, 0, 20,
     0.4244959476534861, 1e-8},
    /* special results and the order of the checks */
    {"terms -1", CHAIN(kUnitSource), 1, 0, 1, 8, 0, -1, -3.0, 0},
    {"element 6 zero before terms -1", CHAIN(kUnitSourceNoAmplitude), 1, 0, 1, 8, 0, -1, 0.0, 0},
    {"invalid method, contour", CHAIN(kUnitSource), 1, 0, 1, 8, 7, 8, 0.0, 0},
    {"invalid method, closed form", CHAIN(kUnitSource), 1, 0, 1, 8, 7, 0, 0.36787944117144233,
     1e-14},
    {"zero dispersivity, contour", CHAIN(kZeroDispersivity), 10, 0, 1, 8, 0, 20, -999.0, 0},
    {"zero dispersivity before misplaced source", CHAIN(kZeroLegBeforeMisplaced), 10, 0, 1, 8, 0,
     20, -999.0, 0},
    {"late start before zero dispersivity", CHAIN(kLateZeroLegBeforeMisplaced), 10, 0, 1, 8, 0, 20,
     0.0, 0},
    /* closed form (terms 0) */
    {"closed: source alone", CHAIN(kLateSource), 5, 0, 1, 8, 0, 0, 3.9819015008179166, 1e-13},
    {"closed: source at its start time", CHAIN(kLateSource), 1, 0, 1, 8, 0, 0, 0.0, 0},
    {"closed: divisor 4", CHAIN(kLateSourceDivided), 5, 0, 1, 8, 0, 0, 0.9954753752044792, 1e-13},
    {"closed: kind -2 read as divisor", CHAIN(kLateSourceKindTwo), 5, 0, 1, 8, 0, 0,
     0.9954753752044792, 1e-13},
    {"closed: leg, real branch", CHAIN(kSourceLeg), 10, 0, 1, 8, 0, 0, 2.522051354, 1e-9},
    {"closed: leg and divisor", CHAIN(kSourceLegDivided), 10, 0, 1, 8, 0, 0, 1.261025677, 1e-9},
    {"closed: leg listed first", CHAIN(kLegSource), 10, 0, 1, 8, 0, 0, 2.522051354, 1e-9},
    {"closed: just above the floor", CHAIN(kSourceLeg), 0.5, 0, 1, 8, 0, 0, 2.143151420e-40, 1e-9},
    {"closed: leg, complex branch", CHAIN(kFastSourceLeg), 10, 0, 1, 8, 0, 0, 0.3619546733, 1e-9},
    {"closed: large-argument shortcut", CHAIN(kFarTail), 100, 0, 1, 8, 0, 0, 5.429567443, 1e-9},
    {"closed: dispersivity raised to its floor", CHAIN(kZeroDispersivity), 10, 0, 1, 8, 0, 0,
     2.714499048, 1e-9},
    {"closed: zero discriminant", CHAIN(kZeroDiscriminant), 5, 0, 1, 8, 0, 0, 0.1132972, 1e-6},
    {"closed: two sources", CHAIN(kTwoSources), 5, 0, 1, 8, 0, 0, -2.0, 0},
    {"closed: solubility source and leg", CHAIN(kSolubilityLeg), 5, 0, 1, 8, 0, 0, -2.0, 0},
};

static void RunSingleCases(void) {
  for (int i = 0; i < COUNT(kSingleCases); ++i) {
    const struct SingleCase *c = &kSingleCases[i];
    const double got = CallManypath(c->label, c->time, c->shift, c->aspect, c->scale, c->method,
                                    c->terms, (uint16_t)c->length, c->chain);
    CheckValue(c->label, got, c->expected, c->tolerance);
  }
}

/* ---- ManypathArray ------------------------------------------------------ */

/* A sentinel no computation returns; cells that must not be written keep it. */
static const double kUntouched = -12345.0;

struct BatchCase {
  const char *label;
  const double *rows; /* rowCount rows of rowStride elements */
  uint16_t length;
  int32_t rowStride, rowCount, timeCount;
  int32_t method, terms;
  const double *expected; /* rowCount * timeCount cells, then kUntouched past them */
  double tolerance;
};

/* Rows of 24 elements: a chain of 7 or 14 elements, the rest holding a
   divisor record (x1000) that changes every value if it is ever read. */
#define PAD -1, 3, 1000, 0, 0, 0, 0, 0, 0, 0
static const double kRowsZeroThenUnit[] = {
    0, 7, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, PAD, /* element 6 = 0 */
    0, 7, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, PAD, /* F(s) = 1/(s + 1) */
};
static const double kRowsZeroLegThenUnit[] = {
    0, 7, 0.1, 0, 2, 0, 3, 1,  7, 1, 0, 1, 0.01, 10, PAD, /* dispersivity 0 */
    0, 7, 1,   0, 1, 0, 1, -1, 7, 1, 0, 0, 0,    0,  PAD, /* divisor 1 */
};
static const double kRowsSolubility[] = {
    -2, 10, 0.3, 0.5,  10, 20, 2, 1, 1.5, 1, 0, 0, 0, 0, PAD, /* depleted before start */
    -2, 10, 0.3, 0.01, 1,  5,  2, 1, 1.5, 1, 0, 0, 0, 0, PAD, /* no excess */
};
static const double kBatchTimes[] = {0.5, 1, 3};
static const double kSolubilityTimes[] = {25, 10};

/* Expected cells: the contour examples of F(s) = 1/(s + 1) (11 digits); for
   the solubility-limited sources the exact release of the batch rule, both
   depleted before their start (td = 5.555... and 3.722...):
   a*X*exp(-lambda*(t0 - td))*exp(-k*(t - t0)) after t0, within the contour's
   accuracy; special results exactly. */
static const double kExpectZeroThenUnit[] = {0, 0, 0, 0.60653065963, 0.36787944112, 0.049787068362};
static const double kExpectZeroLegThenUnit[] = {-999,          -999,          -999,
                                                0.60653065963, 0.36787944112, 0.049787068362};
static const double kExpectNegativeTerms[] = {0, 0, 0, -3, -3, -3};
static const double kExpectSolubility[] = {0.0004887742001319058, 0, 0.007341842183921792,
                                           0.6608915718577978};

static const struct BatchCase kBatchCases[] = {
    {"batch: zero row, then a chain", kRowsZeroThenUnit, 7, 24, 2, 3, 0, 20, kExpectZeroThenUnit,
     2e-11},
    {"batch: dispersivity 0 in one row", kRowsZeroLegThenUnit, 14, 24, 2, 3, 0, 20,
     kExpectZeroLegThenUnit, 2e-11},
    {"batch: terms -1", kRowsZeroThenUnit, 7, 24, 2, 3, 0, -1, kExpectNegativeTerms, 0},
    {"batch: solubility sources, batch rule", kRowsSolubility, 10, 24, 2, 2, 0, 20,
     kExpectSolubility, 1e-8},
};

static void RunBatchCases(void) {
  for (int i = 0; i < COUNT(kBatchCases); ++i) {
    const struct BatchCase *c = &kBatchCases[i];
    const int cells = c->rowCount * c->timeCount;
    const int span = cells + 2;
    double results[64];
    for (int j = 0; j < span; ++j) results[j] = kUntouched;
    const double *times = c->timeCount == 3 ? kBatchTimes : kSolubilityTimes;
    const double returned =
        CallManypathArray(c->label, times, 0, 1, 8, c->method, c->terms, c->length, c->rows,
                          c->rowCount, c->timeCount, c->rowStride, results, span);
    char label[160];
    for (int j = 0; j < cells; ++j) {
      snprintf(label, sizeof label, "%s [cell %d]", c->label, j);
      CheckValue(label, results[j], c->expected[j], c->tolerance);
      /* each cell is what Manypath gives, except for the solubility rule */
      if (c->rows != kRowsSolubility && c->terms >= 0) {
        const double *row = c->rows + (j / c->timeCount) * c->rowStride;
        const double single = CallManypath(label, times[j % c->timeCount], 0, 1, 8, c->method,
                                           c->terms, c->length, row);
        if (memcmp(&single, &results[j], sizeof single) != 0) Fail(label, "differs from Manypath");
      }
    }
    for (int j = cells; j < span; ++j) {
      snprintf(label, sizeof label, "%s [past the matrix %d]", c->label, j);
      CheckValue(label, results[j], kUntouched, 0);
    }
    snprintf(label, sizeof label, "%s [returned]", c->label);
    CheckValue(label, returned, results[0], 0);
  }

  /* rowCount 0 or timeCount 0: nothing written, the old cell 0 returned. */
  static const struct {
    const char *label;
    int32_t rowCount, timeCount;
  } kEmpty[] = {{"batch: rowCount 0", 0, 3}, {"batch: timeCount 0", 2, 0}};
  for (int i = 0; i < COUNT(kEmpty); ++i) {
    double results[8];
    for (int j = 0; j < COUNT(results); ++j) results[j] = kUntouched;
    const double returned =
        CallManypathArray(kEmpty[i].label, kBatchTimes, 0, 1, 8, 0, 20, 7, kRowsZeroThenUnit,
                          kEmpty[i].rowCount, kEmpty[i].timeCount, 24, results, COUNT(results));
    int untouched = 1;
    for (int j = 0; j < COUNT(results); ++j) untouched &= results[j] == kUntouched;
    Check(untouched, kEmpty[i].label, "a cell was written");
    CheckValue(kEmpty[i].label, returned, kUntouched, 0);
  }
}

/* ---- Loading ------------------------------------------------------------ */

static int LoadEntries(const char *path) {
#ifdef _WIN32
  library = LoadLibraryA(path); /* fails unless the attach notification succeeds */
  if (!library) {
    printf("FAIL\tload: LoadLibrary(%s) failed, error %lu\n", path, (unsigned long)GetLastError());
    return 0;
  }
  FARPROC byName[2] = {GetProcAddress(library, "Manypath"),
                       GetProcAddress(library, "ManypathArray")};
  FARPROC byOrdinal[2] = {GetProcAddress(library, MAKEINTRESOURCEA(1)),
                          GetProcAddress(library, MAKEINTRESOURCEA(2))};
  const char *names[2] = {"Manypath", "ManypathArray"};
  for (int i = 0; i < 2; ++i) {
    char label[64];
    snprintf(label, sizeof label, "export %s at ordinal %d", names[i], i + 1);
    Check(byName[i] && byName[i] == byOrdinal[i], label, "missing or not the same address");
  }
  /* Only the plain names: no decorated or third export. */
  static const char *const kAbsent[] = {"Manypath@52", "_Manypath@52", "ManypathArray@64",
                                        "_ManypathArray@64", "DllMain"};
  for (int i = 0; i < COUNT(kAbsent); ++i) {
    Check(GetProcAddress(library, kAbsent[i]) == NULL, kAbsent[i], "is exported");
  }
  Check(GetProcAddress(library, MAKEINTRESOURCEA(3)) == NULL, "ordinal 3", "is exported");
  manypath = (ManypathProc)(void (*)(void))byName[0];
  manypathArray = (ManypathArrayProc)(void (*)(void))byName[1];
#else
  void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    printf("FAIL\tload: %s\n", dlerror());
    return 0;
  }
  *(void **)&manypath = dlsym(library, "Manypath");
  *(void **)&manypathArray = dlsym(library, "ManypathArray");
#endif
  return manypath != NULL && manypathArray != NULL;
}

/* A chain whose second record is a solubility-limited source, in the contour
   mode: the process ends inside the call. */
static const double kMisplacedSolubility[] = {0,   7,    0.1, 0, 2, 0, 3,   -2, 10,
                                              0.3, 0.01, 10,  5, 2, 1, 1.5, 1};

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s LIBRARY [fatal|fatal-batch]\n", argv[0]);
    return 2;
  }
  setvbuf(stdout, NULL, _IONBF, 0);
  if (!LoadEntries(argv[1])) {
    printf("host: 0 passed, 1 failed\n");
    return 1;
  }
  if (argc > 2) {
    const uint16_t count = (uint16_t)COUNT(kMisplacedSolubility);
    double results[2] = {kUntouched, kUntouched};
    if (strcmp(argv[2], "fatal") == 0) {
      manypath(10, 0, 1, 8, 0, 20, &count, kReservedFill, kMisplacedSolubility);
    } else {
      manypathArray(kBatchTimes, 0, 1, 8, 0, 20, &count, kReservedFill, kMisplacedSolubility, 1, 2,
                    COUNT(kMisplacedSolubility), results);
    }
    printf("the call returned: the process should have ended\n");
    return 3;
  }
  RunSingleCases();
  RunBatchCases();
#ifdef _WIN32
  Check(FreeLibrary(library) != 0, "unload", "FreeLibrary failed");
#endif
  printf("host: %d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
