// How many worker threads "every core" means for the batch entry.
#ifndef VELK_ACCURATE_API_USABLE_CORES_H
#define VELK_ACCURATE_API_USABLE_CORES_H

namespace velk::accurate {

// The cores this process may run on: the size of its CPU affinity mask where
// the system keeps one (taskset, cgroups' cpusets and containers allow fewer
// than the machine has), else the hardware's count; at least 1.
int UsableCores();

}  // namespace velk::accurate

#endif
