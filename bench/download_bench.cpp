// A 256 MiB body from the loopback server: wininet_request streaming into a
// sink against the curl command-line tool writing to /dev/null, same URL,
// same run. Prints the throughput ratio and how much the peak resident size
// of this process grew while the downloads ran.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "bench/side_by_side.h"
#include "tests/support/test_server.h"
#include "wininet/wininet_request.h"

namespace {

// 256 << 20 = 268435456 bytes.
constexpr std::uint64_t kBodySize = 256ull << 20;
const char kCurlTool[] = "/usr/bin/curl";

melodrin::test::TestServer g_server;
std::string g_url;

// VmHWM is this process's peak resident size in kB; -1 when the line is absent.
long peak_resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Like the tool, the sink hands every piece to /dev/null.
void wininet_with_sink(benchmark::State& state) {
  // Opened once, outside the timed loop, so no iteration pays for an open.
  const int null_device = ::open("/dev/null", O_WRONLY);
  for (auto _ : state) {
    std::uint64_t received = 0;
    melodrin::WinInetOutcome outcome;
    melodrin::wininet_request({.url = g_url,
                               .body_sink = [&received, null_device](const char* data, std::size_t size) {
                                 received += size;
                                 // True only when the write took every byte.
                                 return ::write(null_device, data, size) == static_cast<ssize_t>(size);
                               },
                               .outcome = &outcome});
    // Success also needs exactly kBodySize bytes delivered through the sink.
    if (!outcome.succeeded() || received != kBodySize) {
      state.SkipWithError(("download failed: " + outcome.error_text).c_str());
      break;
    }
  }
  ::close(null_device);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBodySize));
}

void curl_tool(benchmark::State& state) {
  // -w makes the tool print the byte count it received; the URL is quoted for the shell.
  const std::string command =
      std::string(kCurlTool) + " -s -o /dev/null -w '%{size_download}' '" + g_url + "'";
  for (auto _ : state) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
      state.SkipWithError("curl did not start");
      break;
    }
    unsigned long long size = 0;
    const int read = std::fscanf(pipe, "%llu", &size);
    // The tool must exit with 0, one number must have been read, and it must equal the body size.
    if (::pclose(pipe) != 0 || read != 1 || size != kBodySize) {
      state.SkipWithError("curl download failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBodySize));
}

constexpr int kRounds = 9;
const char kOurs[] = "wininet_request with sink";
const char kCurl[] = "curl tool";

}  // namespace

int main(int argc, char** argv) {
  if (!g_server.start()) {
    std::fprintf(stderr, "the loopback server did not start\n");
    return 1;
  }
  g_url = g_server.http_url("/bytes?n=" + std::to_string(kBodySize));

  melodrin::bench::SideBySide sides;
  sides.add_rounds({{kOurs, wininet_with_sink}, {kCurl, curl_tool}}, kRounds,
                   [](auto* run) { run->Unit(benchmark::kMillisecond)->Iterations(1); });
  // The peak is bracketed around the runs; the tool runs in its own processes, so any growth here
  // comes from the in-process downloads.
  const long peak_before = peak_resident_kib();
  sides.run(&argc, argv);
  const long peak_after = peak_resident_kib();
  g_server.stop();

  const double ours = sides.median(kOurs);
  const double reference = sides.median(kCurl);
  if (ours <= 0 || reference <= 0) return 1;
  // Medians are in ms, so 256 MiB taking 512 ms gives 256 / 0.512 = 500 MiB/s.
  const double mib = static_cast<double>(kBodySize) / (1 << 20);
  sides.print_table("download of 256 MiB", "ms", {kOurs, kCurl}, kCurl);
  std::printf("%s: %.1f MiB/s, %s: %.1f MiB/s\n", kOurs, mib / (ours / 1000), kCurl, mib / (reference / 1000));
  // Above 1 means ours took less time: the tool at 600 ms and ours at 500 ms give 1.20.
  std::printf("throughput ratio: %.2f, peak memory growth: %.1f MiB\n", reference / ours,
              static_cast<double>(peak_after - peak_before) / 1024);
  return 0;
}
