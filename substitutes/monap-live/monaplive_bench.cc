// Cost of one request for an instantaneous value, as the tool makes it:
// GetHandle, GetMetaData, GetData, then every record handed back. Each
// request reads its source anew, as one run of the tool does: requests
// this close together would otherwise share one reading (shared.h).
#include <benchmark/benchmark.h>

#include "substitutes/monap-live/testclient.h"

namespace {

void request(benchmark::State& state, const livetest::Members& path) {
  ZMXMonAPIInit();
  const std::string block = livetest::pathBlock(path);
  for (auto _ : state) {
    // Term drops the readings held.
    ZMXMonAPITerm();
    ZMXMonAPIInit();
    HandleInfo* h = ZMXMonAPIGetHandle(livetest::asPath(block));
    MetaData* m = ZMXMonAPIGetMetaData(handleinfo::handle(h));
    DataPoint* d = ZMXMonAPIGetData(handleinfo::handle(h));
    benchmark::DoNotOptimize(datapoint::numeric(d));
    ZMXMonAPIFreeMetaData(m);
    ZMXMonAPIFreeData(d);
    ZMXMonAPIReleaseHandle(h);
  }
  ZMXMonAPITerm();
}

void MemoryAvailableBytes(benchmark::State& s) { request(s, {"BRESKOTA", "Memory", "Available Bytes"}); }
void SystemProcesses(benchmark::State& s) { request(s, {"BRESKOTA", "System", "Processes"}); }
void CimFreePhysicalMemoryShortPath(benchmark::State& s) {
  request(s, {"DUNMORL", "ROOT\\CIMV2", "Win32_OperatingSystem=@", "FreePhysicalMemory"});
}
void CimFreePhysicalMemoryFullPath(benchmark::State& s) {
  request(s, {"DUNMORL", "ROOT\\CIMV2", "CIM_ManagedSystemElement", "CIM_LogicalElement", "CIM_OperatingSystem",
              "Win32_OperatingSystem", "Win32_OperatingSystem=@", "FreePhysicalMemory"});
}
void InterfaceErrors(benchmark::State& s) {
  request(s, {"BRESKOTA", "Network Interface", "lo", "Packets Received Errors"});
}
void CimOsLastBootUpTime(benchmark::State& s) {
  request(s, {"DUNMORL", "ROOT\\CIMV2", "Win32_OperatingSystem=@", "LastBootUpTime"});
}
BENCHMARK(MemoryAvailableBytes);
BENCHMARK(InterfaceErrors);
BENCHMARK(CimOsLastBootUpTime);
BENCHMARK(SystemProcesses);
BENCHMARK(CimFreePhysicalMemoryShortPath);
BENCHMARK(CimFreePhysicalMemoryFullPath);

}  // namespace

BENCHMARK_MAIN();
