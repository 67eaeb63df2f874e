// tools/cmd_modbus.cpp: ctlio modbus read, write and serve: a Modbus master
// and a slave over TCP, RTU or ASCII, in the manner of mbpoll.
#include <CLI/CLI.hpp>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <netdb.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ctlio.h"
#include "tools/commands.h"

namespace {

// Where the peer is: one of --tcp, --rtu, --ascii.
struct Link {
  std::string tcp;  // HOST[:PORT] for a master, [HOST:]PORT for a slave
  // 0 means not chosen, as port numbers start at 1.
  int rtu = 0, ascii = 0;
  LineFormat format;
  // Stays -1 on a serial link; cmd_serve tells TCP from serial by it.
  int handle = -1;  // TCP connection or listener
  int port() const { return rtu ? rtu : ascii; }
};

// Used by the master commands and by serve. The three links exclude each other here, but that one
// is named at all is checked after parsing, by need_link.
void link_options(CLI::App* c, Link& l, const char* tcp_text) {
  auto* tcp = c->add_option("--tcp", l.tcp, tcp_text);
  auto* rtu = c->add_option("--rtu", l.rtu, "Modbus RTU on this COM port (1 to 37)")->check(CLI::Range(1, 37));
  auto* ascii = c->add_option("--ascii", l.ascii, "Modbus ASCII on this COM port (1 to 37)")->check(CLI::Range(1, 37));
  tcp->excludes(rtu)->excludes(ascii);
  rtu->excludes(ascii);
  line_format_options(c, l.format);
}

// What a client result means.
const char* request_text(int32_t r) {
  // Result 13 is the one that comes with more detail: report_request takes the exception code from
  // the data buffer.
  switch (r) {
    case 0: return "success";
    case 1: return "function not supported";
    case 11: return "reply longer than 2048 bytes";
    case 12: return "bad reply (checksum, framing, address, function or byte count)";
    case 13: return "exception reply";
    case 15: return "no reply within the time-out";
    case 20: return "request or reply too long";
    default: return r < 0 ? "link error (write failed, or the connection is closed)" : "unknown result";
  }
}

// These are the exception codes of the Modbus protocol; a code not listed falls through to the
// default.
const char* exception_text(unsigned code) {
  switch (code) {
    case 1: return "illegal function";
    case 2: return "illegal data address";
    case 3: return "illegal data value";
    case 4: return "server device failure";
    case 5: return "acknowledge";
    case 6: return "server device busy";
    case 10: return "gateway path unavailable";
    case 11: return "gateway target device failed to respond";
    default: return "unknown exception";
  }
}

// HOST[:PORT] or [V6HOST]:PORT; the port defaults to 502.
bool split_host(const std::string& text, std::string& host, int& port) {
  port = 502;
  std::string h = text, p;
  // Brackets keep the colons of an IPv6 address apart from the port: "[::1]:1502" gives host "::1"
  // and port 1502, and "[::1]" keeps 502.
  if (!h.empty() && h[0] == '[') {
    auto close = h.find(']');
    if (close == std::string::npos) return false;
    if (close + 1 < h.size()) {
      if (h[close + 1] != ':') return false;
      p = h.substr(close + 2);
    }
    h = h.substr(1, close - 1);
  } else if (auto colon = h.find(':'); colon != std::string::npos && h.find(':', colon + 1) == std::string::npos) {
    // Reached with exactly one colon. Text with two or more, such as "::1", is taken whole as an
    // IPv6 address with the default port.
    p = h.substr(colon + 1);
    h = h.substr(0, colon);
  }
  // An empty port, as in "host:", leaves the default in place.
  if (!p.empty()) {
    auto n = parse_number(p);
    if (!n || *n < 1 || *n > 65535) return false;
    port = static_cast<int>(*n);
  }
  // The host may be empty, which serve relies on for a bare port; it is set only on success.
  host = h;
  return true;
}

// The connection takes numeric addresses: names are resolved here.
bool numeric_address(const std::string& host, std::string& address, bool& v6) {
  // No family is asked for, so the first result decides between IPv4 and IPv6, and v6 reports
  // which it was.
  addrinfo hints{}, *found = nullptr;
  hints.ai_socktype = SOCK_STREAM;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  char text[INET6_ADDRSTRLEN] = {};
  v6 = found->ai_family == AF_INET6;
  ::getnameinfo(found->ai_addr, found->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
  ::freeaddrinfo(found);
  address = text;
  return true;
}

// Opens the serial port or connects over TCP. On failure it has printed the reason and holds no
// open socket, so callers return without close_link.
bool open_master(Link& l) {
  if (l.tcp.empty()) return open_com_or_say(l.port(), l.format.baud, parity_code(l.format.parity), l.format.stop);
  std::string host, address;
  int port = 0;
  bool v6 = false;
  if (!split_host(l.tcp, host, port)) return errf("'%s' is not HOST[:PORT]\n", l.tcp.c_str()), false;
  if (!numeric_address(host, address, v6)) return errf("cannot resolve '%s'\n", host.c_str()), false;
  // The socket's family must match the address it is to connect to.
  l.handle = Open_Socket(0, 0, v6 ? 1 : 0);
  if (l.handle < 0) return errf("cannot open a socket\n"), false;
  if (Connect_TCP(l.handle, address.c_str(), port) != 0) {
    errf("cannot connect to %s port %d\n", address.c_str(), port);
    Close_Socket(l.handle);
    return false;
  }
  return true;
}

// Accepts a handle of -1, so cmd_serve can call it when opening the listener failed.
void close_link(const Link& l) {
  if (!l.tcp.empty()) {
    if (l.handle >= 0) Close_Socket(l.handle);
  } else {
    Close_Com(static_cast<uint8_t>(l.port()));
  }
}

// Sends one request over whichever link is set and waits for the reply. The buffer serves both
// ways: it holds the values of a write, and receives the values of a read or the code of an
// exception. The options' ranges keep the narrowing casts from losing bits.
int32_t request(const Link& l, int slave, int function, int start, int quantity, uint8_t* data, uint16_t size,
                int timeout) {
  auto s = static_cast<uint8_t>(slave), f = static_cast<uint8_t>(function);
  auto a = static_cast<uint16_t>(start), q = static_cast<uint16_t>(quantity), t = static_cast<uint16_t>(timeout);
  if (!l.tcp.empty()) return modbusRequestE(l.handle, s, f, a, q, data, size, t, 0);
  if (l.rtu) return modbusRequest(static_cast<uint8_t>(l.rtu), s, f, a, q, data, size, t, nullptr);
  return modbusRequestA(static_cast<uint8_t>(l.ascii), s, f, a, q, data, size, t, nullptr);
}

// Must be given the same buffer as the request, since result 13 leaves the exception code in its
// first byte.
int report_request(const char* what, int32_t r, const uint8_t* data) {
  if (r == 13) errf("%s failed: result 13 (exception reply: code %u, %s)\n", what, data[0], exception_text(data[0]));
  else errf("%s failed: result %d (%s)\n", what, r, request_text(r));
  return kFailed;
}

// Options of both master commands: values belongs to write, while count, format, interval and
// polls are used by read.
struct Master {
  Link link;
  int slave = 1, function = 3, address = 0, count = 1, timeout = 1000, interval = 1000, polls = 1;
  std::string format = "dec";
  bool json = false;
  std::vector<std::string> values;
};

// A volatile sig_atomic_t is a type that a signal handler may write; the loops do the rest of the
// work when they see it set.
volatile std::sig_atomic_t g_stop = 0;

// An interrupt ends a poll or serve loop between requests.
void stop_on_signals() {
  std::signal(SIGINT, [](int) { g_stop = 1; });
  std::signal(SIGTERM, [](int) { g_stop = 1; });
}

// Takes the number of items from the request, not from the reply, so it must be called only after
// a request that succeeded.
void print_values(const Master& m, const uint8_t* data) {
  const bool bits = m.function <= 2;
  std::vector<std::string> shown;
  for (int i = 0; i < m.count; ++i) {
    char text[32];
    if (bits) {
      // Bits are packed lowest first: item 10 is bit 2 of byte 1.
      std::snprintf(text, sizeof text, "%d", (data[i / 8] >> (i % 8)) & 1);
    } else {
      // Registers arrive high byte first: 0x12 0x34 is 0x1234.
      unsigned v = static_cast<unsigned>(data[2 * i] << 8 | data[2 * i + 1]);
      if (m.format == "hex") std::snprintf(text, sizeof text, m.json ? "\"0x%04X\"" : "0x%04X", v);
      else if (m.format == "signed") std::snprintf(text, sizeof text, "%d", static_cast<int16_t>(v));
      else if (m.format == "float") {
        if (i % 2 == 1) continue;  // two registers, high word first
        // Registers 0x3F80 and 0x0000 give the word 0x3F800000, which is 1.0. An even count,
        // checked in cmd_read, guarantees that the second register is there.
        uint32_t w = static_cast<uint32_t>(v) << 16 | static_cast<unsigned>(data[2 * i + 2] << 8 | data[2 * i + 3]);
        float f;
        // Copies the bit pattern; a cast would convert the integer's value instead.
        std::memcpy(&f, &w, sizeof f);
        std::snprintf(text, sizeof text, "%g", static_cast<double>(f));
      } else std::snprintf(text, sizeof text, "%u", v);
    }
    // JSON values are gathered first so that commas go between them. In text each line carries its
    // own address, which for floats goes up by two.
    if (m.json) shown.push_back(text);
    else outf("[%d]: %s\n", m.address + i, text);
  }
  if (m.json) {
    outf("{\"slave\":%d,\"function\":%d,\"address\":%d,\"values\":[", m.slave, m.function, m.address);
    for (size_t i = 0; i < shown.size(); ++i) outf("%s%s", i ? "," : "", shown[i].c_str());
    outf("]}\n");
  }
}

// Polls the slave m.polls times, or until a signal when that is 0, and closes the link on the way
// out.
int cmd_read(Master m) {
  // A float takes two registers, so an odd count would leave half a value, and bits cannot form
  // one.
  if (m.format == "float" && (m.count % 2 != 0 || m.function <= 2)) {
    errf("--format float reads pairs of registers: an even --count of function 3 or 4\n");
    return kUsage;
  }
  if (!open_master(m.link)) return kFailed;
  stop_on_signals();
  int rc = kOk;
  auto next = std::chrono::steady_clock::now();
  for (int poll = 0; (m.polls == 0 || poll < m.polls) && !g_stop; ++poll) {
    if (poll > 0) {
      // Counts from the planned time and not from now, so the request's duration does not add up:
      // with an interval of 1000 ms and requests of 300 ms, polls still start at 0, 1000 and 2000
      // ms. After an overrun the next poll starts at once.
      next += std::chrono::milliseconds(m.interval);
      std::this_thread::sleep_until(next);
      // A signal that came during the wait stops the loop before another request goes out.
      if (g_stop) break;
    }
    uint8_t data[2048] = {};
    int32_t r = request(m.link, m.slave, m.function, m.address, m.count, data, sizeof data, m.timeout);
    if (r != 0) {
      // Never set back to kOk: an endless run that had one failed poll ends with a failure status
      // even if later polls succeeded.
      rc = report_request("modbus read", r, data);
      if (m.polls != 0) break;  // a bounded run stops; polling for ever goes on
      continue;
    }
    print_values(m, data);
  }
  close_link(m.link);
  return rc;
}

// Checks and encodes the values before it opens the link, so a bad value sends nothing.
int cmd_write(Master m) {
  std::vector<uint8_t> data;
  const bool coils = m.function == 5 || m.function == 15;
  if ((m.function == 5 || m.function == 6) && m.values.size() != 1) {
    errf("function %d writes exactly one value\n", m.function);
    return kUsage;
  }
  // Both limits come to 246 bytes of data: 1968 coils at 8 a byte, or 123 registers at 2 bytes
  // each.
  if (m.values.size() > (coils ? 1968u : 123u)) {
    errf("at most %u values in one request\n", coils ? 1968u : 123u);
    return kUsage;
  }
  for (size_t i = 0; i < m.values.size(); ++i) {
    auto v = parse_number(m.values[i]);
    // Registers may be given signed or unsigned: -1 and 65535 both become 0xFFFF.
    if (!v || *v < (coils ? 0 : -32768) || *v > (coils ? 1 : 0xFFFF)) {
      errf("'%s' is not a %s\n", m.values[i].c_str(), coils ? "coil value (0 or 1)" : "16-bit register value");
      return kUsage;
    }
    if (coils) {
      // Every eighth coil starts a new byte, filled from bit 0 up: the values 1 0 1 give 0x05.
      if (data.size() <= i / 8) data.push_back(0);
      if (*v) data[i / 8] = static_cast<uint8_t>(data[i / 8] | 1u << (i % 8));
    } else {
      // High byte first, as Modbus has it: -2 becomes 0xFF 0xFE.
      data.push_back(static_cast<uint8_t>((*v >> 8) & 0xFF));
      data.push_back(static_cast<uint8_t>(*v & 0xFF));
    }
  }
  // A single coil is passed as two bytes, the coil's bit and then 0, so the value 1 gives 01 00.
  if (m.function == 5) data.resize(2), data[1] = 0;
  if (!open_master(m.link)) return kFailed;
  int quantity = m.function == 5 || m.function == 6 ? 1 : static_cast<int>(m.values.size());
  int32_t r = request(m.link, m.slave, m.function, m.address, quantity, data.data(), static_cast<uint16_t>(data.size()),
                      m.timeout);
  close_link(m.link);
  // For an exception, the data just sent has been overwritten by its code.
  if (r != 0) return report_request("modbus write", r, data.data());
  if (m.json) outf("{\"slave\":%d,\"function\":%d,\"address\":%d,\"written\":%zu}\n", m.slave, m.function, m.address, m.values.size());
  else outf("written %zu %s at %d\n", m.values.size(), coils ? "coil(s)" : "register(s)", m.address);
  return kOk;
}

// ---------------------------------------------------------------- slave
// The register map: four tables of 65536 entries, filled from a file of
// lines "coil|discrete|holding|input ADDRESS VALUE...".
struct RegisterMap {
  // Each entry starts as 0, so an address the file does not name reads as 0. Coils and discrete
  // inputs are stored as 0 or 1 in the same 16-bit entries.
  std::vector<uint16_t> table[4] = {std::vector<uint16_t>(65536), std::vector<uint16_t>(65536),
                                    std::vector<uint16_t>(65536), std::vector<uint16_t>(65536)};
  // Indexes into table. The two bit tables must come first, because load_map tells them from
  // registers with t <= kDiscrete.
  enum { kCoil, kDiscrete, kHolding, kInput };
};

// Returns an empty string on success, otherwise a message with the file and line. Lines before the
// bad one have been stored by then, so the map must not be used after an error.
std::string load_map(const std::string& path, RegisterMap& map) {
  std::ifstream in(path);
  if (!in) return path + ": cannot read the register map";
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // A # starts a comment anywhere in a line; what is left may be blank and is then skipped.
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string kind, at;
    if (!(words >> kind)) continue;
    auto where = path + ":" + std::to_string(number) + ": ";
    int t = kind == "coil" ? RegisterMap::kCoil : kind == "discrete" ? RegisterMap::kDiscrete
            : kind == "holding" ? RegisterMap::kHolding : kind == "input" ? RegisterMap::kInput : -1;
    if (t < 0) return where + "unknown table '" + kind + "' (coil, discrete, holding or input)";
    // A missing address and one that is not a number end in the same message.
    auto start = words >> at ? parse_number(at) : std::nullopt;
    if (!start || *start < 0 || *start > 0xFFFF) return where + "an address is 0 to 65535";
    long long a = *start;
    // Values fill consecutive addresses: "holding 100 7 -1" puts 7 at 100 and 0xFFFF at 101. A
    // line without values changes nothing, and a later line overwrites an earlier one.
    for (std::string v; words >> v; ++a) {
      auto n = parse_number(v);
      long long high = t <= RegisterMap::kDiscrete ? 1 : 0xFFFF, low = t <= RegisterMap::kDiscrete ? 0 : -32768;
      if (!n || *n < low || *n > high) return where + "'" + v + "' is not a value of a " + kind;
      // Tested for each value, before it is stored; a is wide enough to pass 65535 without
      // wrapping.
      if (a > 0xFFFF) return where + "the values run past address 65535";
      map.table[t][static_cast<size_t>(a)] = static_cast<uint16_t>(*n);
    }
  }
  return {};
}

// The reply to one request, into `out`; the function code to answer with
// (bit 7 set and out[0] the exception code for an exception).
int serve_one(RegisterMap& map, int function, unsigned start, unsigned quantity, const uint8_t* data, int length,
              std::vector<uint8_t>& out) {
  // Replaces whatever the reply holds by the code: exception(2) for function 3 returns 0x83 with a
  // single byte 2.
  auto exception = [&](uint8_t code) {
    out.assign(1, code);
    return function | 0x80;
  };
  out.clear();
  if (function >= 1 && function <= 4) {
    const int t = function == 1 ? RegisterMap::kCoil : function == 2 ? RegisterMap::kDiscrete
                  : function == 3 ? RegisterMap::kHolding : RegisterMap::kInput;
    const unsigned limit = function <= 2 ? 2000 : 125;
    // The quantity is judged before the address, so a request wrong in both gets exception 3.
    if (quantity < 1 || quantity > limit) return exception(3);
    // One entry from 65535 gives 65536 and is served; two would pass the end of the table.
    if (start + quantity > 65536) return exception(2);
    for (unsigned i = 0; i < quantity; ++i) {
      uint16_t v = map.table[t][start + i];
      if (function <= 2) {
        // Ten coils make two bytes; the unused high bits of the last one stay 0.
        if (i % 8 == 0) out.push_back(0);
        if (v) out.back() = static_cast<uint8_t>(out.back() | 1u << (i % 8));
      } else {
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v));
      }
    }
    return function;
  }
  if (function == 5 || function == 6) {
    if (length < 2) return exception(3);
    uint16_t v = static_cast<uint16_t>(data[0] << 8 | data[1]);
    // Modbus knows two values for a single coil, 0xFF00 for on and 0 for off.
    if (function == 5 && v != 0xFF00 && v != 0) return exception(3);
    // A coil is stored as 1 and not as 0xFF00, like those from the file and from function 15.
    map.table[function == 5 ? RegisterMap::kCoil : RegisterMap::kHolding][start] = function == 5 ? v != 0 : v;
    // The reply to a single write repeats the value received.
    out.assign(data, data + 2);
    return function;
  }
  if (function == 15 || function == 16) {
    // Ten coils need 2 bytes, three registers need 6. This and the address are checked before the
    // loop, so a refused request leaves the map as it was.
    const unsigned need = function == 15 ? (quantity + 7) / 8 : 2 * quantity;
    if (quantity < 1 || quantity > (function == 15 ? 1968u : 123u) || static_cast<unsigned>(length) < need)
      return exception(3);
    if (start + quantity > 65536) return exception(2);
    for (unsigned i = 0; i < quantity; ++i) {
      if (function == 15) map.table[RegisterMap::kCoil][start + i] = (data[i / 8] >> (i % 8)) & 1;
      else map.table[RegisterMap::kHolding][start + i] = static_cast<uint16_t>(data[2 * i] << 8 | data[2 * i + 1]);
    }
    // A multiple write is answered with the number of entries written, high byte first.
    out = {static_cast<uint8_t>(quantity >> 8), static_cast<uint8_t>(quantity)};
    return function;
  }
  return exception(1);
}

// A requests value of 0 sets no limit.
struct Slave {
  Link link;
  int unit = 1, requests = 0;
  std::string map_file;
  bool verbose = false;
};

// Loads the map, opens the listener or the serial port, then takes one request at a time: read it,
// work out the answer with serve_one, send the reply.
int cmd_serve(Slave s) {
  // Kept for the whole run, so a master reads back what it or another wrote; the file is not
  // changed.
  RegisterMap map;
  if (!s.map_file.empty())
    if (std::string err = load_map(s.map_file, map); !err.empty()) {
      std::fprintf(stderr, "%s\n", err.c_str());
      return kUsage;
    }
  // A reference into the link, so close_link finds the listener. It stays -1 on a serial link, and
  // the loop picks the transport by that.
  int& listener = s.link.handle;
  if (!s.link.tcp.empty()) {
    std::string host;
    int port = 0;
    // Without a colon the text is a port alone; "1502" becomes ":1502", which split_host reads as
    // an empty host and port 1502.
    std::string text = s.link.tcp.find(':') == std::string::npos ? ":" + s.link.tcp : s.link.tcp;
    if (!split_host(text, host, port)) return errf("'%s' is not [HOST:]PORT\n", s.link.tcp.c_str()), kUsage;
    // A colon still in the host marks an IPv6 address and selects that family.
    listener = Open_Socket(static_cast<uint16_t>(port), 0, host.find(':') != std::string::npos ? 1 : 0);
    if (listener < 0 || Listen_Socket(listener) != 0) {
      errf("cannot listen on TCP port %d\n", port);
      close_link(s.link);
      return kFailed;
    }
    errf("serving unit %d on TCP port %d\n", s.unit, port);
  } else {
    if (!open_com_or_say(s.link.port(), s.link.format.baud, parity_code(s.link.format.parity), s.link.format.stop))
      return kFailed;
    errf("serving address %d on COM%d (%s)\n", s.unit, s.link.port(), s.link.rtu ? "RTU" : "ASCII");
  }
  stop_on_signals();
  int served = 0;
  while (!g_stop && (s.requests == 0 || served < s.requests)) {
    uint8_t data[2048];
    uint32_t function = 0, start = 0, quantity = 0, transaction = 0;
    int32_t client = -1, n;
    const auto unit = static_cast<uint8_t>(s.unit);
    // The time-out of 200 ms lets the loop look at g_stop again when no request comes.
    if (listener >= 0) n = modbusReadE(listener, unit, &transaction, &client, &function, data, sizeof data, &start, &quantity, 200);
    else if (s.link.rtu) n = modbusRead(static_cast<int8_t>(s.link.rtu), unit, &function, data, sizeof data, &start, &quantity, 200);
    else n = modbusReadA(static_cast<int8_t>(s.link.ascii), unit, &function, data, sizeof data, &start, &quantity, 200);
    if (n == -15) continue;  // nothing (for us) yet
    if (n < 0) {
      // No function code means there is no request to answer.
      if (n == -1 && function == 0) continue;
      // An unsupported function or an oversized request: refuse it.
      function = function ? function : 1;
    }
    std::vector<uint8_t> reply;
    // A negative n never reaches serve_one, where it would be taken as a data length; the answer
    // is the function with bit 7 set, and the code 1 is put in below.
    int answer = n < 0 ? (static_cast<int>(function) | 0x80) : serve_one(map, static_cast<int>(function), start, quantity, data, n, reply);
    if (n < 0) reply.assign(1, 1);
    if (s.verbose)
      errf("request: function %u, address %u, quantity %u%s\n", function, start, quantity,
           answer & 0x80 ? " (exception)" : "");
    const auto f = static_cast<uint8_t>(answer);
    const auto len = static_cast<uint16_t>(reply.size());
    const auto at = static_cast<uint16_t>(start);
    int32_t r;
    // Transaction and client come from the read above and tie the reply to its request and
    // connection; a serial line has neither.
    if (listener >= 0) r = modbusReplyE(listener, unit, transaction, client, f, reply.data(), len, at);
    else if (s.link.rtu) r = modbusReply(static_cast<int8_t>(s.link.rtu), unit, f, reply.data(), len, at);
    else r = modbusReplyA(static_cast<int8_t>(s.link.ascii), unit, f, reply.data(), len, at);
    if (r != 0 && s.verbose) errf("reply not sent: result %d\n", r);
    // Exceptions and replies that could not be sent count towards --requests too.
    ++served;
  }
  close_link(s.link);
  return kOk;
}

// Options common to read and write; reading decides which function codes are accepted. Defaults
// for the help text are captured here, so the Master must hold its own defaults before the call.
void master_options(CLI::App* c, Master& m, bool reading) {
  link_options(c, m.link, "Modbus TCP to HOST[:PORT] (port 502 by default)");
  c->add_option("-a,--slave", m.slave, "Slave address or unit identifier (0 to 255)")
      ->check(CLI::Range(0, 255))
      ->capture_default_str();
  if (reading)
    c->add_option("-f,--function", m.function, "1 coils, 2 discrete inputs, 3 holding registers, 4 input registers")
        ->check(CLI::IsMember({1, 2, 3, 4}))
        ->capture_default_str();
  else
    c->add_option("-f,--function", m.function, "5 one coil, 6 one register, 15 coils, 16 registers")
        ->check(CLI::IsMember({5, 6, 15, 16}))
        ->capture_default_str();
  c->add_option("-r,--address", m.address, "First address, as on the wire (0 to 65535)")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();
  c->add_option("--timeout", m.timeout, "Reply time-out in ms (1 to 65535)")->check(CLI::Range(1, 65535))->capture_default_str();
  c->add_flag("--json", m.json, "JSON output");
}

}  // namespace

void add_modbus_commands(CLI::App& app, CommandActions& actions) {
  auto* modbus = app.add_subcommand("modbus", "Modbus master (read, write) and slave (serve) over TCP, RTU or ASCII");
  modbus->require_subcommand(1);

  // Two objects, because the default function differs: 3 for read, 16 for write. They are static
  // since the actions use them after this function returns.
  static Master reader, writer;
  auto* read = modbus->add_subcommand("read", "Read coils, inputs or registers from a slave, once or polling");
  master_options(read, reader, true);
  // The parser allows the limit for coils; the tighter one for registers depends on --function and
  // is checked in the action below.
  read->add_option("-c,--count", reader.count, "Number of coils or registers (1 to 2000 coils, 125 registers)")
      ->check(CLI::Range(1, 2000))
      ->capture_default_str();
  read->add_option("--format", reader.format, "Register values as dec, hex, signed or float (register pairs)")
      ->check(CLI::IsMember({"dec", "hex", "signed", "float"}))
      ->capture_default_str();
  read->add_option("-l,--poll-interval", reader.interval, "Time between polls in ms")
      ->check(CLI::Range(1, 3600000))
      ->capture_default_str();
  read->add_option("-N,--polls", reader.polls, "Number of polls; 0 polls until interrupted")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();

  // Has to come before master_options, which captures it as the default shown.
  writer.function = 16;
  auto* write = modbus->add_subcommand("write", "Write coils or registers of a slave");
  master_options(write, writer, false);
  write->add_option("VALUES", writer.values, "Values: 0 or 1 for coils, 16-bit numbers for registers")->required();

  static Slave slave;
  auto* serve = modbus->add_subcommand("serve", "Serve a register map as a Modbus slave until interrupted");
  link_options(serve, slave.link, "Modbus TCP on [HOST:]PORT");
  serve->add_option("-a,--unit", slave.unit, "Own address or unit identifier (1 to 255)")
      ->check(CLI::Range(1, 255))
      ->capture_default_str();
  serve->add_option("--map", slave.map_file, "Register map: lines 'coil|discrete|holding|input ADDRESS VALUE...'")
      ->check(CLI::ExistingFile);
  serve->add_option("--requests", slave.requests, "Stop after this many requests (0: serve until interrupted)")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  serve->add_flag("-v,--verbose", slave.verbose, "Log each request on standard error");

  // Runs in the actions and not in the parser, so it is applied just to the subcommand given.
  auto need_link = [](const Link& l) {
    if (!l.tcp.empty() || l.rtu || l.ascii) return true;
    errf("name the link: --tcp, --rtu or --ascii\n");
    return false;
  };
  actions.push_back([=] {
    if (!read->parsed()) return -1;
    if (!need_link(reader.link)) return kUsage;
    // Functions 3 and 4 read registers: 125 of them fill 250 bytes.
    if (reader.function >= 3 && reader.count > 125) {
      errf("at most 125 registers in one request\n");
      return kUsage;
    }
    return cmd_read(reader);
  });
  actions.push_back([=] {
    if (!write->parsed()) return -1;
    return need_link(writer.link) ? cmd_write(writer) : kUsage;
  });
  actions.push_back([=] {
    if (!serve->parsed()) return -1;
    return need_link(slave.link) ? cmd_serve(slave) : kUsage;
  });
}
