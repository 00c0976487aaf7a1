/* A host program in C: the breakthrough of a decaying source through one
   advection-dispersion leg, halved by a divisor, at a few times. */
#include <stdio.h>

#include "velk_eng.h"

int main(void) {
  const double chain[] = {
      /* first-order source: rate, decay, inventory, start time, amplitude */
      0, 7, 0.1, 0.0, 2.0, 0.0, 3.0,
      /* leg: velocity, dispersivity, retardation, decay, length */
      1, 7, 1.0, 0.5, 1.0, 0.01, 10.0,
      /* divisor */
      -1, 3, 2.0};
  const uint16_t length = (uint16_t)(sizeof chain / sizeof chain[0]);
  const double times[] = {2.0, 5.0, 10.0, 20.0, 40.0};
  printf("%8s %20s %20s\n", "time", "contour (N = 20)", "closed form");
  for (size_t i = 0; i < sizeof times / sizeof times[0]; ++i) {
    const double t = times[i];
    const double contour = Manypath(t, 0.0, 1.0, 8.0, VELK_DIRECT_SUM, 20, &length, 0, chain);
    const double closed = Manypath(t, 0.0, 1.0, 8.0, VELK_DIRECT_SUM, 0, &length, 0, chain);
    printf("%8g %20.12g %20.12g\n", t, contour, closed);
  }
  return 0;
}
