// Loading an MQ library at run time and filling the MqApi table of one
// connection from it: IBM MQ's server library, its client library, or the
// embedded queue manager that stands in for them where no MQ is installed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mq/mq_api.h"

// LoadMqLibrary's result when a required entry point is missing (also when
// MQCLOSE is missing, after the optional entries have been resolved).
inline constexpr int kMqLibraryEntryMissing = 11;

// Limits of the library directory (from MQM_DLL_PATH, MQIC_DLL_PATH or
// MQ_INSTALLATION_PATH + "/lib64") and of the full path, terminator
// included. Longer values are refused, never shortened.
inline constexpr size_t kMqLibraryDirectorySize = 300;
inline constexpr size_t kMqLibraryPathSize = 512;

// File names of the libraries.
inline constexpr std::string_view kMqServerLibrary = "libmqm_r.so";
inline constexpr std::string_view kMqClientLibrary = "libmqic_r.so";
inline constexpr std::string_view kEmbeddedLibrary = "libpelkqm.so";

// Loads the MQ library for one connection and resolves its entry points
// into api. libraryName is the connection's -l value; empty means the
// default search: the server library, then the client library, then the
// embedded queue manager next to the program or in the installed library
// directory. "pelkqm" names the embedded library directly.
// Returns 0 on success; the load error code (2: no such file, 8: not a
// loadable library, 36: a directory or path too long) when no file loads,
// for the default search the client library's; kMqLibraryEntryMissing (11)
// when a required entry point is missing. Entries the library lacks among
// the optional calls get substitutes that fail with 2298. Holds the
// process lock for the whole load. With MQACCESS_DEBUG set, every attempt
// is traced on standard output.
int LoadMqLibrary(std::string_view libraryName, MqApi &api);

// Loads one library file: the path is directory + "/" + fileName when the
// file name holds no "/" and the directory is not empty, else fileName
// alone (the system's library search applies). Returns 0 with the handle
// stored, or the load error code.
int LoadLibraryFile(std::string_view fileName, std::string_view directory, void **handle);

// What the library search reads from the environment and the installation.
struct MqLibraryEnvironment {
  std::optional<std::string> ServerPath;        // MQM_DLL_PATH
  std::optional<std::string> ClientPath;        // MQIC_DLL_PATH
  std::optional<std::string> InstallationPath;  // MQ_INSTALLATION_PATH
  std::string ProgramDirectory;                 // directory of the running program, "" if unknown
  std::string InstallLibDirectory;              // where an installed pelk keeps libpelkqm.so
};

// One file to try: its name and directory, or the reason it is refused.
struct MqLibraryAttempt {
  std::string File;       // file name, or the -l value unchanged
  std::string Directory;  // directory to put in front, "" for none
  std::string Refusal;    // non-empty: the directory is too long; this text says why
  bool Reported = false;  // its failure code is the result when every attempt fails
  bool AsClient = false;  // the embedded library standing in for the client library
};

// The environment as it is now: the variables and the program's directory.
MqLibraryEnvironment CurrentMqLibraryEnvironment();

// The files to try for libraryName, in order, under the name and directory
// rules; the first that loads is used.
std::vector<MqLibraryAttempt> PlanMqLibraryLoad(std::string_view libraryName,
                                                const MqLibraryEnvironment &env);

// Whether the last load into api took the embedded library where the client
// library was asked for (-l mqic, or -x with c): its connections are then
// client connections (MQCNO_CLIENT_BINDING), as they would be through
// IBM MQ's client library.
bool LoadedAsClientStandIn(const MqApi &api);

// LoadMqLibrary with a given environment, without taking the process lock.
int LoadMqLibraryFrom(std::string_view libraryName, MqApi &api, const MqLibraryEnvironment &env);
