// Socket addresses and the server lock.
#include "server/paths.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pelkqm::server {

namespace {

// Fills the address for the socket in dir. A path that does not fit is
// reached through the directory's descriptor under /proc/self/fd, which
// dirFd then holds and the caller closes after connect or bind.
bool Address(const std::string &qmDir, sockaddr_un &a, int &dirFd) {
  a = {};
  a.sun_family = AF_UNIX;
  dirFd = -1;
  std::string path = SocketPath(qmDir);
  if (path.size() >= sizeof a.sun_path) {
    dirFd = open(qmDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return false;
    path = "/proc/self/fd/" + std::to_string(dirFd) + "/qmgr.sock";
    if (path.size() >= sizeof a.sun_path) return false;
  }
  std::memcpy(a.sun_path, path.data(), path.size());
  return true;
}

}  // namespace

int ConnectSocket(const std::string &qmDir) {
  sockaddr_un a;
  int dirFd;
  if (!Address(qmDir, a, dirFd)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int rc = -1;
  if (fd >= 0) {
    do {
      rc = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    } while (rc != 0 && errno == EINTR);
  }
  int saved = errno;
  if (dirFd >= 0) close(dirFd);
  if (rc != 0 && fd >= 0) {
    close(fd);
    fd = -1;
  }
  errno = saved;
  return fd;
}

int ListenSocket(const std::string &qmDir, bool groupAccess, gid_t group) {
  sockaddr_un a;
  int dirFd;
  if (!Address(qmDir, a, dirFd)) return -1;
  unlink(SocketPath(qmDir).c_str());  // a socket left by a server that died; we hold the lock
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int rc = -1;
  if (fd >= 0) {
    mode_t old = umask(077);  // the socket is created 0600: only its owner connects
    rc = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    umask(old);
    // bind left it 0700: a socket needs no execute bit, and its group
    // write bit lets the members of the queue manager's group connect.
    if (rc == 0 && groupAccess) rc = chown(a.sun_path, static_cast<uid_t>(-1), group);
    if (rc == 0) rc = chmod(a.sun_path, groupAccess ? 0660 : 0600);
    if (rc == 0) rc = listen(fd, 128);
  }
  int saved = errno;
  if (dirFd >= 0) close(dirFd);
  if (rc != 0 && fd >= 0) {
    close(fd);
    fd = -1;
  }
  errno = saved;
  return fd;
}

pid_t ServerPid(const std::string &qmDir) {
  int fd = open(LockPath(qmDir).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct flock l{};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  pid_t pid = 0;
  if (fcntl(fd, F_GETLK, &l) == 0 && l.l_type != F_UNLCK) pid = l.l_pid;
  close(fd);
  return pid;
}

std::string ServerState(const std::string &qmDir) {
  int fd = open(LockPath(qmDir).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buf[128];
  ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
  close(fd);
  if (n <= 0) return {};
  std::string s(buf, static_cast<size_t>(n));
  size_t nl = s.find('\n');
  if (nl == std::string::npos) return {};
  std::string state = s.substr(nl + 1);
  while (!state.empty() && (state.back() == '\n' || state.back() == ' ')) state.pop_back();
  return state;
}

}  // namespace pelkqm::server
