// Processor affinity for the benchmarks that model several machines on one: each service
// instance on processors of its own, the database, the balancer and the clients on the rest.
#pragma once

#include <sys/types.h>

#include <vector>

namespace kzc::server_bench {

// The processors first, first + 1, …, first + count - 1.
std::vector<int> processorRange(int first, int count);
// Every processor this machine has.
std::vector<int> allProcessors();
// Pins every thread of `pid` to `processors` (threads it starts later inherit it from their
// creator); with `withChildren`, every process it has started too, and theirs. False if a
// thread could not be pinned.
bool pinProcess(pid_t pid, const std::vector<int>& processors, bool withChildren);

}  // namespace kzc::server_bench
