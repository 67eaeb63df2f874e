// Modbus RTU and ASCII against independent peers on linked pseudo-terminals:
// libmodbus (RTU) and pymodbus (ASCII), each as client and as server.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <thread>

#include "ctlio.h"
#include "model_server.h"
#include "peer_process.h"
#include "sim/sim.h"

namespace sim = ctlio::sim;
namespace fs = std::filesystem;
using namespace std::chrono;
using namespace std::chrono_literals;
using namespace ctlio::test;

namespace {

// Must stay the number of the /dev/ttyS1 node, because SetUp replaces exactly that node and then
// opens this port.
constexpr uint8_t kPort = 3;  // "/dev/ttyS1"
constexpr const char* kPython = "/usr/bin/python3";

// COM port 3 wired to one end of a socat pty pair; the peer gets the other.
class SerialPeers : public ::testing::Test {
 protected:
  // The order matters: the simulated world is cleared first, socat has to create both links before
  // the node can open one, and the node has to be in place before Open_Com. A skip or failed
  // assertion here keeps the test body from running, but TearDown still follows.
  void SetUp() override {
    sim::world().reset();
    if (::access("/usr/bin/socat", X_OK) != 0) GTEST_SKIP() << "socat is not installed";
    // mkdtemp writes the generated name over the X characters, so this has to be a writable array
    // and not a string literal.
    char tmpl[] = "/tmp/ctlio-mb-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    ours = dir + "/ours";
    theirs = dir + "/theirs";
    socat = std::make_unique<PeerProcess>(std::vector<std::string>{
        "/usr/bin/socat", "pty,raw,echo=0,link=" + ours, "pty,raw,echo=0,link=" + theirs});
    // socat creates the links some time after it starts, so both names are polled for at most 5 s
    // and the result is asserted afterwards.
    const auto deadline = steady_clock::now() + 5s;
    while (!(fs::exists(ours) && fs::exists(theirs)) && steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(fs::exists(ours) && fs::exists(theirs));
    const std::string path = ours;
    sim::world().remove_node("/dev/ttyS1");
    // The callback holds its own copy of the path and runs on each open of the node. It hands back
    // either a descriptor or the errno of the failed open.
    sim::world().add_node("/dev/ttyS1", [path](const std::string&, int) {
      sim::Opened o;
      // O_NOCTTY keeps the pty from becoming the controlling terminal of the test process, and
      // O_CLOEXEC keeps the descriptor out of peer programs started later.
      o.fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (o.fd < 0) o.error = errno;
      return o;
    });
    ASSERT_EQ(Open_Com(kPort, 9600, 8, 0, 0), 0);
  }
  // Our end is closed before the peer and the pty pair go away. The directory name is still empty
  // when SetUp skipped for lack of socat, hence the check before removal.
  void TearDown() override {
    Close_Com(kPort);
    peer.reset();
    socat.reset();
    if (!dir.empty()) fs::remove_all(dir);
    sim::world().reset();
  }
  // Runs our server until the peer (a client) exits; its output.
  std::string serve_until_peer_exits(bool ascii) {
    // The test must have set peer beforehand, since the stop condition dereferences it. The 30 s
    // deadline ends the serving loop even if the client hangs.
    ModelMap map;
    const auto deadline = steady_clock::now() + 30s;
    serve_serial(kPort, map, [&] { return peer->exited() || steady_clock::now() > deadline; }, ascii);
    // Output is collected only once serving has ended. Each line gets its newline back, and the
    // first 100 ms without a line ends the loop.
    EXPECT_EQ(peer->exit_status(), 0);
    std::string out;
    while (auto line = peer->read_line(100ms)) out += *line + "\n";
    return out;
  }
  using Request = int32_t (*)(uint8_t, uint8_t, uint8_t, uint16_t, uint16_t, uint8_t*, uint16_t, uint16_t, uint16_t*);
  // Our client against a peer server: every standard function.
  void run_client_script(Request request) {
    uint8_t d[512] = {};
    // The peer may still be opening its end: retry the first request.
    int first = -1;
    // At most 20 tries with a 500 ms time-out each; the loop stops at the first status 0.
    for (int i = 0; i < 20 && first != 0; ++i) first = request(kPort, kModelUnit, 3, 5, 10, d, sizeof d, 500, nullptr);
    ASSERT_EQ(first, 0);
    // Registers arrive high byte first, so register 5 + i occupies d[2i] and d[2i + 1].
    for (int i = 0; i < 10; ++i) EXPECT_EQ(d[2 * i] << 8 | d[2 * i + 1], model_holding(5 + i));
    ASSERT_EQ(request(kPort, kModelUnit, 4, 100, 4, d, sizeof d, 2000, nullptr), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d[2 * i] << 8 | d[2 * i + 1], model_input(100 + i));
    ASSERT_EQ(request(kPort, kModelUnit, 1, 10, 20, d, sizeof d, 2000, nullptr), 0);
    // Bits are packed from the lowest bit up: for i = 9, coil 19 is bit 1 of d[1].
    for (int i = 0; i < 20; ++i) EXPECT_EQ((d[i / 8] >> (i % 8)) & 1, model_coil(10 + i)) << i;
    ASSERT_EQ(request(kPort, kModelUnit, 2, 3, 13, d, sizeof d, 2000, nullptr), 0);
    for (int i = 0; i < 13; ++i) EXPECT_EQ((d[i / 8] >> (i % 8)) & 1, model_discrete(3 + i)) << i;
    d[0] = 1;
    EXPECT_EQ(request(kPort, kModelUnit, 5, 1, 1, d, sizeof d, 2000, nullptr), 0);
    EXPECT_EQ(request(kPort, kModelUnit, 1, 1, 1, d, sizeof d, 2000, nullptr), 0);
    EXPECT_EQ(d[0] & 1, 1);
    // Register 8 is read back only near the end, after the multiple writes, which also shows that
    // those left it alone.
    d[0] = 0xBE, d[1] = 0xEF;
    EXPECT_EQ(request(kPort, kModelUnit, 6, 8, 1, d, sizeof d, 2000, nullptr), 0);
    // Nine coils need two bytes: 0x0F, 0x01 sets coils 40 to 43 and 48 and clears 44 to 47. In the
    // last byte only bit 0 counts.
    d[0] = 0x0F, d[1] = 0x01;
    EXPECT_EQ(request(kPort, kModelUnit, 15, 40, 9, d, sizeof d, 2000, nullptr), 0);
    EXPECT_EQ(request(kPort, kModelUnit, 1, 40, 9, d, sizeof d, 2000, nullptr), 0);
    EXPECT_EQ(d[0], 0x0F);
    EXPECT_EQ(d[1] & 1, 1);
    const uint8_t regs[6] = {0, 1, 0x80, 0x02, 0xFF, 0xFF};
    std::memcpy(d, regs, 6);
    EXPECT_EQ(request(kPort, kModelUnit, 16, 50, 3, d, sizeof d, 2000, nullptr), 0);
    // Cleared so that the comparison below can succeed only with bytes delivered by the read.
    std::memset(d, 0, 6);
    EXPECT_EQ(request(kPort, kModelUnit, 3, 50, 3, d, sizeof d, 2000, nullptr), 0);
    EXPECT_EQ(std::vector<uint8_t>(d, d + 6), std::vector<uint8_t>(regs, regs + 6));
    EXPECT_EQ(request(kPort, kModelUnit, 3, 8, 1, d, sizeof d, 2000, nullptr), 0);
    EXPECT_EQ(d[0] << 8 | d[1], 0xBEEF);
    // An exception reply gives status 13, with the exception code in the first data byte.
    EXPECT_EQ(request(kPort, kModelUnit, 3, 4000, 1, d, sizeof d, 2000, nullptr), 13);
    EXPECT_EQ(d[0], 2);
    // Another unit on the line stays silent.
    EXPECT_EQ(request(kPort, kModelUnit + 1, 3, 0, 1, d, sizeof d, 200, nullptr), 15);
  }

  std::string dir, ours, theirs;
  std::unique_ptr<PeerProcess> socat, peer;
};

bool pymodbus_available() {
  // The shell command returns 0 only if the interpreter runs and both modules import.
  return std::system("/usr/bin/python3 -c 'import pymodbus, serial' >/dev/null 2>&1") == 0;
}

#ifdef MODBUS_PEER
TEST_F(SerialPeers, RtuClientAgainstLibmodbusServer) {
  peer = std::make_unique<PeerProcess>(std::vector<std::string>{MODBUS_PEER, "server", "rtu", theirs, "17"});
  // The peer prints this line first; waiting for it keeps requests from being sent to a server
  // that is still starting.
  ASSERT_EQ(peer->read_line(), "ready");
  run_client_script(modbusRequest);
}

TEST_F(SerialPeers, RtuServerForLibmodbusClient) {
  peer = std::make_unique<PeerProcess>(std::vector<std::string>{MODBUS_PEER, "client", "rtu", theirs, "17"});
  EXPECT_EQ(serve_until_peer_exits(false), "ok\n");
}
#endif

TEST_F(SerialPeers, AsciiClientAgainstPymodbusServer) {
  if (!pymodbus_available()) GTEST_SKIP() << "python3-pymodbus is not installed";
  peer = std::make_unique<PeerProcess>(
      std::vector<std::string>{kPython, CTLIO_TEST_DIR "/peers/ascii_peer.py", "server", theirs, "17"});
  ASSERT_EQ(peer->read_line(), "ready");
  run_client_script(modbusRequestA);
}

TEST_F(SerialPeers, AsciiServerForPymodbusClient) {
  if (!pymodbus_available()) GTEST_SKIP() << "python3-pymodbus is not installed";
  peer = std::make_unique<PeerProcess>(
      std::vector<std::string>{kPython, CTLIO_TEST_DIR "/peers/ascii_peer.py", "client", theirs, "17"});
  EXPECT_EQ(serve_until_peer_exits(true), "ok\n");
}

}  // namespace
