// The text of each status of the accurate engine.
#include "velk.h"

// Turns a status code into fixed English text: all positive codes share one message, and the rest
// are matched one by one. Each path returns a string literal, so the result is never null and must
// not be freed.
extern "C" const char *velk_status_message(int status) {
  if (status > 0)
    return "some values are less accurate than the tolerance asks: the work budget ran out first, "
           "or the tolerance is finer than the engine works to";
  switch (status) {
    case VELK_OK: return "every value is within the tolerance";
    case VELK_ERROR_BAD_ARGUMENT: return "bad argument: a null array, a negative count or a path list shorter than 7 elements";
    // ReadChain also returns this when a record is shorter than its kind needs.
    case VELK_ERROR_MALFORMED_PATH_LIST: return "the record lengths do not walk the path list forward to its end";
    case VELK_ERROR_MISPLACED_SOLUBILITY_SOURCE: return "a solubility-limited source must be the first record";
    // ReadLeg tests for exactly 0 before its range check, so a negative dispersivity gets the
    // out-of-range status instead.
    case VELK_ERROR_ZERO_DISPERSIVITY: return "a leg has dispersivity 0";
    case VELK_ERROR_NON_FINITE_PARAMETER: return "a record holds a value that is not a finite number";
    case VELK_ERROR_PARAMETER_OUT_OF_RANGE: return "a record parameter is out of range (velocity, dispersivity, retardation, length and divisors must be positive; rates, decay constants, inventories and amplitudes not negative)";
    // A 65th leg gives this, as does a ninth pole in one term: a leading solubility-limited source
    // takes one pole, leaving room for seven first-order sources.
    case VELK_ERROR_TOO_MANY_RECORDS: return "the chain has more legs or sources than the engine supports";
    case VELK_ERROR_NON_FINITE_TIME: return "a time is not a finite number";
    case VELK_ERROR_OVERFLOW: return "a value or derivative is beyond the largest double";
    // ResultStatus picks this for NaN and the overflow status for infinity.
    case VELK_ERROR_NOT_REPRESENTABLE: return "a quantity on the way to a value left the range of doubles";
    case VELK_ERROR_OUT_OF_RESOURCES: return "the engine could not obtain memory or threads";
    case VELK_ERROR_STORAGE_LEG_IN_DECAY_CHAIN: return "a decay chain cannot have matrix-diffusion or exchange legs yet";
    case VELK_ERROR_DECAY_CHAIN_MISMATCH: return "decay-chain and single-substance records are mixed: a decay chain starts with its decay-chain source and its legs carry one retardation per member, and only the decay-chain entry reads it";
    default: return "unknown status";
  }
}
