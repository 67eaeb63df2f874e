// ctlio-sim: runs an unmodified program linked against libctlio.so.1 on the
// virtual controller described by a rack file.
//
//   ctlio-sim RACK -- PROGRAM [ARGS...]
//
// The rack is read whole first: an error stops here with "FILE:LINE:
// message" and exit status 2. The simulator library of the program's ELF
// class leads the library search path; a program that would still load
// another libctlio.so.1 (an RPATH, say) is refused with status 2.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "sim/sim.h"

namespace {

constexpr int kUsage = 2;

const char* const kUsageText =
    "usage: ctlio-sim RACK -- PROGRAM [ARGS...]\n"
    "       ctlio-sim --help | --version\n"
    "Runs PROGRAM on a virtual controller built from the rack file RACK.\n"
    "RACK may be 'demo' for the demo rack. The rack keywords are described in\n"
    "sim/racks/README.md (installed in share/ctlio/racks/README.md).\n"
    "\n"
    "The simulator's libctlio.so.1 for PROGRAM's ELF class (32- or 64-bit) is put\n"
    "first on the library search path; CTLIO_SIM_LIBDIR overrides where it is found.\n"
    "\n"
    "Exit status: PROGRAM's own; 2 when the rack has an error (reported as\n"
    "FILE:LINE: message), when PROGRAM cannot be run, or when PROGRAM would not\n"
    "load the simulator library (for example through an RPATH); 127 when PROGRAM\n"
    "cannot be started.\n";

std::string self_dir() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = '\0';
  std::string p(buf);
  return p.substr(0, p.rfind('/'));
}

std::string real(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

void print_man() {
  std::printf(".TH CTLIO-SIM 1 \"\" \"ctlio %s\" \"User Commands\"\n"
              ".SH NAME\nctlio-sim \\- run a program on the virtual controller\n"
              ".SH DESCRIPTION\n.nf\n",
              CTLIO_TOOL_VERSION);
  for (const char* p = kUsageText; *p; ++p) {
    if (*p == '\\') std::fputs("\\e", stdout);
    else std::putchar(*p);
  }
  std::printf(".fi\n.SH SEE ALSO\n.BR ctlio (1)\n");
}

// The file PROGRAM names, found on PATH as execvp would.
std::string find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

struct Elf {
  bool elf = false;
  int word_bits = 0;     // 32 or 64
  bool dynamic = false;  // has a program interpreter
};

Elf inspect(const std::string& path) {
  Elf e;
  std::ifstream in(path, std::ios::binary);
  unsigned char ident[EI_NIDENT] = {};
  if (!in.read(reinterpret_cast<char*>(ident), sizeof ident)) return e;
  if (std::memcmp(ident, ELFMAG, SELFMAG) != 0) return e;
  e.elf = true;
  e.word_bits = ident[EI_CLASS] == ELFCLASS64 ? 64 : 32;
  auto scan = [&](auto header, auto phdr) {
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(&header), sizeof header)) return;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
      in.seekg(static_cast<std::streamoff>(header.e_phoff + i * header.e_phentsize));
      if (!in.read(reinterpret_cast<char*>(&phdr), sizeof phdr)) return;
      if (phdr.p_type == PT_INTERP) e.dynamic = true;
    }
  };
  if (e.word_bits == 64) scan(Elf64_Ehdr{}, Elf64_Phdr{});
  else scan(Elf32_Ehdr{}, Elf32_Phdr{});
  return e;
}

// Reads the rack in a child process, so that nothing the load sets up
// reaches the program: 0 when it loads, else kUsage after printing the error.
int check_rack(const std::string& rack) {
  pid_t pid = ::fork();
  if (pid < 0) return 0;  // the program's own load still checks it
  if (pid == 0) {
    ::unsetenv("CTLIO_SIM_RACK");
    std::string err = ctlio::sim::world().load_rack_file(rack);
    if (!err.empty()) std::fprintf(stderr, "%s\n", err.c_str());
    std::fflush(stderr);
    std::exit(err.empty() ? 0 : kUsage);  // at exit the load's links are removed again
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : kUsage;
}

// Where the dynamic loader finds libctlio.so.1 for the program with the
// environment set: the path, or empty when the program does not need it.
std::string resolved_library(const std::string& program) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    ::setenv("LD_TRACE_LOADED_OBJECTS", "1", 1);
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR);)
    if (n > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // "\tlibctlio.so.1 => /path/libctlio.so.1 (0x...)"
  size_t at = out.find("libctlio.so.1 => ");
  if (at == std::string::npos) return {};
  at += std::strlen("libctlio.so.1 => ");
  size_t end = out.find_first_of(" \n", at);
  return out.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
    std::fputs(kUsageText, stdout);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("ctlio-sim %s\n", CTLIO_TOOL_VERSION);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--man") == 0) {
    print_man();
    return 0;
  }
  if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
    std::fputs(kUsageText, stderr);
    return kUsage;
  }

  std::string dir = self_dir();
  std::string rack = argv[1];
  if (rack == "demo") rack = dir + "/" CTLIO_DEMO_RACK_FROM_BIN;
  std::string resolved = real(rack);
  if (resolved.empty() || ::access(resolved.c_str(), R_OK) != 0) {
    std::fprintf(stderr, "%s: cannot read the rack file\n", rack.c_str());
    return kUsage;
  }
  if (check_rack(resolved) != 0) return kUsage;

  std::string program = find_program(argv[3]);
  if (program.empty()) {
    std::fprintf(stderr, "ctlio-sim: cannot run '%s': not found\n", argv[3]);
    return 127;
  }
  Elf elf = inspect(program);

  // The simulator library of this build's class, and of the other class.
  const int own_bits = static_cast<int>(sizeof(void*) * 8);
  const char* override_dir = std::getenv("CTLIO_SIM_LIBDIR");
  std::string native = override_dir && *override_dir ? override_dir : dir + "/" CTLIO_SIM_LIBDIR_FROM_BIN;
  std::string other = native + (own_bits == 64 ? "32" : "64");
  // The loader passes over libraries of the wrong class, so both lead the path.
  const bool foreign = elf.elf && elf.word_bits != own_bits;
  std::string libdir = foreign ? other : native;
  std::string path = foreign ? other + ":" + native : native + ":" + other;
  if (const char* old = std::getenv("LD_LIBRARY_PATH"); old && *old) path += std::string(":") + old;
  ::setenv("LD_LIBRARY_PATH", path.c_str(), 1);
  ::setenv("CTLIO_SIM_RACK", resolved.c_str(), 1);

  if (elf.elf && elf.dynamic) {
    std::string lib = resolved_library(program);
    if (lib == "not") {  // "libctlio.so.1 => not found"
      std::fprintf(stderr, "ctlio-sim: '%s' is a %d-bit program, and there is no %d-bit simulator library in %s\n",
                   argv[3], elf.word_bits, elf.word_bits, libdir.c_str());
      return kUsage;
    }
    if (!lib.empty() && real(lib) != real(libdir + "/libctlio.so.1")) {
      std::fprintf(stderr,
                   "ctlio-sim: '%s' does not load the simulator library: it finds libctlio.so.1 at %s "
                   "(an RPATH takes precedence over the simulator; link with RUNPATH, "
                   "-Wl,--enable-new-dtags, or without a path)\n",
                   argv[3], lib.c_str());
      return kUsage;
    }
  }
  ::execv(program.c_str(), argv + 3);
  std::fprintf(stderr, "ctlio-sim: cannot run '%s': %s\n", argv[3], std::strerror(errno));
  return 127;
}
