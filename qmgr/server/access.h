// Who may use a queue manager: its owner (the owner of its directory, as
// whom the server runs) and, when one was named at creation, the members of
// its group. The group is recorded in the directory itself: the directory
// belongs to the group and lets it search (mode 0710), and the socket is
// then 0660 in that group, so the kernel lets members reach the socket and
// the server checks each connection's peer credentials. Without a group the
// directory is 0700 and the socket 0600.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pelkqm::server {

struct Access {
  uid_t Owner = 0;        // always allowed
  bool HasGroup = false;  // a group named at creation may connect too
  gid_t Group = 0;
};

// The access a queue manager's directory grants (from its owner, group and mode).
Access AccessOf(const std::string &qmDir);

// True when the user (uid, primary gid of its process) may connect.
bool MayConnect(const Access &a, uid_t uid, gid_t gid);

// Why a queue manager's directory may not be served by this user (not a
// directory, owned by another user, writable by its group or by others),
// or empty when it may.
std::string DirectoryFault(const std::string &qmDir);

// `pelkqm create QMNAME --group GROUP`: args without the program name.
// Creates the queue manager, then gives its directory to the group.
bool IsCreateWithGroup(const std::vector<std::string> &args);
int CreateWithGroup(const std::vector<std::string> &args, int (*create)(const std::string &name));

}  // namespace pelkqm::server
