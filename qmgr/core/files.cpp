#include "core/files.h"

#include "command/channel_defs.h"
#include "core/objects.h"
#include "mq/mqi.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace pelkqm {

namespace {

// The schema, version 1. Messages are delivered in rowid order (see
// MsgKey). Only persistent messages are stored, with their state: 0 in the
// queue, 2 got in a unit of work still open (uow names the connection).
// States 1 (put in an open unit of work), 3 (locked by a browse) and 9
// (counter rows) were written by older stores; opening the store clears
// them. The connections and opens tables are kept for those stores and are
// emptied on opening.
constexpr const char *kSchema = R"sql(
CREATE TABLE meta(key TEXT PRIMARY KEY, value);
CREATE TABLE queues(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  qtype INTEGER NOT NULL,
  descr TEXT NOT NULL DEFAULT '',
  maxdepth INTEGER NOT NULL,
  maxmsgl INTEGER NOT NULL,
  defpsist INTEGER NOT NULL,
  defprty INTEGER NOT NULL,
  inhibit_get INTEGER NOT NULL,
  inhibit_put INTEGER NOT NULL,
  usage INTEGER NOT NULL,
  msgdlvsq INTEGER NOT NULL,
  deftype INTEGER NOT NULL,
  definition INTEGER NOT NULL,
  target TEXT NOT NULL DEFAULT '',
  rname TEXT NOT NULL DEFAULT '',
  rqmname TEXT NOT NULL DEFAULT '',
  xmitq TEXT NOT NULL DEFAULT '',
  owner_conn INTEGER NOT NULL DEFAULT 0,
  created TEXT NOT NULL DEFAULT '',
  altered TEXT NOT NULL DEFAULT '',
  events TEXT NOT NULL DEFAULT '',
  bothresh INTEGER NOT NULL DEFAULT 0,
  boqname TEXT NOT NULL DEFAULT '');
CREATE TABLE messages(
  id INTEGER PRIMARY KEY,
  qid INTEGER NOT NULL,
  state INTEGER NOT NULL,
  uow INTEGER,
  lockh INTEGER,
  persistent INTEGER NOT NULL,
  expiry INTEGER,
  backout INTEGER NOT NULL DEFAULT 0,
  prio INTEGER NOT NULL,
  msgid BLOB NOT NULL,
  correlid BLOB NOT NULL,
  groupid BLOB NOT NULL,
  md BLOB NOT NULL,
  body BLOB NOT NULL,
  count INTEGER);
CREATE INDEX messages_uow ON messages(uow) WHERE uow IS NOT NULL;
CREATE TABLE connections(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  token TEXT NOT NULL UNIQUE,
  pid INTEGER NOT NULL,
  appl TEXT NOT NULL DEFAULT '',
  started TEXT NOT NULL DEFAULT '');
CREATE TABLE opens(
  id INTEGER PRIMARY KEY,
  conn INTEGER NOT NULL,
  qid INTEGER NOT NULL,
  input INTEGER NOT NULL,
  output INTEGER NOT NULL,
  exclusive INTEGER NOT NULL);
CREATE INDEX opens_q ON opens(qid);
CREATE INDEX opens_conn ON opens(conn);
CREATE TABLE topics(
  name TEXT PRIMARY KEY,
  topicstr TEXT NOT NULL,
  descr TEXT NOT NULL DEFAULT '');
)sql";

// Makes every missing directory of the path with mode 0700.
bool MakeDirs(const std::string &path) {
  if (path.empty()) return false;
  std::string cur;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    cur = path.substr(0, next);
    if (!cur.empty() && mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return false;
    pos = next + 1;
  }
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates an empty file with mode 0600; fails when it exists.
bool CreatePrivateFile(const std::string &path, size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = size == 0 || ftruncate(fd, static_cast<off_t>(size)) == 0;
  close(fd);
  return ok;
}

// A queue definition for the objects every queue manager starts with.
QueueRow Predefined(const char *name, int qtype) {
  QueueRow r;
  r.Name = name;
  r.QType = qtype;
  return r;
}

// Fills a fresh database: schema, queue manager attributes, system objects
// and, for the default queue manager, the developer objects.
bool InitialiseDb(Db &db, const std::string &name, bool dev) {
  if (!db.Exec("BEGIN") || !db.Exec(kSchema)) return false;
  bool ok = SetMeta(db, "schema_version", std::to_string(kSchemaVersion)) && SetMeta(db, "qmgr_name", name) &&
            SetMeta(db, "qmgr_id", RandomHex(8)) && SetMeta(db, "ccsid", "1208") &&
            SetMeta(db, "maxmsgl", "4194304") && SetMeta(db, "created", TimeStamp()) &&
            SetMeta(db, "deadq", dev ? "DEV.DEAD.LETTER.QUEUE" : "SYSTEM.DEAD.LETTER.QUEUE");
  std::vector<QueueRow> rows = {
      Predefined("SYSTEM.DEFAULT.LOCAL.QUEUE", MQQT_LOCAL),
      Predefined("SYSTEM.DEFAULT.MODEL.QUEUE", MQQT_MODEL),
      Predefined("SYSTEM.DEFAULT.ALIAS.QUEUE", MQQT_ALIAS),
      Predefined("SYSTEM.DEFAULT.REMOTE.QUEUE", MQQT_REMOTE),
      Predefined("SYSTEM.DEAD.LETTER.QUEUE", MQQT_LOCAL),
      Predefined("SYSTEM.ADMIN.COMMAND.QUEUE", MQQT_LOCAL),
      Predefined("SYSTEM.ADMIN.QMGR.EVENT", MQQT_LOCAL),
      Predefined("SYSTEM.ADMIN.PERFM.EVENT", MQQT_LOCAL),
      Predefined("SYSTEM.ADMIN.CONFIG.EVENT", MQQT_LOCAL),
  };
  if (dev) {
    for (const char *q : {"DEV.QUEUE.1", "DEV.QUEUE.2", "DEV.QUEUE.3", "DEV.DEAD.LETTER.QUEUE"}) {
      rows.push_back(Predefined(q, MQQT_LOCAL));
    }
  }
  int64_t id = 0;
  for (QueueRow &r : rows) {
    r.Id = ++id;
    r.Created = r.Altered = TimeStamp();
    ok = ok && UpsertQueue(db, r);
  }
  {
    Stmt s = db.Prep("INSERT INTO topics(name, topicstr, descr) VALUES(?1, ?2, ?3)");
    ok = ok && s.Bind(1, "SYSTEM.BASE.TOPIC").Bind(2, "").Bind(3, "Base topic").Run();
  }
  if (dev) {
    Stmt s = db.Prep("INSERT INTO topics(name, topicstr, descr) VALUES(?1, ?2, ?3)");
    ok = ok && s.Bind(1, "DEV.BASE.TOPIC").Bind(2, "dev/").Bind(3, "Developer topic").Run();
  }
  if (dev) {
    for (const auto &[key, value] : command::DeveloperChannelRows(TimeStamp())) ok = ok && SetMeta(db, key.c_str(), value);
  }
  return ok && db.Exec("COMMIT");
}

}  // namespace

std::string RandomHex(size_t bytes) {
  unsigned char buf[32];
  bytes = std::min(bytes, sizeof buf);
  if (getrandom(buf, bytes, 0) != static_cast<ssize_t>(bytes)) {
    uint64_t t = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                 (static_cast<uint64_t>(getpid()) << 32);
    for (size_t i = 0; i < bytes; ++i) buf[i] = static_cast<unsigned char>(t >> ((i % 8) * 8)) ^ static_cast<unsigned char>(i * 131);
  }
  static const char *hex = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes; ++i) {
    out += hex[buf[i] >> 4];
    out += hex[buf[i] & 15];
  }
  return out;
}

std::string QmgrRoot() {
  if (const char *d = std::getenv("PELK_QMGR_DIR"); d && *d) return d;
  std::string base;
  if (const char *x = std::getenv("XDG_DATA_HOME"); x && *x == '/') {
    base = x;
  } else {
    const char *home = std::getenv("HOME");
    if (!home || !*home) {
      struct passwd *pw = getpwuid(geteuid());
      home = pw ? pw->pw_dir : "/tmp";
    }
    base = std::string(home) + "/.local/share";
  }
  return base + "/pelk/qmgrs";
}

std::string DefaultQmgrName() {
  if (const char *d = std::getenv("PELK_DEFAULT_QMGR"); d && *d) return d;
  return "QM1";
}

bool ValidObjectName(const std::string &name) {
  if (name.empty() || name.size() > MQ_Q_NAME_LENGTH) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '/' ||
           c == '_' || c == '%';
  });
}

// Queue manager names also name a directory: no '/', no leading '.'.
bool ValidQmgrName(const std::string &name) {
  return ValidObjectName(name) && name.find('/') == std::string::npos && name[0] != '.';
}

std::string QmgrDir(const std::string &name) { return QmgrRoot() + "/" + name; }

bool QmgrExists(const std::string &name) {
  if (!ValidQmgrName(name)) return false;
  struct stat st{};
  return stat((QmgrDir(name) + "/qm.db").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> ListQmgrs() {
  std::vector<std::string> names;
  DIR *d = opendir(QmgrRoot().c_str());
  if (!d) return names;
  while (struct dirent *e = readdir(d)) {
    std::string n = e->d_name;
    if (ValidQmgrName(n) && QmgrExists(n)) names.push_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

CreateResult CreateQmgr(const std::string &name, bool dev, std::string &error) {
  if (!ValidQmgrName(name)) {
    error = "Queue manager name '" + name + "' is not valid";
    return CreateResult::Failed;
  }
  std::string root = QmgrRoot();
  if (!MakeDirs(root)) {
    error = "Cannot create directory " + root + ": " + std::strerror(errno);
    return CreateResult::Failed;
  }
  if (QmgrExists(name)) return CreateResult::Exists;
  // Build the whole queue manager under a private name, then rename it into
  // place: the rename is atomic, so a racing creator either wins or finds
  // the finished queue manager.
  std::string tmp = root + "/.create-" + name + "-" + RandomHex(6);
  std::error_code ec;
  auto cleanup = [&] { std::filesystem::remove_all(tmp, ec); };
  if (mkdir(tmp.c_str(), 0700) != 0 || !CreatePrivateFile(tmp + "/qm.db", 0) ||
      !CreatePrivateFile(tmp + "/owner.lock", 0)) {
    error = "Cannot create files under " + root + ": " + std::strerror(errno);
    cleanup();
    return CreateResult::Failed;
  }
  {
    Db db;
    if (!db.Open(tmp + "/qm.db", false) || !InitialiseDb(db, name, dev)) {
      error = std::string("Cannot initialise the queue manager database: ") + db.Error();
      cleanup();
      return CreateResult::Failed;
    }
    db.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  std::string final = QmgrDir(name);
  if (rename(tmp.c_str(), final.c_str()) != 0) {
    int e = errno;
    cleanup();
    if (e == EEXIST || e == ENOTEMPTY || QmgrExists(name)) return CreateResult::Exists;
    error = "Cannot create " + final + ": " + std::strerror(e);
    return CreateResult::Failed;
  }
  return CreateResult::Created;
}

bool DeleteQmgr(const std::string &name, std::string &error) {
  if (!QmgrExists(name)) {
    error = "Queue manager " + name + " does not exist";
    return false;
  }
  std::string dir = QmgrDir(name);
  {
    // The owner lock is held by whoever serves the queue manager.
    OwnerLock lock;
    if (!lock.Acquire(dir)) {
      error = "Queue manager " + name + " is in use";
      return false;
    }
    // Move it out of the way while still holding the lock, so no new user
    // finds a half-deleted one.
    std::string tmp = QmgrRoot() + "/.delete-" + name + "-" + RandomHex(6);
    if (rename(dir.c_str(), tmp.c_str()) != 0) {
      error = "Cannot delete " + dir + ": " + std::strerror(errno);
      return false;
    }
    std::error_code ec;
    std::filesystem::remove_all(tmp, ec);
  }
  return true;
}

OpenResult OpenQmgrDb(const std::string &name, Db &db, std::string &error) {
  if (!QmgrExists(name)) return OpenResult::Missing;
  std::string path = QmgrDir(name) + "/qm.db";
  if (access(path.c_str(), R_OK | W_OK) != 0) {
    error = "Cannot open " + path + ": " + std::strerror(errno);
    return OpenResult::Damaged;
  }
  if (!db.Open(path, false)) {
    error = "Cannot open " + path + ": " + db.Error();
    db.Close();
    return OpenResult::Damaged;
  }
  // Queue managers created before queues had event attributes get the
  // column (a file that is no database fails below).
  if (!db.Prep("SELECT events FROM queues LIMIT 0").Ok()) {
    db.Exec("ALTER TABLE queues ADD COLUMN events TEXT NOT NULL DEFAULT ''");
  }
  // And those created before queues had backout attributes.
  if (!db.Prep("SELECT bothresh, boqname FROM queues LIMIT 0").Ok()) {
    db.Exec("ALTER TABLE queues ADD COLUMN bothresh INTEGER NOT NULL DEFAULT 0");
    db.Exec("ALTER TABLE queues ADD COLUMN boqname TEXT NOT NULL DEFAULT ''");
  }
  // A database that SQLite cannot read says so here ("file is not a
  // database", "database disk image is malformed").
  Stmt s = db.Prep("SELECT value FROM meta WHERE key='schema_version'");
  int r = s.Step();
  if (r != SQLITE_ROW) {
    error = std::string(path) + " is damaged: " + (r == SQLITE_DONE ? "no schema version" : db.Error());
    return OpenResult::Damaged;
  }
  if (s.Int(0) != kSchemaVersion) {
    error = path + " has schema version " + s.Text(0) + ", not " + std::to_string(kSchemaVersion);
    return OpenResult::Damaged;
  }
  return OpenResult::Opened;
}

// ---- Owner lock ----

OwnerLock::~OwnerLock() { Release(); }

bool OwnerLock::Acquire(const std::string &qmDir, int waitMs) {
  if (Fd_ >= 0) return true;
  // Older queue managers have no lock file yet: it is made here, private.
  Fd_ = open((qmDir + "/owner.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (Fd_ < 0) return false;
  constexpr int kStepMs = 20;
  for (int waited = 0; flock(Fd_, LOCK_EX | LOCK_NB) != 0; waited += kStepMs) {
    if (errno != EWOULDBLOCK || waited >= waitMs) {
      close(Fd_);
      Fd_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
  }
  return true;
}

void OwnerLock::Release() {
  if (Fd_ >= 0) close(Fd_);
  Fd_ = -1;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace pelkqm
