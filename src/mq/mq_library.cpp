// The MQ library binding: which file to load, loading it, and resolving the
// MQI entry points into an MqApi table.
#include "mq/mq_library.h"

#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "common/cs.h"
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
};

constexpr NameRule kNameRules[] = {
    {NameMatch::Empty, "", "", LibraryPlace::DefaultSearch},
    {NameMatch::Exactly, "pelkqm", kEmbeddedLibrary, LibraryPlace::Embedded},
    {NameMatch::Exactly, "mqic", kMqClientLibrary, LibraryPlace::Client},
    {NameMatch::Exactly, "mqic32", kMqClientLibrary, LibraryPlace::Client},
    {NameMatch::Contains, "mqic", "", LibraryPlace::Client},
    {NameMatch::Exactly, "mqm", kMqServerLibrary, LibraryPlace::Server},
    {NameMatch::Any, "", "", LibraryPlace::Server},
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

// One entry point, in lookup order.
struct EntryRow {
  const char *Name;                       // exported name, undecorated
  EntryRule Rule;                         // what its absence does
  void (*Store)(MqApi &, void *symbol);   // fills the field from the symbol, or the substitute
};

// Stores symbol into the field Member, or the substitute when symbol is null.
template <auto Member, auto Substitute>
void StoreEntry(MqApi &api, void *symbol) {
  using Fn = std::remove_reference_t<decltype(std::declval<MqApi &>().*Member)>;
  if (symbol != nullptr) {
    api.*Member = reinterpret_cast<Fn>(symbol);
  } else if constexpr (!std::is_null_pointer_v<decltype(Substitute)>) {
    api.*Member = Substitute;
  }
}

#define PELK_REQUIRED(call) {#call, EntryRule::Required, &StoreEntry<&MqApi::call, nullptr>}
#define PELK_CLOSE(call) {#call, EntryRule::Close, &StoreEntry<&MqApi::call, nullptr>}
#define PELK_OPTIONAL(call, ...) \
  {#call, EntryRule::Optional, &StoreEntry<&MqApi::call, &__VA_ARGS__>}

// The lookup order; it differs from the fields' declaration order.
const EntryRow kEntryRows[] = {
    PELK_REQUIRED(MQCONN),
    PELK_REQUIRED(MQDISC),
    PELK_REQUIRED(MQCMIT),
    PELK_REQUIRED(MQBACK),
    PELK_REQUIRED(MQPUT),
    PELK_REQUIRED(MQGET),
    PELK_REQUIRED(MQPUT1),
    PELK_REQUIRED(MQINQ),
    PELK_REQUIRED(MQSET),
    PELK_REQUIRED(MQOPEN),
    PELK_CLOSE(MQCLOSE),
    PELK_OPTIONAL(MQCONNX, UnsupportedCall5<PMQCHAR, PMQCNO, PMQHCONN>),
    PELK_OPTIONAL(MQSUB, UnsupportedCall6<MQHCONN, PMQVOID, PMQHOBJ, PMQHOBJ>),
    PELK_OPTIONAL(MQSUBRQ, UnsupportedCall6<MQHCONN, MQHOBJ, MQLONG, PMQVOID>),
    PELK_OPTIONAL(MQCB, UnsupportedCall8<MQHCONN, MQLONG, PMQVOID, MQHOBJ, PMQVOID, PMQVOID>),
    PELK_OPTIONAL(MQCTL, UnsupportedCall5<MQHCONN, MQLONG, PMQVOID>),
    PELK_OPTIONAL(MQCRTMH, UnsupportedCall5<MQHCONN, PMQVOID, PMQHMSG>),
    PELK_OPTIONAL(MQDLTMH, UnsupportedCall5<MQHCONN, PMQHMSG, PMQVOID>),
    PELK_OPTIONAL(MQINQMP, UnsupportedCall11<MQHCONN, MQHMSG, PMQVOID, PMQVOID, PMQVOID, PMQLONG,
                                             MQLONG, PMQVOID, PMQLONG>),
    PELK_OPTIONAL(MQSETMP, UnsupportedCall10<MQHCONN, MQHMSG, PMQVOID, PMQVOID, PMQVOID, MQLONG,
                                             MQLONG, PMQVOID>),
    PELK_OPTIONAL(MQDLTMP, UnsupportedCall6<MQHCONN, MQHMSG, PMQVOID, PMQVOID>),
    PELK_OPTIONAL(MQBUFMH, UnsupportedCall9<MQHCONN, MQHMSG, PMQVOID, PMQVOID, MQLONG, PMQVOID,
                                            PMQLONG>),
    PELK_OPTIONAL(MQMHBUF, UnsupportedCall10<MQHCONN, MQHMSG, PMQVOID, PMQVOID, PMQVOID, MQLONG,
                                             PMQVOID, PMQLONG>),
    PELK_OPTIONAL(MQSTAT, UnsupportedCall5<MQHCONN, MQLONG, PMQVOID>),
    PELK_OPTIONAL(MQXCNVC, UnsupportedCall11<MQHCONN, MQLONG, MQLONG, MQLONG, PMQCHAR, MQLONG,
                                             MQLONG, PMQCHAR, PMQLONG>),
};

#undef PELK_REQUIRED
#undef PELK_CLOSE
#undef PELK_OPTIONAL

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
    std::fprintf(stderr, "MQ library path is too long (%zu characters, at most %zu): %.*s...\n",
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
      AddEmbeddedAttempts(plan, env);
      break;
    case LibraryPlace::Server: plan.push_back(ServerAttempt(file, env)); break;
    case LibraryPlace::Client: plan.push_back(ClientAttempt(file, env)); break;
    case LibraryPlace::Embedded: AddEmbeddedAttempts(plan, env); break;
  }
  return plan;
}

int LoadMqLibraryFrom(std::string_view libraryName, MqApi &api, const MqLibraryEnvironment &env) {
  std::vector<MqLibraryAttempt> plan = PlanMqLibraryLoad(libraryName, env);
  int result = platform::kLoadFileNotFound;  // nothing to try at all
  bool reported = false;
  for (const MqLibraryAttempt &attempt : plan) {
    void *library = nullptr;
    int code = platform::kLoadNameTooLong;
    if (attempt.Refusal.empty()) {
      code = LoadLibraryFile(attempt.File, attempt.Directory, &library);
    } else {
      std::fprintf(stderr, "%s\n", attempt.Refusal.c_str());
    }
    if (code == 0) return ResolveEntryPoints(library, api);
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
  auto fill = [](auto &entry, auto substitute) {
    if (entry == nullptr) entry = substitute;
  };
  fill(api.MQBACK, &UnsupportedCall3<MQHCONN>);
  fill(api.MQCLOSE, &UnsupportedCall5<MQHCONN, PMQHOBJ, MQLONG>);
  fill(api.MQCMIT, &UnsupportedCall3<MQHCONN>);
  fill(api.MQCONN, &UnsupportedCall4<PMQCHAR, PMQHCONN>);
  fill(api.MQCONNX, &UnsupportedCall5<PMQCHAR, PMQCNO, PMQHCONN>);
  fill(api.MQDISC, &UnsupportedCall3<PMQHCONN>);
  fill(api.MQGET, &UnsupportedCall9<MQHCONN, MQHOBJ, PMQVOID, PMQVOID, MQLONG, PMQVOID, PMQLONG>);
  fill(api.MQINQ, &UnsupportedCall10<MQHCONN, MQHOBJ, MQLONG, PMQLONG, MQLONG, PMQLONG, MQLONG, PMQCHAR>);
  fill(api.MQOPEN, &UnsupportedCall6<MQHCONN, PMQVOID, MQLONG, PMQHOBJ>);
  fill(api.MQPUT, &UnsupportedCall8<MQHCONN, MQHOBJ, PMQVOID, PMQVOID, MQLONG, PMQVOID>);
  fill(api.MQPUT1, &UnsupportedCall8<MQHCONN, PMQVOID, PMQVOID, PMQVOID, MQLONG, PMQVOID>);
  fill(api.MQSET, &UnsupportedCall10<MQHCONN, MQHOBJ, MQLONG, PMQLONG, MQLONG, PMQLONG, MQLONG, PMQCHAR>);
  MqApi substitutes;  // the optional entries' own substitutes, from their rows
  for (const EntryRow &row : kEntryRows) {
    if (row.Rule == EntryRule::Optional) row.Store(substitutes, nullptr);
  }
  fill(api.MQSUB, substitutes.MQSUB);
  fill(api.MQSUBRQ, substitutes.MQSUBRQ);
  fill(api.MQCB, substitutes.MQCB);
  fill(api.MQCTL, substitutes.MQCTL);
  fill(api.MQCRTMH, substitutes.MQCRTMH);
  fill(api.MQDLTMH, substitutes.MQDLTMH);
  fill(api.MQINQMP, substitutes.MQINQMP);
  fill(api.MQSETMP, substitutes.MQSETMP);
  fill(api.MQDLTMP, substitutes.MQDLTMP);
  fill(api.MQBUFMH, substitutes.MQBUFMH);
  fill(api.MQMHBUF, substitutes.MQMHBUF);
  fill(api.MQSTAT, substitutes.MQSTAT);
  fill(api.MQXCNVC, substitutes.MQXCNVC);
}

int LoadMqLibrary(std::string_view libraryName, MqApi &api) {
  ProcessLockHold hold;  // loading and allocation never interleave
  int result = LoadMqLibraryFrom(libraryName, api, CurrentMqLibraryEnvironment());
  if (result != 0) FillUnloadedEntries(api);
  return result;
}
