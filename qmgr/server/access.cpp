// Access to a queue manager: owner, group, and the state of its directory.
#include "server/access.h"

#include "core/store.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace pelkqm::server {

namespace {

// Decides who may use a queue manager from the owner, group and mode bits of its directory.
// AccessOf reads those into an Access, and MayConnect tests a user against it. CreateWithGroup is
// the writing side: it runs the ordinary creation through a callback, then sets the directory's
// group and mode. DirectoryFault separately checks that the directory belongs to the effective
// user and that nobody else can write to it.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 10;
constexpr int kExitUsage = 20;
// AccessOf takes the group execute bit as the sign that a group has access, so this mode must keep
// it. Without read or write, members can pass through the directory but not list or change it.
constexpr mode_t kGroupDirMode = 0710;  // the group may reach the socket, nothing else

std::string UserName(uid_t uid) {
  struct passwd pw{};
  struct passwd *res = nullptr;
  char buf[4096];
  if (getpwuid_r(uid, &pw, buf, sizeof buf, &res) == 0 && res) return res->pw_name;
  return std::to_string(uid);
}

// The group of a name (or a number); false when there is none.
bool FindGroup(const std::string &name, gid_t &gid) {
  struct group gr{};
  struct group *res = nullptr;
  char buf[16384];
  // Names are tried before numbers, so a group whose name is all digits wins over the group with
  // that number.
  if (getgrnam_r(name.c_str(), &gr, buf, sizeof buf, &res) == 0 && res) {
    gid = res->gr_gid;
    return true;
  }
  // Digits only, and at most nine of them, so stoul cannot throw and the largest value, 999999999,
  // fits in 32 bits.
  if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name.size() > 9) return false;
  gid = static_cast<gid_t>(std::stoul(name));
  return getgrgid_r(gid, &gr, buf, sizeof buf, &res) == 0 && res;
}

// A user may give what it owns only to a group it belongs to.
bool InGroup(gid_t gid) {
  // The effective group is tested by itself because getgroups need not include it.
  if (geteuid() == 0 || getegid() == gid) return true;
  gid_t groups[1024];
  int n = getgroups(1024, groups);
  // A failed getgroups gives -1, so the loop is skipped and the answer is no.
  for (int i = 0; i < n; ++i) {
    if (groups[i] == gid) return true;
  }
  return false;
}

}  // namespace

Access AccessOf(const std::string &qmDir) {
  Access a;
  struct stat st{};
  // A directory that cannot be examined yields a default-constructed Access.
  if (stat(qmDir.c_str(), &st) != 0) return a;
  a.Owner = st.st_uid;
  a.HasGroup = (st.st_mode & S_IXGRP) != 0;
  a.Group = st.st_gid;
  return a;
}

bool MayConnect(const Access &a, uid_t uid, gid_t gid) {
  if (uid == a.Owner) return true;
  if (!a.HasGroup) return false;
  if (gid == a.Group) return true;
  // Supplementary groups as the group database has them: the peer
  // credentials carry only the primary group.
  struct passwd pw{};
  struct passwd *res = nullptr;
  char buf[4096];
  if (getpwuid_r(uid, &pw, buf, sizeof buf, &res) != 0 || !res) return false;
  gid_t groups[1024];
  int n = 1024;
  // Fails when the user has more than 1024 groups, and the user is then refused, as is one missing
  // from the user database.
  if (getgrouplist(res->pw_name, res->pw_gid, groups, &n) < 0) return false;
  for (int i = 0; i < n; ++i) {
    if (groups[i] == a.Group) return true;
  }
  return false;
}

std::string DirectoryFault(const std::string &qmDir) {
  struct stat st{};
  std::string what = "Queue manager directory " + qmDir;
  // lstat does not follow links, so a symbolic link is reported as not being a directory.
  if (lstat(qmDir.c_str(), &st) != 0) return what + " cannot be read: " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return what + " is not a directory";
  if (st.st_uid != geteuid()) return what + " is owned by user " + UserName(st.st_uid) + ", not by " + UserName(geteuid());
  if (st.st_mode & S_IWOTH) return what + " is writable by others";
  if (st.st_mode & S_IWGRP) return what + " is writable by its group";
  // An empty string means that no fault was found.
  return {};
}

bool IsCreateWithGroup(const std::vector<std::string> &args) {
  if (args.empty() || args[0] != "create") return false;
  for (const std::string &a : args) {
    if (a == "--group" || a.rfind("--group=", 0) == 0) return true;
  }
  return false;
}

int CreateWithGroup(const std::vector<std::string> &args, int (*create)(const std::string &name)) {
  std::string name, group;
  bool groupSeen = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string &a = args[i];
    // A --group that comes last or is repeated fails this test and, starting with '-', ends in the
    // usage message.
    if (a == "--group" && i + 1 < args.size() && !groupSeen) {
      group = args[++i];
      groupSeen = true;
    } else if (a.rfind("--group=", 0) == 0 && !groupSeen) {
      group = a.substr(8);
      groupSeen = true;
    } else if (a.empty() || a[0] == '-' || !name.empty()) {
      std::cerr << "Usage: pelkqm create QMNAME [--group GROUP]\n";
      return kExitUsage;
    } else {
      name = a;
    }
  }
  gid_t gid = 0;
  if (name.empty() || !groupSeen) {
    std::cerr << "Usage: pelkqm create QMNAME [--group GROUP]\n";
    return kExitUsage;
  }
  // The group is checked before anything is created, so a wrong one leaves no queue manager
  // behind.
  if (!FindGroup(group, gid)) {
    std::cerr << "pelkqm: Group '" << group << "' does not exist.\n";
    return kExitUsage;
  }
  if (!InGroup(gid)) {
    std::cerr << "pelkqm: You are not a member of group '" << group << "'.\n";
    return kExitFailed;
  }
  int rc = create(name);
  if (rc != kExitOk) return rc;
  std::string dir = QmgrDir(name);
  // The uid of -1 keeps the owner. The group changes before the mode, so the previous group is not
  // let in meanwhile; if either step fails, the new queue manager stays.
  if (chown(dir.c_str(), static_cast<uid_t>(-1), gid) != 0 || chmod(dir.c_str(), kGroupDirMode) != 0) {
    std::cerr << "pelkqm: Queue manager " << name << " cannot be given to group '" << group
              << "': " << std::strerror(errno) << "; only its owner may connect.\n";
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace pelkqm::server
