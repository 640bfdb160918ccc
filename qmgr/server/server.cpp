// The server's main loop: lock, socket, accepting clients, signals,
// quiescing and stopping.
#include "server/server.h"

#include "core/server_hooks.h"
#include "core/store.h"
#include "mqsc/command_server.h"
#include "server/access.h"
#include "server/channels.h"
#include "server/log.h"
#include "server/mca.h"
#include "server/paths.h"
#include "server/session.h"
#include "server/shared.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace pelkqm::server {

namespace {

constexpr size_t kLogBound = 1 << 20;  // bytes of server.log before it is rotated
constexpr int kTickMs = 1000;          // the main loop looks at its directory this often
constexpr std::chrono::seconds kSettleWait{2};  // a connect waits this long for departed clients' backouts
constexpr uint32_t kWatchEvents = EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR | EPOLLONESHOT;

std::string UserName(uid_t uid) {
  struct passwd pw{};
  struct passwd *res = nullptr;
  char buf[4096];
  if (getpwuid_r(uid, &pw, buf, sizeof buf, &res) == 0 && res) return res->pw_name;
  return std::to_string(uid);
}

std::mutex gWatchMu;              // guards gWatched and the epoll set's members
std::set<Session *> gWatched;     // sessions whose sockets are in the epoll set

void Report(int fd, StartResult r) {
  if (fd < 0) return;
  unsigned char b = static_cast<unsigned char>(r);
  ssize_t n = write(fd, &b, 1);
  (void)n;
  close(fd);
}

// The lock file, held for the server's life; its content names the pid and
// the state for `pelkqm status`.
class ServerLock {
 public:
  bool Take(const std::string &qmDir) {
    Fd_ = open(LockPath(qmDir).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (Fd_ < 0) return false;
    struct flock l{};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    return fcntl(Fd_, F_SETLK, &l) == 0;
  }
  void State(const char *state) {
    std::string s = std::to_string(getpid()) + "\n" + state + "\n";
    if (ftruncate(Fd_, 0) == 0 && pwrite(Fd_, s.data(), s.size(), 0) < 0) return;
  }
  ~ServerLock() {
    if (Fd_ >= 0) {
      if (ftruncate(Fd_, 0) != 0) {
      }
      close(Fd_);
    }
  }

 private:
  int Fd_ = -1;
};

bool SameDirectory(const struct stat &a, const std::string &path) {
  struct stat b{};
  return stat(path.c_str(), &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

}  // namespace

void ServerShared::Join(Session *s) {
  std::lock_guard<std::mutex> g(LiveMu);
  Live.insert(s);
}

void ServerShared::Leave(Session *s) {
  std::lock_guard<std::mutex> g(LiveMu);
  Live.erase(s);
  LiveCv.notify_all();
}

void ServerShared::SettleDeparted(const Session *self) {
  std::unique_lock<std::mutex> l(LiveMu);
  auto until = std::chrono::steady_clock::now() + kSettleWait;
  // A session in Live has its socket open (it leaves before closing it).
  auto departed = [&] {
    for (Session *s : Live) {
      if (s != self && s->Connected() && s->PeerGone()) return true;
    }
    return false;
  };
  while (departed() && LiveCv.wait_until(l, until) != std::cv_status::timeout) {
  }
}

void ServerShared::Watch(Session *s) {
  if (!s->WatchRegistered) {
    // Known to the watcher before its socket is in the epoll set, and for
    // the rest of the session's life.
    std::lock_guard<std::mutex> g(gWatchMu);
    gWatched.insert(s);
  }
  std::lock_guard<std::mutex> g(s->WatchMu);
  if (s->WatchArmed) return;
  // Readable too: a client that sends while its get waits wants the wait
  // ended (its library stops consuming), and one that has gone is readable
  // with the hang-up bits.
  epoll_event ev{};
  ev.events = kWatchEvents;
  ev.data.ptr = s;
  s->LastBeat = std::chrono::steady_clock::now();
  s->BeatAwaited = false;
  int op = s->WatchRegistered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
  if (epoll_ctl(WatchFd, op, s->Fd(), &ev) != 0) return;
  s->WatchRegistered = true;
  s->WatchArmed = true;
  s->WatchFired = false;
}

void ServerShared::Unwatch(Session *s) {
  std::lock_guard<std::mutex> g(s->WatchMu);
  if (!s->WatchArmed) return;
  s->WatchArmed = false;
  if (s->WatchFired) return;  // a one-shot watch that fired is disarmed already
  // Disarmed, so that the client's next flow does not wake the watcher; a
  // hang-up it still reports is ignored.
  epoll_event ev{};
  ev.events = EPOLLONESHOT;
  ev.data.ptr = s;
  epoll_ctl(WatchFd, EPOLL_CTL_MOD, s->Fd(), &ev);
}

void ServerShared::Forget(Session *s) {
  std::lock_guard<std::mutex> g(gWatchMu);
  if (gWatched.erase(s) && s->WatchRegistered) epoll_ctl(WatchFd, EPOLL_CTL_DEL, s->Fd(), nullptr);
}

void RunWatcher(ServerShared &shared) {
  while (!shared.Stopping) {
    epoll_event ev[16];
    int n = epoll_wait(shared.WatchFd, ev, 16, kTickMs);
    bool wake = false;
    std::lock_guard<std::mutex> g(gWatchMu);
    for (int i = 0; i < n; ++i) {
      auto *s = static_cast<Session *>(ev[i].data.ptr);
      if (!gWatched.count(s)) continue;  // the session has ended
      std::lock_guard<std::mutex> sg(s->WatchMu);
      if (!s->WatchArmed) continue;  // its wait ended meanwhile
      s->WatchFired = true;
      if (ev[i].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
        s->CancelFlag = true;
      } else if (s->TakeHeartbeatAnswer()) {
        epoll_event again{};
        again.events = kWatchEvents;
        again.data.ptr = s;
        if (epoll_ctl(shared.WatchFd, EPOLL_CTL_MOD, s->Fd(), &again) == 0) s->WatchFired = false;
        continue;
      } else {
        s->InterruptFlag = true;
      }
      wake = true;
    }
    if (wake) WakeAllWaiters(shared.QmDir);
    // A get that waits long hears from the server now and then, so the
    // client's library knows the server is alive.
    auto now = std::chrono::steady_clock::now();
    bool dropped = false;
    for (Session *s : gWatched) {
      std::lock_guard<std::mutex> sg(s->WatchMu);
      if (s->WatchArmed && !s->BeatIfDue(now)) dropped = true;
    }
    if (dropped) WakeAllWaiters(shared.QmDir);  // its get sees the cancel and ends
  }
}

int RunServer(const ServerConfig &cfg) {
  ServerShared shared;
  shared.QmName = cfg.QmName;
  shared.QmDir = QmgrDir(cfg.QmName);
  if (!ValidQmgrName(cfg.QmName)) {
    Report(cfg.ReadyFd, StartResult::NoSuchQmgr);
    return 20;
  }
  if (!QmgrExists(cfg.QmName)) {
    std::string err;
    if (!cfg.CreateDefault || cfg.QmName != DefaultQmgrName() ||
        CreateQmgr(cfg.QmName, true, err) == CreateResult::Failed) {
      Report(cfg.ReadyFd, StartResult::NoSuchQmgr);
      return 20;
    }
  }
  if (std::string fault = DirectoryFault(shared.QmDir); !fault.empty()) {
    Report(cfg.ReadyFd, StartResult::Refused);
    return 10;
  }
  ServerLock lock;
  if (!lock.Take(shared.QmDir)) {
    Report(cfg.ReadyFd, StartResult::AlreadyRunning);
    return 5;
  }
  Log().Open(LogPath(shared.QmDir), kLogBound);
  struct stat dirStat{};
  stat(shared.QmDir.c_str(), &dirStat);
  shared.Acc = AccessOf(shared.QmDir);

  // Signals are taken by the main loop only, through a signalfd.
  sigset_t sigs;
  sigemptyset(&sigs);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGUSR2}) sigaddset(&sigs, s);
  pthread_sigmask(SIG_BLOCK, &sigs, nullptr);
  signal(SIGPIPE, SIG_IGN);
  int sigFd = signalfd(-1, &sigs, SFD_CLOEXEC);
  // The store is opened (recovered) before the first client is let in, and
  // stays open for the server's life. Its threads start with the signals
  // blocked, which only the main loop takes.
  if (std::string why; !HoldQueueManager(cfg.QmName, why)) {
    LogLine("Queue manager " + cfg.QmName + " could not be opened: " + why + ".");
    Report(cfg.ReadyFd, StartResult::Damaged);
    return 10;
  }
  struct Release {
    std::string Name;
    ~Release() { ReleaseQueueManager(Name); }
  } release{cfg.QmName};
  // Declared before the command server, whose commands use them until it stops.
  ChannelState channels(cfg.QmName);
  if (std::string why; !channels.Open(why)) {
    LogLine("Queue manager " + cfg.QmName + " could not be opened: " + why + ".");
    Report(cfg.ReadyFd, StartResult::Damaged);
    return 10;
  }
  shared.Channels = &channels;
  ServerChannelRuntime runtime(channels);
  if (std::string why; !mca::Prepare(cfg.QmName, why)) {
    LogLine("Queue manager " + cfg.QmName + " has no message channels: " + why + ".");
  }
  RegisterInboundChannel(MQCHT_RECEIVER, [](InboundConnection &in) {
    mca::ServeReceiver(in.Ch, in.Theirs, in.QmName, in.Def.Name, in.ConnName);
  });
  if (cfg.Port >= 0) {
    if (std::string why; !channels.Lsn.Start(kStartListenerName, "", cfg.Port, 100, why)) {
      LogLine("Queue manager " + cfg.QmName + " could not start its listener: " + why + ".");
      Report(cfg.ReadyFd, StartResult::Failed);
      return 10;
    }
  }
  channels.StartDefinedListeners();
  CommandServer commands;
  if (std::string why; !commands.Start(cfg.QmName, why)) {
    LogLine("Queue manager " + cfg.QmName + " has no command server: " + why + ".");
  }
  int listenFd = ListenSocket(shared.QmDir, shared.Acc.HasGroup, shared.Acc.Group);
  shared.WatchFd = epoll_create1(EPOLL_CLOEXEC);
  if (listenFd < 0 || sigFd < 0 || shared.WatchFd < 0) {
    LogLine(std::string("Queue manager ") + cfg.QmName + " could not listen on " + SocketPath(shared.QmDir) + ": " +
            std::strerror(errno));
    Report(cfg.ReadyFd, StartResult::Failed);
    return 10;
  }
  lock.State("Running");
  LogLine("Queue manager " + cfg.QmName + " started, listening on " + SocketPath(shared.QmDir) + ".");
  Report(cfg.ReadyFd, StartResult::Started);

  std::thread watcher([&] { RunWatcher(shared); });
  struct Running {
    std::unique_ptr<Session> S;
    std::thread T;
  };
  std::list<Running> sessions;
  uint64_t nextId = 1;
  bool stop = false;
  auto reap = [&] {
    for (auto it = sessions.begin(); it != sessions.end();) {
      if (it->S->Finished()) {
        it->T.join();
        it = sessions.erase(it);
      } else {
        ++it;
      }
    }
  };
  auto stopNow = [&](const std::string &why) {
    if (shared.Stopping) return;
    LogLine("Queue manager " + cfg.QmName + " stopping immediately: " + why + ".");
    lock.State("Stopping");
    shared.Stopping = true;
    SetStopping();
    WakeAllWaiters(shared.QmDir);
    // Idle connections are broken now; a call in progress first answers
    // MQRC_Q_MGR_STOPPING, then its session ends by itself.
    for (Running &r : sessions) {
      if (!r.S->InCall()) r.S->Break();
    }
    stop = true;
  };
  while (!stop) {
    pollfd p[3] = {{listenFd, POLLIN, 0}, {sigFd, POLLIN, 0}, {channels.Lsn.WakeFd(), POLLIN, 0}};
    int n = poll(p, 3, kTickMs);
    if (n < 0 && errno != EINTR) break;
    if (p[1].revents & POLLIN) {
      signalfd_siginfo si{};
      if (read(sigFd, &si, sizeof si) == sizeof si) {
        if (static_cast<int>(si.ssi_signo) == kImmediateSignal) {
          stopNow("asked by process " + std::to_string(si.ssi_pid));
        } else if (!shared.Quiescing) {
          LogLine("Queue manager " + cfg.QmName + " quiescing, asked by process " + std::to_string(si.ssi_pid) +
                  "; " + std::to_string(shared.Connections.load()) + " connection(s) to end.");
          lock.State("Quiescing");
          shared.Quiescing = true;
          SetQuiescing();
          WakeAllWaiters(shared.QmDir);
          for (Running &r : sessions) r.S->NotifyQuiescing();
        }
      }
    }
    if (!stop && (p[0].revents & POLLIN)) {
      int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        ucred cred{};
        socklen_t len = sizeof cred;
        Peer peer;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0) {
          peer.Pid = cred.pid;
          peer.Uid = cred.uid;
          peer.Gid = cred.gid;
          peer.User = UserName(cred.uid);
          sessions.push_back({std::make_unique<Session>(shared, fd, peer, nextId++), {}});
          Session *s = sessions.back().S.get();
          sessions.back().T = std::thread([s] { s->Run(); });
        } else {
          close(fd);
        }
      }
    }
    if (p[2].revents & POLLIN) {
      for (const Accepted &a : channels.Lsn.Take()) {
        if (stop) {
          close(a.Fd);
          continue;
        }
        Peer peer;
        peer.Uid = shared.Acc.Owner;
        peer.User = UserName(shared.Acc.Owner);
        peer.Tcp = true;
        peer.Loopback = a.Loopback;
        peer.ConnName = a.ConnName;
        peer.Listener = a.Listener;
        sessions.push_back({std::make_unique<Session>(shared, a.Fd, peer, nextId++), {}});
        Session *s = sessions.back().S.get();
        sessions.back().T = std::thread([s] { s->Run(); });
      }
    }
    reap();
    if (!SameDirectory(dirStat, shared.QmDir)) stopNow("its directory " + shared.QmDir + " was removed");
    if (shared.Quiescing && !stop) {
      // Quiescing ends when every connection has gone; sockets that never
      // connected are closed.
      if (shared.Connections.load() == 0) {
        for (Running &r : sessions) r.S->Break();
        stop = true;
      }
    }
  }
  close(listenFd);
  channels.Lsn.StopAll();
  mca::StopAll();
  unlink(SocketPath(shared.QmDir).c_str());
  for (Running &r : sessions) {
    r.T.join();
  }
  sessions.clear();
  shared.Stopping = true;
  watcher.join();
  close(shared.WatchFd);
  close(sigFd);
  LogLine("Queue manager " + cfg.QmName + " ended.");
  return 0;
}

}  // namespace pelkqm::server
