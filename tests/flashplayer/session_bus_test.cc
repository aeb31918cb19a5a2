// When the player's web processes are told that there is no session bus.

#include "flash/gtk/session_bus.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include "tests/support/temp_dir.h"

namespace flash::gtk {
namespace {

// Puts a listening Unix socket at `path`.
int ListenAt(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return -1;
  return fd;
}

class SessionBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* path = g_getenv("PATH")) saved_path_ = path;
    g_setenv("PATH", tools_.path().c_str(), TRUE);
  }
  void TearDown() override {
    if (bus_ >= 0) close(bus_);
    g_setenv("PATH", saved_path_.c_str(), TRUE);
  }

  test_support::TempDir runtime_;
  test_support::TempDir tools_;
  std::string saved_path_;
  int bus_ = -1;
};

TEST_F(SessionBusTest, OnlyWithoutAddressSocketOrLauncher) {
  EXPECT_TRUE(SessionBusUnreachable(nullptr, runtime_.path()));
  EXPECT_FALSE(SessionBusUnreachable("unix:path=/run/user/1000/bus", runtime_.path()));

  // A file of that name is no bus; a socket is.
  std::ofstream(runtime_ / "bus") << "";
  EXPECT_TRUE(SessionBusUnreachable(nullptr, runtime_.path()));
  ASSERT_EQ(unlink((runtime_ / "bus").c_str()), 0);
  bus_ = ListenAt(runtime_ / "bus");
  ASSERT_GE(bus_, 0);
  EXPECT_FALSE(SessionBusUnreachable(nullptr, runtime_.path()));
  close(std::exchange(bus_, -1));
  ASSERT_EQ(unlink((runtime_ / "bus").c_str()), 0);

  // dbus-launch on the PATH starts one.
  const std::string launcher = tools_ / "dbus-launch";
  std::ofstream(launcher) << "#!/bin/sh\n";
  ASSERT_EQ(chmod(launcher.c_str(), 0755), 0);
  EXPECT_FALSE(SessionBusUnreachable(nullptr, runtime_.path()));
}

}  // namespace
}  // namespace flash::gtk
