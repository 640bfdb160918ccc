#include "core/store.h"

#include "core/objects.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

namespace pelkqm {

namespace {

constexpr int kWakeSlots = 64;         // sequence counters in the wake file
constexpr size_t kWakeFileSize = 4096; // one page: 64 counters, 64 waiter counts

// The schema, version 1. Messages are delivered in rowid order (see
// MsgKey). Messages carry their state: 0 visible, 1 put in an
// open unit of work, 2 got in an open unit of work, 3 locked by a browse,
// 9 a queue's counter row (see QueueDepth); uow names the connection that
// owns states 1 to 3.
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
  altered TEXT NOT NULL DEFAULT '');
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

// Random bytes as lower-case hexadecimal, for private names and tokens.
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
  };
  if (dev) {
    for (const char *q : {"DEV.QUEUE.1", "DEV.QUEUE.2", "DEV.QUEUE.3", "DEV.DEAD.LETTER.QUEUE"}) {
      rows.push_back(Predefined(q, MQQT_LOCAL));
    }
  }
  for (QueueRow &r : rows) ok = ok && InsertQueue(db, r);
  {
    Stmt s = db.Prep("INSERT INTO topics(name, topicstr, descr) VALUES(?1, ?2, ?3)");
    ok = ok && s.Bind(1, "SYSTEM.BASE.TOPIC").Bind(2, "").Bind(3, "Base topic").Run();
  }
  if (dev) {
    Stmt s = db.Prep("INSERT INTO topics(name, topicstr, descr) VALUES(?1, ?2, ?3)");
    ok = ok && s.Bind(1, "DEV.BASE.TOPIC").Bind(2, "dev/").Bind(3, "Developer topic").Run();
  }
  return ok && db.Exec("COMMIT");
}

}  // namespace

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
  if (mkdir(tmp.c_str(), 0700) != 0 || mkdir((tmp + "/conn").c_str(), 0700) != 0 ||
      !CreatePrivateFile(tmp + "/qm.db", 0) || !CreatePrivateFile(tmp + "/write.lock", 0) ||
      !CreatePrivateFile(tmp + "/wake", kWakeFileSize)) {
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
    Db db;
    WriterLock lock;
    if (!OpenQmgrDb(name, db) || !lock.Open(dir)) {
      error = "Cannot open queue manager " + name;
      return false;
    }
    RecoverDeadConnections(db, lock, dir);
    Stmt s = db.Prep("SELECT count(*) FROM connections");
    if (s.Step() == SQLITE_ROW && s.Int(0) > 0) {
      error = "Queue manager " + name + " is in use by " + std::to_string(s.Int(0)) + " connection(s)";
      return false;
    }
  }
  // Move it out of the way first so no new connection finds a half-deleted one.
  std::string tmp = QmgrRoot() + "/.delete-" + name + "-" + RandomHex(6);
  if (rename(dir.c_str(), tmp.c_str()) != 0) {
    error = "Cannot delete " + dir + ": " + std::strerror(errno);
    return false;
  }
  std::error_code ec;
  std::filesystem::remove_all(tmp, ec);
  return true;
}

bool OpenQmgrDb(const std::string &name, Db &db) {
  if (!QmgrExists(name)) return false;
  if (!db.Open(QmgrDir(name) + "/qm.db", false)) return false;
  if (MetaInt(db, "schema_version", 0) != kSchemaVersion) {
    db.Close();
    return false;
  }
  return true;
}

// ---- Writer lock ----

WriterLock::~WriterLock() {
  if (Fd_ >= 0) close(Fd_);
}

bool WriterLock::Open(const std::string &qmDir) {
  if (Fd_ >= 0) return true;
  Fd_ = open((qmDir + "/write.lock").c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  return Fd_ >= 0;
}

void WriterLock::Lock() {
  if (Fd_ < 0) return;
  while (flock(Fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

void WriterLock::Unlock() {
  if (Fd_ >= 0) flock(Fd_, LOCK_UN);
}

WriteTxn::WriteTxn(Db &db, WriterLock &lock) : Db_(db), Lock_(lock) {
  Lock_.Lock();
  Ok_ = Db_.Prep("BEGIN IMMEDIATE").Run();
  if (!Ok_) {
    Lock_.Unlock();
    Done_ = true;
  }
}

WriteTxn::~WriteTxn() {
  if (!Done_) {
    Db_.Prep("ROLLBACK").Run();
    Lock_.Unlock();
  }
}

bool WriteTxn::Commit() {
  if (Done_) return false;
  bool ok = Db_.Prep("COMMIT").Run();
  if (!ok) Db_.Prep("ROLLBACK").Run();
  Done_ = true;
  Lock_.Unlock();
  return ok;
}

// ---- Wake board ----

WakeBoard *WakeBoard::For(const std::string &qmDir) {
  static std::mutex mu;
  // Kept for the life of the process and never destroyed: a waiter on the
  // callback thread may still hold a board while the process exits.
  static auto &boards = *new std::map<std::string, WakeBoard *>;
  std::lock_guard<std::mutex> g(mu);
  auto it = boards.find(qmDir);
  if (it != boards.end()) return it->second;
  int fd = open((qmDir + "/wake").c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return nullptr;
  void *p = mmap(nullptr, kWakeFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (p == MAP_FAILED) return nullptr;
  auto *b = new WakeBoard();
  b->Base_ = static_cast<uint32_t *>(p);
  boards.emplace(qmDir, b);
  return b;
}

static int Slot(int64_t qid) { return static_cast<int>(static_cast<uint64_t>(qid) % kWakeSlots); }

uint32_t WakeBoard::Arm(int64_t qid) {
  __atomic_add_fetch(&Base_[kWakeSlots + Slot(qid)], 1, __ATOMIC_SEQ_CST);
  return __atomic_load_n(&Base_[Slot(qid)], __ATOMIC_SEQ_CST);
}

void WakeBoard::Disarm(int64_t qid) { __atomic_sub_fetch(&Base_[kWakeSlots + Slot(qid)], 1, __ATOMIC_SEQ_CST); }

void WakeBoard::Wait(int64_t qid, uint32_t seen, int64_t timeoutMs) {
  if (timeoutMs <= 0) return;
  struct timespec ts{static_cast<time_t>(timeoutMs / 1000), static_cast<long>((timeoutMs % 1000) * 1000000)};
  syscall(SYS_futex, &Base_[Slot(qid)], FUTEX_WAIT, seen, &ts, nullptr, 0);
}

void WakeBoard::Bump(int64_t qid) {
  int s = Slot(qid);
  __atomic_add_fetch(&Base_[s], 1, __ATOMIC_SEQ_CST);
  if (__atomic_load_n(&Base_[kWakeSlots + s], __ATOMIC_SEQ_CST) > 0) {
    syscall(SYS_futex, &Base_[s], FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
  }
}

void WakeBoard::BumpAll() {
  for (int s = 0; s < kWakeSlots; ++s) Bump(s);
}

// ---- Liveness files ----

LivenessFile::~LivenessFile() {
  if (Fd_ >= 0) close(Fd_);
}

bool LivenessFile::Create(const std::string &qmDir) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    Token_ = RandomHex(12);
    Path_ = qmDir + "/conn/" + Token_ + ".lck";
    Fd_ = open(Path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (Fd_ >= 0) break;
  }
  if (Fd_ < 0) return false;
  if (flock(Fd_, LOCK_EX | LOCK_NB) != 0) {
    Remove();
    return false;
  }
  return true;
}

void LivenessFile::Remove() {
  if (!Path_.empty()) unlink(Path_.c_str());
  if (Fd_ >= 0) close(Fd_);
  Fd_ = -1;
  Path_.clear();
}

// ---- Units of work and recovery ----

bool FinishUnitOfWork(Db &db, int64_t connId, bool commit) {
  // The depth counts every stored message, so it drops for the rows that
  // leave: got messages on commit, put messages on backout.
  int leaving = commit ? 2 : 1;
  std::vector<std::pair<int64_t, int64_t>> removed;  // queue, messages leaving it
  {
    Stmt s = db.Prep("SELECT qid, count(*) FROM messages WHERE uow=?1 AND state=?2 GROUP BY qid");
    s.Bind(1, connId).Bind(2, leaving);
    while (s.Step() == SQLITE_ROW) removed.emplace_back(s.Int(0), s.Int(1));
  }
  for (auto [qid, n] : removed) {
    if (!CountRemoved(db, qid, n)) return false;
  }
  {
    Stmt s = db.Prep("DELETE FROM messages WHERE uow=?1 AND state=?2");
    if (!s.Bind(1, connId).Bind(2, leaving).Run()) return false;
  }
  if (commit) {
    Stmt s = db.Prep("UPDATE messages SET state=0, uow=NULL WHERE uow=?1 AND state=1");
    return s.Bind(1, connId).Run();
  }
  Stmt s = db.Prep("UPDATE messages SET state=0, uow=NULL, backout=backout+1 WHERE uow=?1 AND state=2");
  return s.Bind(1, connId).Run();
}

int RecoverDeadConnections(Db &db, WriterLock &lock, const std::string &qmDir) {
  struct Candidate {
    int64_t Id;
    std::string Path;
    int Fd;
  };
  std::vector<Candidate> dead;
  {
    Stmt s = db.Prep("SELECT id, token FROM connections");
    while (s.Step() == SQLITE_ROW) {
      std::string token = s.Text(1);
      if (token.find('/') != std::string::npos || token.find("..") != std::string::npos) continue;
      std::string path = qmDir + "/conn/" + token + ".lck";
      int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
      if (fd < 0) {
        if (errno == ENOENT) dead.push_back({s.Int(0), path, -1});
        continue;
      }
      if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        dead.push_back({s.Int(0), path, fd});  // keep the lock while cleaning up
      } else {
        close(fd);
      }
    }
  }
  int recovered = 0;
  for (Candidate &c : dead) {
    WriteTxn txn(db, lock);
    bool done = false;
    if (txn.Ok()) {
      Stmt s = db.Prep("SELECT count(*) FROM connections WHERE id=?1");
      s.Bind(1, c.Id);
      bool present = s.Step() == SQLITE_ROW && s.Int(0) > 0;
      if (present) {
        bool ok = FinishUnitOfWork(db, c.Id, false);
        {
          Stmt u = db.Prep("UPDATE messages SET state=0, uow=NULL, lockh=NULL WHERE uow=?1 AND state=3");
          ok = ok && u.Bind(1, c.Id).Run();
        }
        std::vector<int64_t> temps;
        {
          Stmt q = db.Prep("SELECT id FROM queues WHERE owner_conn=?1 AND definition=?2");
          q.Bind(1, c.Id).Bind(2, MQQDT_TEMPORARY_DYNAMIC);
          while (q.Step() == SQLITE_ROW) temps.push_back(q.Int(0));
        }
        for (int64_t qid : temps) ok = ok && DeleteQueue(db, qid);
        {
          Stmt d = db.Prep("DELETE FROM opens WHERE conn=?1");
          ok = ok && d.Bind(1, c.Id).Run();
        }
        {
          Stmt d = db.Prep("DELETE FROM connections WHERE id=?1");
          ok = ok && d.Bind(1, c.Id).Run();
        }
        done = ok && txn.Commit();
        if (done) ++recovered;
      }
    }
    if (done || c.Fd >= 0) unlink(c.Path.c_str());
    if (c.Fd >= 0) close(c.Fd);
  }
  if (recovered > 0) {
    if (WakeBoard *b = WakeBoard::For(qmDir)) b->BumpAll();
  }
  return recovered;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace pelkqm
