// ctlio-sim: runs an unmodified program linked against libctlio.so.1 on the
// virtual controller described by a rack file.
//
//   ctlio-sim RACK -- PROGRAM [ARGS...]
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string self_dir() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = '\0';
  std::string p(buf);
  return p.substr(0, p.rfind('/'));
}

int usage(FILE* to) {
  std::fprintf(to,
               "usage: ctlio-sim RACK -- PROGRAM [ARGS...]\n"
               "Runs PROGRAM on a virtual controller built from the rack file RACK.\n"
               "RACK may be 'demo' for the demo rack. CTLIO_SIM_LIBDIR overrides where\n"
               "the simulator's libctlio.so.1 is found.\n");
  return to == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0))
    return usage(stdout);
  if (argc < 4 || std::strcmp(argv[2], "--") != 0) return usage(stderr);

  std::string dir = self_dir();
  std::string rack = argv[1];
  if (rack == "demo") rack = dir + "/" CTLIO_DEMO_RACK_FROM_BIN;
  char resolved[PATH_MAX];
  if (::realpath(rack.c_str(), resolved) == nullptr || ::access(resolved, R_OK) != 0) {
    std::fprintf(stderr, "ctlio-sim: cannot read rack file '%s'\n", rack.c_str());
    return 2;
  }

  const char* override_dir = std::getenv("CTLIO_SIM_LIBDIR");
  std::string libdir = override_dir && *override_dir ? override_dir : dir + "/" CTLIO_SIM_LIBDIR_FROM_BIN;
  std::string path = libdir;
  if (const char* old = std::getenv("LD_LIBRARY_PATH"); old && *old) path += std::string(":") + old;

  ::setenv("LD_LIBRARY_PATH", path.c_str(), 1);
  ::setenv("CTLIO_SIM_RACK", resolved, 1);
  ::execvp(argv[3], argv + 3);
  std::fprintf(stderr, "ctlio-sim: cannot run '%s': %s\n", argv[3], std::strerror(errno));
  return 127;
}
