// Entry point of the benchmark binary. Besides the usual Google Benchmark
// flags it takes --dump-json-docs=DIR, which writes the JSON documents the
// JSON benchmarks read, so that other tools (json_python.py) time the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string_view>

#include "json/json_docs.h"

int main(int argc, char** argv) {
  constexpr std::string_view kDump = "--dump-json-docs=";
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with(kDump)) return drova::bench::dump_json_docs(arg.substr(kDump.size())) ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
