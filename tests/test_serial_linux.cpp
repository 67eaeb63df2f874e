// The controller build (Linux back end) at the real serial device paths, in
// a private mount namespace with its own /dev.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(SerialLinuxBuild, RealDevicePathsInPrivateNamespace) {
  if (::geteuid() != 0) GTEST_SKIP() << "a private mount namespace needs root";
  if (std::system("unshare -m true >/dev/null 2>&1") != 0) GTEST_SKIP() << "unshare -m is refused on this machine";
  std::string command = std::string("unshare -m ") + CTLIO_SERIAL_NS_HELPER + " 2>&1";
  FILE* out = ::popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string text;
  char buf[256];
  while (size_t n = std::fread(buf, 1, sizeof buf, out)) text.append(buf, n);
  int status = ::pclose(out);
  ASSERT_TRUE(WIFEXITED(status)) << text;
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private /dev here: " << text;
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;
  EXPECT_NE(text.find("all ports answered"), std::string::npos) << text;
}

}  // namespace
