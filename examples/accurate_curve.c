/*
 * Evaluates one source, two legs and a divisor at four times in a single call, then prints each
 * value with its error estimate.
 */
#include <stdio.h>
#include "velk.h"

int main(void) {
    const double chain[] = {
        0, 7, 0.1, 0.0, 2.0, 0.0, 3.0,   /* source: k, lambda, M, t0, a */
        1, 7, 1.0, 0.05, 1.0, 0.01, 10.0, /* leg of Peclet number 200    */
        1, 7, 2.0, 0.1, 1.5, 0.0, 5.0,   /* a second leg                */
        -1, 3, 2.0};                     /* divisor                     */
    const double times[4] = {5, 12, 20, 100};
    double values[4], errors[4];
    /* The length counts list elements: 7 + 7 + 7 + 3 = 24. */
    int status = velk_evaluate(chain, 24, times, 4, 0.0, values, errors);
    if (status < 0) {
        fprintf(stderr, "velk: %s\n", velk_status_message(status));
        return 1;
    }
    for (int i = 0; i < 4; ++i)
        printf("t = %5g  value %.15g  error %.1e\n", times[i], values[i], errors[i]);
    /* A positive status is a count, not a failure, so the values are printed first. */
    if (status > 0) printf("%d values missed the tolerance\n", status);
    return 0;
}
