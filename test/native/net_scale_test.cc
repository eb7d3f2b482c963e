// The TCP server at scale and under misbehaving peers: a vorn server and a
// vorn client run as two processes on 127.0.0.1, each prints what it saw
// (test/fixtures/net/scale-*.js), and nothing may be lost or left open.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "run_vorn.h"

namespace {

using vorn_test::Fixture;
using vorn_test::RunResult;
using vorn_test::RunVorn;

// key=value lines as the fixtures print them.
struct Report {
  std::map<std::string, std::string> values;

  long long Int(const std::string& key) const {
    auto it = values.find(key);
    return it == values.end() ? -1 : std::stoll(it->second);
  }
  std::string Str(const std::string& key) const {
    auto it = values.find(key);
    return it == values.end() ? "<missing>" : it->second;
  }
};

Report Parse(const std::string& text) {
  Report report;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    size_t eq = line.find('=');
    if (eq != std::string::npos) report.values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return report;
}

struct PairRun {
  RunResult server_run, client_run;
  Report server, client;
};

// Starts the server, waits for the port it chose, runs the client against
// it, then collects both reports.
PairRun RunPair(const std::string& mode, int connections, long long bytes) {
  char dir_template[] = "/tmp/vorn-net-scale-XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (dir == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    return {};
  }
  const std::string port_file = std::string(dir) + "/port";
  std::future<RunResult> server = std::async(std::launch::async, [&] {
    return RunVorn({Fixture("net/scale-server.js"), mode,
                    std::to_string(connections), port_file});
  });

  std::string port;
  while (port.empty()) {
    if (server.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready) break;
    std::ifstream in(port_file);
    std::getline(in, port);
  }
  PairRun run;
  if (!port.empty()) {
    run.client_run = RunVorn({Fixture("net/scale-client.js"), mode,
                              std::to_string(connections), std::to_string(bytes), port});
  }
  run.server_run = server.get();
  run.server = Parse(run.server_run.out);
  run.client = Parse(run.client_run.out);
  std::remove(port_file.c_str());
  rmdir(dir);
  return run;
}

// Both children inherit this process's descriptor limit.
void RaiseDescriptorLimit(int connections) {
  const rlim_t needed = connections + 512;
  rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  ASSERT_GE(limit.rlim_max, needed)
      << "the hard limit on open descriptors is " << limit.rlim_max << ", but "
      << connections << " connections need " << needed
      << ": raise it (ulimit -Hn) to run this test";
  if (limit.rlim_cur < needed) {
    limit.rlim_cur = needed;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  }
}

// What every run must show, whatever the peers did: both processes exit
// cleanly, every connection closed on both sides, no handle is left and
// the descriptors are back where they started.
void CheckClean(const PairRun& run, int connections) {
  ASSERT_EQ(run.server_run.exit_code, 0) << run.server_run.err;
  ASSERT_EQ(run.client_run.exit_code, 0) << run.client_run.err;
  EXPECT_EQ(run.server.Int("connections"), connections);
  EXPECT_EQ(run.server.Int("peak"), connections) << "not all connections were open at once";
  EXPECT_EQ(run.server.Int("closed"), connections);
  EXPECT_EQ(run.client.Int("connected"), connections);
  EXPECT_EQ(run.client.Int("closed"), connections);
  for (const auto& [name, side] : {std::pair{"server", &run.server},
                                   std::pair{"client", &run.client}}) {
    EXPECT_EQ(side->Int("handles"), 0) << name;
    EXPECT_EQ(side->Str("resources"), "") << name;
    EXPECT_EQ(side->Int("fdEnd"), side->Int("fdStart")) << name;
  }
  // The listener is the one descriptor counted at the start that goes last.
  EXPECT_EQ(run.server.Int("fdFinal"), run.server.Int("fdStart") - 1);
}

struct ScaleCase {
  const char* name;
  int connections;
  long long bytes;  // written by each client connection and echoed back
};

void CheckEcho(const ScaleCase& c) {
  SCOPED_TRACE(c.name);
  ASSERT_NO_FATAL_FAILURE(RaiseDescriptorLimit(c.connections));
  const PairRun run = RunPair("echo", c.connections, c.bytes);
  CheckClean(run, c.connections);
  EXPECT_EQ(run.client.Int("ok"), c.connections);
  EXPECT_EQ(run.client.Int("bad"), 0);
  EXPECT_EQ(run.server.Int("bytesIn"), c.connections * c.bytes);
  EXPECT_EQ(run.server.Int("bytesOut"), c.connections * c.bytes);
  EXPECT_EQ(run.server.Str("errors"), "");
  EXPECT_EQ(run.client.Str("errors"), "");
}

// The connection count and the payload size apart (quick), then together:
// ten thousand connections of 1 MiB each take 20-25 s on 8 cores.
TEST(NetScaleTest, EchoServerHoldsManyConnectionsLosingNothing) {
  const ScaleCase cases[] = {
      {"10,000 connections, 16 KiB each", 10000, 16 * 1024},
      {"500 connections, 1 MiB each", 500, 1024 * 1024},
  };
  for (const ScaleCase& c : cases) CheckEcho(c);
}

TEST(NetScaleTest, TenThousandConnectionsOfOneMebibyteEach) {
  CheckEcho({"10,000 connections, 1 MiB each", 10000, 1024 * 1024});
}

struct ReliabilityCase {
  const char* name;
  const char* mode;
  int connections;
  long long bytes;
  std::string server_errors;  // error codes the server may see, with counts
  std::function<void(const Report& server, const Report& client)> check;
};

constexpr int kPeers = 200;

TEST(NetScaleTest, MisbehavingPeersLeaveNothingBehind) {
  const ReliabilityCase cases[] = {
      {"half-closed: the answer follows the client's FIN", "echo-after-end",
       kPeers, 64 * 1024, "",
       [](const Report& server, const Report& client) {
         EXPECT_EQ(client.Int("ok"), kPeers);
         EXPECT_EQ(client.Int("bad"), 0);
         EXPECT_EQ(client.Int("dataBeforeFinish"), 0);
       }},
      {"the server ends by itself on the client's FIN", "echo-auto-end",
       kPeers, 256 * 1024, "",
       [](const Report& server, const Report& client) {
         EXPECT_EQ(client.Int("ok"), kPeers);
         EXPECT_EQ(client.Int("bad"), 0);
       }},
      // 16 MiB cannot pass through the loopback buffers before the first
      // echoed bytes come back, so every reset lands mid-write.
      {"the client resets mid-write", "reset", kPeers, 16 * 1024 * 1024,
       "ECONNRESET:" + std::to_string(kPeers),
       [](const Report& server, const Report& client) {
         EXPECT_EQ(client.Int("ok"), kPeers);
         EXPECT_EQ(client.Str("errors"), "");
         EXPECT_LT(server.Int("bytesIn"), kPeers * 16LL * 1024 * 1024);
       }},
      // One control connection plus peers that never read while the server
      // writes as fast as backpressure allows, then destroys them.
      {"clients never read", "stall", kPeers + 1, 0, "",
       [](const Report& server, const Report& client) {
         EXPECT_EQ(client.Int("ok"), 1) << "the control connection got no 'done'";
         EXPECT_EQ(server.Int("stalled"), kPeers);
         // Kernel buffers took megabytes per peer; the process itself only
         // keeps about a highWaterMark and one chunk per peer.
         EXPECT_GT(server.Int("bytesOut"), kPeers * 1024LL * 1024);
         EXPECT_LT(server.Int("rssPeak") - server.Int("rssStart"), 64LL * 1024 * 1024);
       }},
  };
  for (const ReliabilityCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(RaiseDescriptorLimit(c.connections));
    const PairRun run = RunPair(c.mode, c.connections, c.bytes);
    CheckClean(run, c.connections);
    EXPECT_EQ(run.server.Str("errors"), c.server_errors);
    c.check(run.server, run.client);
  }
}

}  // namespace
