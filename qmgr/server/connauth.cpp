/*
 * Stores one password hash per user in a text file and settles which identity a client connection
 * acts as. Checking and deciding are separate steps: CheckPassword reads the file and returns a
 * verdict, and Authenticate works purely on a request that already carries that verdict, with no
 * I/O. The command path runs from standard input through ReadSecretLine to SetPassword, which
 * rebuilds the file in memory and swaps it in by rename. Nothing is cached between calls, so a
 * changed password counts from the next check.
 */
#include "server/connauth.h"

#include "core/files.h"
#include "mq/mqi.h"

#include <crypt.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>

namespace pelkqm::server {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 10;
constexpr int kExitUsage = 20;
constexpr size_t kMaxPassword = 256;  // longer input is refused, not cut
constexpr size_t kMaxUser = 64;

// The whole file, or empty with exists false.
bool ReadPrivate(const std::string &path, std::string &text, bool &exists) {
  text.clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  exists = fd >= 0;
  // A missing file counts as success with empty text, so SetPassword can create the first entry
  // and CheckPassword answers UnknownUser. Other failures, such as a symbolic link refused by
  // O_NOFOLLOW, return false with errno left for the caller.
  if (fd < 0) return errno == ENOENT;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(fd);
  // read gives 0 at the end of the file and -1 on an error, so a partly read file is reported as a
  // failure and SetPassword does not rebuild the file from it.
  return n == 0;
}

// Replaces the file whole: a reader sees the old or the new one, never a part.
bool WritePrivate(const std::string &path, const std::string &text, std::string &why) {
  // The temporary file lies beside the target because rename is atomic only within one file
  // system. With O_EXCL a name that already exists makes the open fail instead of being reused.
  std::string tmp = path + ".new." + RandomHex(6);
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    why = "cannot write " + tmp + ": " + std::strerror(errno);
    return false;
  }
  // A short write counts as a failure. The fsync comes before the rename, or a crash could leave
  // the final name on data that never reached the disk.
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
  // close stands first in the expression so that it runs even when the write failed.
  ok = close(fd) == 0 && ok;
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
    // The message is built before unlink, which could overwrite errno.
    why = "cannot write " + path + ": " + std::strerror(errno);
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

// The hash stored for the user; empty when none.
std::string StoredHash(const std::string &text, const std::string &user) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    size_t colon = line.find(':');
    // The whole id must match: for user "ann" the line "anna:..." is passed over, since its first
    // four characters are compared with "ann".
    if (colon != std::string::npos && line.compare(0, colon, user) == 0 && colon == user.size()) {
      return line.substr(colon + 1);
    }
  }
  return {};
}

// Compares without stopping at the first difference, so the time taken
// tells nothing about where a guess went wrong.
bool SameBytes(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string Hash(const std::string &password, const std::string &setting) {
  // setting is either a fresh salt or a complete stored hash. crypt reads the method and salt from
  // its front, so hashing the right password with the stored hash gives that same hash again. The
  // work area is large, hence the heap.
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof *data);
  const char *h = crypt_r(password.c_str(), setting.c_str(), data.get());
  // crypt_r fails with a hash starting '*' (or null): never a match.
  if (!h || h[0] == '*') return {};
  return h;
}

// One line of standard input without its line end; with echo off when it
// is a terminal.
bool ReadSecretLine(const char *prompt, std::string &line) {
  bool tty = isatty(0) == 1;
  termios saved{};
  if (tty) {
    std::cerr << prompt << std::flush;
    tcgetattr(0, &saved);
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    quiet.c_lflag |= ECHONL;
    // TCSAFLUSH discards input typed before echo went off; ECHONL still shows the newline, so the
    // cursor moves to the next line.
    tcsetattr(0, TCSAFLUSH, &quiet);
  }
  line.clear();
  char ch;
  bool got = false;
  // Reading one byte at a time leaves everything after the newline for the next call, which the
  // repeated prompt depends on.
  while (read(0, &ch, 1) == 1) {
    got = true;
    if (ch == '\n') break;
    // Up to 257 characters are kept, one over the limit, so the caller can see that a line was too
    // long. A line of 300 is read to its end but stored as 257 and then refused.
    if (line.size() <= kMaxPassword) line += ch;
  }
  if (tty) tcsetattr(0, TCSAFLUSH, &saved);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // False means end of input before any byte; an empty line returns true with an empty string.
  return got;
}

}  // namespace

std::string PasswordFilePath(const std::string &qmDir) { return qmDir + "/passwords"; }

bool ValidAuthUser(const std::string &user) {
  if (user.empty() || user.size() > kMaxUser) return false;
  for (char ch : user) {
    auto c = static_cast<unsigned char>(ch);
    // A ':' would end the id early in the file and a line feed would start another entry. Bytes
    // from 0x80 up pass, so the limit of 64 counts bytes, not characters.
    if (c <= 0x20 || c == 0x7f || c == ':') return false;
  }
  return true;
}

bool SetPassword(const std::string &qmDir, const std::string &user, const std::string &password, std::string &why) {
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // Count 0 asks for the default cost, and the null pointer lets the library draw the random bytes
  // itself.
  if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting)) {
    why = std::string("cannot make a salt: ") + std::strerror(errno);
    return false;
  }
  std::string hash = Hash(password, setting);
  if (hash.empty()) {
    why = "cannot hash the password";
    return false;
  }
  std::string path = PasswordFilePath(qmDir), text;
  bool exists = false;
  if (!ReadPrivate(path, text, exists)) {
    why = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    size_t colon = line.find(':');
    // Skips the user's old entry and blank lines; the new entry goes last. Setting ann in
    // "ann:h1", "bob:h2" gives "bob:h2", "ann:h3".
    if (line.empty() || (colon == user.size() && line.compare(0, colon, user) == 0)) continue;
    out += line + "\n";
  }
  out += user + ":" + hash + "\n";
  return WritePrivate(path, out, why);
}

PasswordCheck CheckPassword(const std::string &qmDir, const std::string &user, const std::string &password) {
  std::string text;
  bool exists = false;
  if (!ReadPrivate(PasswordFilePath(qmDir), text, exists)) return PasswordCheck::Unreadable;
  // An id the file could not hold is treated like one without an entry, and so is an entry with
  // nothing after its colon.
  std::string stored = ValidAuthUser(user) ? StoredHash(text, user) : std::string();
  if (stored.empty()) return PasswordCheck::UnknownUser;
  return SameBytes(Hash(password, stored), stored) ? PasswordCheck::Right : PasswordCheck::Wrong;
}

AuthOutcome Authenticate(const AuthRequest &r) {
  AuthOutcome out;
  if (r.HasCredentials) {
    // Tested before the verdict, so even a right password is refused when it came from another
    // machine.
    if (!r.Loopback) {
      out.Why = "user id " + r.User + " sent a password in the clear from another machine; passwords are taken "
                "only over loopback until the channel uses TLS";
      return out;
    }
    switch (r.Verdict) {
      case PasswordCheck::Right: break;
      case PasswordCheck::Wrong: out.Why = "user id " + r.User + " failed authentication: wrong password"; return out;
      case PasswordCheck::UnknownUser:
        out.Why = "user id " + r.User + " failed authentication: no password is set for it";
        return out;
      case PasswordCheck::Unreadable: out.Why = "the password file cannot be read"; return out;
    }
    out.Allowed = true;
    // MCAUSER wins over the authenticated id: the password proves who the client is, the channel
    // decides whom it acts as.
    out.User = r.McaUser.empty() ? r.User : r.McaUser;
    return out;
  }
  std::string as = r.McaUser.empty() ? r.Owner : r.McaUser;
  if (r.CheckClient == MQCHK_REQUIRED) {
    out.Why = "no user id and password given (CHCKCLNT REQUIRED)";
    return out;
  }
  // With owner "mqm" and no MCAUSER, as becomes "mqm" and the connection is refused; with MCAUSER
  // "app" it passes and acts as "app". An MCAUSER that names the owner is refused too.
  if (r.CheckClient == MQCHK_REQUIRED_ADMIN && as == r.Owner) {
    out.Why = "no user id and password given, and the connection would act as the queue manager's owner " + r.Owner +
              " (CHCKCLNT REQDADM)";
    return out;
  }
  out.Allowed = true;
  out.User = as;
  return out;
}

int PasswdCommand(const std::vector<std::string> &args) {
  if (args.size() != 3) {
    std::cerr << "Usage: pelkqm passwd QMNAME USER   (the password is read from standard input)\n";
    return kExitUsage;
  }
  const std::string &qm = args[1], &user = args[2];
  if (!ValidQmgrName(qm) || !QmgrExists(qm)) {
    std::cerr << "pelkqm: Queue manager " << qm << " does not exist.\n";
    return kExitUsage;
  }
  if (!ValidAuthUser(user)) {
    std::cerr << "pelkqm: '" << user << "' is not a user id a password can be set for.\n";
    return kExitUsage;
  }
  std::string password, again;
  std::string prompt = "Enter the password of user " + user + ": ";
  if (!ReadSecretLine(prompt.c_str(), password) || password.empty()) {
    std::cerr << "pelkqm: No password was given; nothing was changed.\n";
    return kExitFailed;
  }
  if (password.size() > kMaxPassword) {
    std::cerr << "pelkqm: The password is longer than " << kMaxPassword << " characters; nothing was changed.\n";
    return kExitFailed;
  }
  // Piped input supplies the password once; the repeat is asked for only on a terminal, where a
  // typing error would go unseen.
  if (isatty(0) == 1 && (!ReadSecretLine("Enter it again: ", again) || again != password)) {
    std::cerr << "pelkqm: The passwords do not match; nothing was changed.\n";
    return kExitFailed;
  }
  std::string why;
  bool ok = SetPassword(QmgrDir(qm), user, password, why);
  std::fill(password.begin(), password.end(), '\0');
  std::fill(again.begin(), again.end(), '\0');
  if (!ok) {
    std::cerr << "pelkqm: " << why << ".\n";
    return kExitFailed;
  }
  std::cout << "Password of user " << user << " set for queue manager " << qm << ".\n";
  return kExitOk;
}

}  // namespace pelkqm::server
