/* A downstream program built against the installed headers and libraries:
   both engines link and load, the drop-in gives its known closed-form value,
   and the accurate engine answers.  Exit status 0 when all holds. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include "velk.h"
#include "velk_eng.h"

#if !defined(VELK_ENG_VERSION_MAJOR) || !defined(VELK_ENG_VERSION_MINOR) || \
    !defined(VELK_ENG_VERSION_PATCH)
#error "velk_eng.h has no version macros"
#endif
#if !defined(VELK_VERSION_MAJOR) || !defined(VELK_VERSION_MINOR) || !defined(VELK_VERSION_PATCH)
#error "velk.h has no version macros"
#endif

int main(void) {
  /* Source k = 0.1, M = 2, a = 3 from t0 = 0, and one leg of length 10:
     the closed form gives 2.522051354 at t = 10 (README, Closed form). */
  static const double chain[] = {0, 7, 0.1, 0.0, 2.0, 0.0, 3.0,
                                 1, 7, 1.0, 0.5, 1.0, 0.01, 10.0};
  const uint16_t length = 14;
  const double expected = 2.522051354;
  int failures = 0;

  const double value = Manypath(10.0, 0.0, 1.0, 8.0, VELK_DIRECT_SUM, 0, &length, 0, chain);
  if (!(fabs(value - expected) <= 1e-6)) {
    printf("FAIL Manypath closed form: %.10g, expected %.10g\n", value, expected);
    failures++;
  }

  const double time = 10.0;
  double cell = -1.0;
  ManypathArray(&time, 0.0, 1.0, 8.0, VELK_DIRECT_SUM, 0, &length, 0, chain, 1, 1, 14, &cell);
  if (!(cell == value)) {
    printf("FAIL ManypathArray cell %.17g differs from Manypath %.17g\n", cell, value);
    failures++;
  }

  /* The accurate engine: the call links and returns; its value is not
     judged here. */
  double accurate = 0.0, error = 0.0;
  const int status = velk_evaluate(chain, 14, &time, 1, 0.0, &accurate, &error);
  const char *message = velk_status_message(status);
  if (message == NULL) {
    printf("FAIL velk_status_message(%d) is NULL\n", status);
    failures++;
  }

  printf("velk_eng %d.%d.%d: Manypath %.10f; velk %d.%d.%d: status %d (%s)\n",
         VELK_ENG_VERSION_MAJOR, VELK_ENG_VERSION_MINOR, VELK_ENG_VERSION_PATCH, value,
         VELK_VERSION_MAJOR, VELK_VERSION_MINOR, VELK_VERSION_PATCH, status,
         message ? message : "(null)");
  return failures == 0 ? 0 : 1;
}
