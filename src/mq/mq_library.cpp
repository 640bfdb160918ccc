// The MQ library binding: which file to load, loading it, and resolving the
// MQI entry points into an MqApi table.
#include "mq/mq_library.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <type_traits>

#include "common/cs.h"
#include "common/streams.h"
#include "mq/unsupported_call.h"
#include "platform/dynamic_library.h"

namespace {

// ---- Choosing the file and the directory ----

// Where a library file is looked for.
enum class LibraryPlace {
  DefaultSearch,  // server, then client, then the embedded library
  Server,         // the server directory
  Client,         // the client directory
  Embedded,       // next to the program, then the installed library directory
};

// How a name rule compares the -l value.
enum class NameMatch { Empty, Exactly, Contains, Any };

// One rule of the library-name table; first match wins.
struct NameRule {
  NameMatch Match;        // how Text is compared with the name
  std::string_view Text;  // the text compared
  std::string_view File;  // the file to load, empty: the name unchanged
  LibraryPlace Place;     // where it is looked for
  bool Embedded;          // the embedded library stands in when that file does not load
};

// The embedded library is also a client library (it speaks client channels),
// so where IBM MQ's client is asked for by its short names and is not
// installed, it is the one loaded; a file named in full is never replaced.
constexpr NameRule kNameRules[] = {
    {NameMatch::Empty, "", "", LibraryPlace::DefaultSearch, true},
    {NameMatch::Exactly, "pelkqm", kEmbeddedLibrary, LibraryPlace::Embedded, true},
    {NameMatch::Exactly, "mqic", kMqClientLibrary, LibraryPlace::Client, true},
    {NameMatch::Exactly, "mqic32", kMqClientLibrary, LibraryPlace::Client, true},
    {NameMatch::Contains, "mqic", "", LibraryPlace::Client, false},
    {NameMatch::Exactly, "mqm", kMqServerLibrary, LibraryPlace::Server, false},
    {NameMatch::Any, "", "", LibraryPlace::Server, false},
};

// Whether rule applies to name.
bool RuleMatches(const NameRule &rule, std::string_view name) {
  switch (rule.Match) {
    case NameMatch::Empty: return name.empty();
    case NameMatch::Exactly: return name == rule.Text;
    case NameMatch::Contains: return name.find(rule.Text) != std::string_view::npos;
    case NameMatch::Any: return true;
  }
  return false;
}

// The first rule that applies to name (the last rule applies to all).
const NameRule &FindNameRule(std::string_view name) {
  for (const NameRule &rule : kNameRules) {
    if (RuleMatches(rule, name)) return rule;
  }
  return kNameRules[std::size(kNameRules) - 1];
}

// An attempt at file in the server or client directory: the directory is
// the library's own variable if set, else MQ_INSTALLATION_PATH + "/lib64"
// if set, else empty. A directory that does not fit its buffer is refused.
MqLibraryAttempt MqDirectoryAttempt(std::string_view file, const std::optional<std::string> &own,
                                    const char *ownVariable, const MqLibraryEnvironment &env) {
  MqLibraryAttempt attempt{std::string(file), "", "", false};
  const char *source = ownVariable;
  if (own) {
    attempt.Directory = *own;
  } else if (env.InstallationPath) {
    attempt.Directory = *env.InstallationPath + "/lib64";
    source = "MQ_INSTALLATION_PATH";
  }
  if (attempt.Directory.size() >= kMqLibraryDirectorySize) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "MQ library directory from %s is too long (%zu characters, at most %zu)", source,
                  attempt.Directory.size(), kMqLibraryDirectorySize - 1);
    attempt.Refusal = text;
  }
  return attempt;
}

MqLibraryAttempt ServerAttempt(std::string_view file, const MqLibraryEnvironment &env) {
  return MqDirectoryAttempt(file, env.ServerPath, "MQM_DLL_PATH", env);
}

MqLibraryAttempt ClientAttempt(std::string_view file, const MqLibraryEnvironment &env) {
  return MqDirectoryAttempt(file, env.ClientPath, "MQIC_DLL_PATH", env);
}

// The embedded library next to the program, then in the installed library
// directory (either may be unknown; one directory is not tried twice).
void AddEmbeddedAttempts(std::vector<MqLibraryAttempt> &plan, const MqLibraryEnvironment &env) {
  if (!env.ProgramDirectory.empty()) {
    plan.push_back({std::string(kEmbeddedLibrary), env.ProgramDirectory, "", false});
  }
  if (!env.InstallLibDirectory.empty() && env.InstallLibDirectory != env.ProgramDirectory) {
    plan.push_back({std::string(kEmbeddedLibrary), env.InstallLibDirectory, "", false});
  }
}

// ---- Resolving the entry points ----

// What a missing entry point does to the load.
enum class EntryRule {
  Required,  // the load ends at once with result 11
  Close,     // the result becomes 11, the lookups go on
  Optional,  // the entry gets its substitute
};

// One entry point, in lookup order, with the substitute that stands in for
// it when the library lacks it (optional entries) or when no library could
// be loaded at all (every entry).
struct EntryRow {
  const char *Name;                         // exported name, undecorated
  EntryRule Rule;                           // what its absence does
  void (*Store)(MqApi &, void *symbol);     // fills the field from the symbol, or the substitute
  void (*FillEmpty)(MqApi &);               // the substitute into the field when it is empty
};

// Stores symbol into the field Member, or the substitute when symbol is null
// and the entry is optional (a missing required entry fails the load).
template <auto Member, auto Substitute, EntryRule Rule>
void StoreEntry(MqApi &api, void *symbol) {
  using Fn = std::remove_reference_t<decltype(std::declval<MqApi &>().*Member)>;
  if (symbol != nullptr) {
    api.*Member = reinterpret_cast<Fn>(symbol);
  } else if constexpr (Rule == EntryRule::Optional) {
    api.*Member = Substitute;
  }
}

template <auto Member, auto Substitute>
void FillEmptyEntry(MqApi &api) {
  if (api.*Member == nullptr) api.*Member = Substitute;
}

#define PELK_ENTRY(rule, call, ...)                                                  \
  {#call, EntryRule::rule, &StoreEntry<&MqApi::call, &__VA_ARGS__, EntryRule::rule>, \
   &FillEmptyEntry<&MqApi::call, &__VA_ARGS__>}

// The lookup order; it differs from the fields' declaration order.
const EntryRow kEntryRows[] = {
    PELK_ENTRY(Required, MQCONN, UnsupportedCall4<PMQCHAR, PMQHCONN>),
    PELK_ENTRY(Required, MQDISC, UnsupportedCall3<PMQHCONN>),
    PELK_ENTRY(Required, MQCMIT, UnsupportedCall3<MQHCONN>),
    PELK_ENTRY(Required, MQBACK, UnsupportedCall3<MQHCONN>),
    PELK_ENTRY(Required, MQPUT, UnsupportedCall8<MQHCONN, MQHOBJ, PMQVOID, PMQVOID, MQLONG, PMQVOID>),
    PELK_ENTRY(Required, MQGET, UnsupportedCall9<MQHCONN, MQHOBJ, PMQVOID, PMQVOID, MQLONG, PMQVOID, PMQLONG>),
    PELK_ENTRY(Required, MQPUT1, UnsupportedCall8<MQHCONN, PMQVOID, PMQVOID, PMQVOID, MQLONG, PMQVOID>),
    PELK_ENTRY(Required, MQINQ,
               UnsupportedCall10<MQHCONN, MQHOBJ, MQLONG, PMQLONG, MQLONG, PMQLONG, MQLONG, PMQCHAR>),
    PELK_ENTRY(Required, MQSET,
               UnsupportedCall10<MQHCONN, MQHOBJ, MQLONG, PMQLONG, MQLONG, PMQLONG, MQLONG, PMQCHAR>),
    PELK_ENTRY(Required, MQOPEN, UnsupportedCall6<MQHCONN, PMQVOID, MQLONG, PMQHOBJ>),
    PELK_ENTRY(Close, MQCLOSE, UnsupportedCall5<MQHCONN, PMQHOBJ, MQLONG>),
    PELK_ENTRY(Optional, MQCONNX, UnsupportedCall5<PMQCHAR, PMQCNO, PMQHCONN>),
    PELK_ENTRY(Optional, MQSUB, UnsupportedCall6<MQHCONN, PMQVOID, PMQHOBJ, PMQHOBJ>),
    PELK_ENTRY(Optional, MQSUBRQ, UnsupportedCall6<MQHCONN, MQHOBJ, MQLONG, PMQVOID>),
    PELK_ENTRY(Optional, MQCB, UnsupportedCall8<MQHCONN, MQLONG, PMQVOID, MQHOBJ, PMQVOID, PMQVOID>),
    PELK_ENTRY(Optional, MQCTL, UnsupportedCall5<MQHCONN, MQLONG, PMQVOID>),
    PELK_ENTRY(Optional, MQCRTMH, UnsupportedCall5<MQHCONN, PMQVOID, PMQHMSG>),
    PELK_ENTRY(Optional, MQDLTMH, UnsupportedCall5<MQHCONN, PMQHMSG, PMQVOID>),
    PELK_ENTRY(Optional, MQINQMP,
               UnsupportedCall11<MQHCONN, MQHMSG, PMQVOID, PMQVOID, PMQVOID, PMQLONG, MQLONG, PMQVOID, PMQLONG>),
    PELK_ENTRY(Optional, MQSETMP,
               UnsupportedCall10<MQHCONN, MQHMSG, PMQVOID, PMQVOID, PMQVOID, MQLONG, MQLONG, PMQVOID>),
    PELK_ENTRY(Optional, MQDLTMP, UnsupportedCall6<MQHCONN, MQHMSG, PMQVOID, PMQVOID>),
    PELK_ENTRY(Optional, MQBUFMH,
               UnsupportedCall9<MQHCONN, MQHMSG, PMQVOID, PMQVOID, MQLONG, PMQVOID, PMQLONG>),
    PELK_ENTRY(Optional, MQMHBUF,
               UnsupportedCall10<MQHCONN, MQHMSG, PMQVOID, PMQVOID, PMQVOID, MQLONG, PMQVOID, PMQLONG>),
    PELK_ENTRY(Optional, MQSTAT, UnsupportedCall5<MQHCONN, MQLONG, PMQVOID>),
    PELK_ENTRY(Optional, MQXCNVC,
               UnsupportedCall11<MQHCONN, MQLONG, MQLONG, MQLONG, PMQCHAR, MQLONG, MQLONG, PMQCHAR, PMQLONG>),
};

#undef PELK_ENTRY

static_assert(std::size(kEntryRows) * sizeof(void *) == sizeof(MqApi),
              "every MqApi field has one lookup row");

// Resolves every entry point of the loaded library into api under the
// lookup rules: 0, or 11 when a required entry or MQCLOSE is missing.
int ResolveEntryPoints(void *library, MqApi &api) {
  int result = 0;
  for (const EntryRow &row : kEntryRows) {
    void *symbol = platform::FindLibrarySymbol(library, row.Name);
    if (symbol == nullptr && row.Rule == EntryRule::Required) return kMqLibraryEntryMissing;
    if (symbol == nullptr && row.Rule == EntryRule::Close) result = kMqLibraryEntryMissing;
    row.Store(api, symbol);
  }
  return result;
}

// Whether load attempts are traced (MQACCESS_DEBUG set to any value).
bool TraceLoads() { return std::getenv("MQACCESS_DEBUG") != nullptr; }

// Holds the process lock for its lifetime, so that the lock is released on
// every way out of a load.
class ProcessLockHold {
 public:
  ProcessLockHold() { CSLockIt(); }
  ~ProcessLockHold() { CSUnlockIt(); }
  ProcessLockHold(const ProcessLockHold &) = delete;
  ProcessLockHold &operator=(const ProcessLockHold &) = delete;
};

// The value of an environment variable, or none when it is not set.
std::optional<std::string> Variable(const char *name) {
  const char *value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

int LoadLibraryFile(std::string_view fileName, std::string_view directory, void **handle) {
  std::string path;
  if (fileName.find('/') == std::string_view::npos && !directory.empty()) {
    path.append(directory);
    if (path.back() != '/') path.push_back('/');
  }
  path.append(fileName);
  if (path.size() >= kMqLibraryPathSize) {
    std::fprintf(Streams().Error, "MQ library path is too long (%zu characters, at most %zu): %.*s...\n",
                 path.size(), kMqLibraryPathSize - 1, 60, path.c_str());
    return platform::kLoadNameTooLong;
  }
  bool trace = TraceLoads();
  if (trace) {
    std::printf("Loading '%s'\n", path.c_str());
    std::fflush(stdout);
  }
  std::string text;
  int code = platform::OpenDynamicLibrary(path.c_str(), handle, &text);
  if (code != 0 && trace) {
    std::printf("Load failed RC(%d) %.500s\n", code, text.c_str());
    std::fflush(stdout);
  }
  return code;
}

MqLibraryEnvironment CurrentMqLibraryEnvironment() {
  MqLibraryEnvironment env;
  env.ServerPath = Variable("MQM_DLL_PATH");
  env.ClientPath = Variable("MQIC_DLL_PATH");
  env.InstallationPath = Variable("MQ_INSTALLATION_PATH");
  env.ProgramDirectory = platform::RunningProgramDirectory();
  env.InstallLibDirectory = PELK_INSTALL_LIBDIR;
  return env;
}

std::vector<MqLibraryAttempt> PlanMqLibraryLoad(std::string_view libraryName,
                                                const MqLibraryEnvironment &env) {
  const NameRule &rule = FindNameRule(libraryName);
  std::string_view file = rule.File.empty() ? libraryName : rule.File;
  std::vector<MqLibraryAttempt> plan;
  switch (rule.Place) {
    case LibraryPlace::DefaultSearch:
      plan.push_back(ServerAttempt(kMqServerLibrary, env));
      plan.push_back(ClientAttempt(kMqClientLibrary, env));
      plan.back().Reported = true;
      if (rule.Embedded) AddEmbeddedAttempts(plan, env);
      break;
    case LibraryPlace::Server: plan.push_back(ServerAttempt(file, env)); break;
    case LibraryPlace::Client:
      plan.push_back(ClientAttempt(file, env));
      if (rule.Embedded) {
        plan.back().Reported = true;
        AddEmbeddedAttempts(plan, env);
        for (size_t i = 1; i < plan.size(); ++i) plan[i].AsClient = true;
      }
      break;
    case LibraryPlace::Embedded: AddEmbeddedAttempts(plan, env); break;
  }
  return plan;
}

namespace {

// The tables whose last load took the embedded library in place of the
// client library. The two connection records live as long as the program.
std::mutex gStandInMu;
std::vector<const MqApi *> gClientStandIns;

void NoteClientStandIn(const MqApi &api, bool standIn) {
  std::lock_guard<std::mutex> g(gStandInMu);
  auto it = std::find(gClientStandIns.begin(), gClientStandIns.end(), &api);
  if (standIn && it == gClientStandIns.end()) gClientStandIns.push_back(&api);
  if (!standIn && it != gClientStandIns.end()) gClientStandIns.erase(it);
}

}  // namespace

bool LoadedAsClientStandIn(const MqApi &api) {
  std::lock_guard<std::mutex> g(gStandInMu);
  return std::find(gClientStandIns.begin(), gClientStandIns.end(), &api) != gClientStandIns.end();
}

int LoadMqLibraryFrom(std::string_view libraryName, MqApi &api, const MqLibraryEnvironment &env) {
  std::vector<MqLibraryAttempt> plan = PlanMqLibraryLoad(libraryName, env);
  NoteClientStandIn(api, false);
  int result = platform::kLoadFileNotFound;  // nothing to try at all
  bool reported = false;
  for (const MqLibraryAttempt &attempt : plan) {
    void *library = nullptr;
    int code = platform::kLoadNameTooLong;
    if (attempt.Refusal.empty()) {
      code = LoadLibraryFile(attempt.File, attempt.Directory, &library);
    } else {
      std::fprintf(Streams().Error, "%s\n", attempt.Refusal.c_str());
    }
    if (code == 0) {
      NoteClientStandIn(api, attempt.AsClient);
      return ResolveEntryPoints(library, api);
    }
    if (!reported) result = code;
    reported = reported || attempt.Reported;
  }
  return result;
}

// After a failed load the connection is unusable, yet with the ask-on-error
// option the run may go on: every entry the load left empty then answers
// "function not supported", so each later call reports its own failure
// instead of jumping through a null pointer.
void FillUnloadedEntries(MqApi &api) {
  for (const EntryRow &row : kEntryRows) row.FillEmpty(api);
}

int LoadMqLibrary(std::string_view libraryName, MqApi &api) {
  ProcessLockHold hold;  // loading and allocation never interleave
  int result = LoadMqLibraryFrom(libraryName, api, CurrentMqLibraryEnvironment());
  if (result != 0) FillUnloadedEntries(api);
  return result;
}
