// Runtime homes for tests, laid out from the stand-in binaries in a folder:
// bin\java.exe (and bin\javaw.exe where wanted), bin\unpack200.exe,
// bin\server\jvm.dll or bin\client\jvm.dll, standin.cfg beside each of them;
// a development kit adds jre\bin\... with the library and lib\tools.jar;
// packed jars wherever the test puts them (lib, lib\ext). Each home behaves
// as its own HomeSetup says; the stand-in records every start in runs.log of
// its bin folder.
#pragma once

#include <string>
#include <vector>

#include "records.h"
#include "standin_config.h"

namespace standin {

enum class HomeKind {
    runtime,         // bin\...
    developmentKit,  // bin\java.exe without a JVM library, jre\bin\... with it, lib\tools.jar
};
enum class JvmFolder { none, client, server };
enum class JvmLibrary {
    standin,        // exports JNI_CreateJavaVM
    withoutCreate,  // loads, but lacks JNI_CreateJavaVM
    notALibrary,    // a text file named jvm.dll: the load fails
};

struct PackedJar {
    std::wstring jarPath;  // relative to the home, e.g. L"lib\\ext\\tools.jar"; the home gets jarPath + L".pack"
    std::string jarBytes;  // what the stand-in's unpack200 turns it back into
};

struct HomeSetup {
    HomeKind kind = HomeKind::runtime;
    bool javaw = false;
    bool unpack200 = true;
    bool toolsJar = true;  // development kits only
    JvmFolder jvmFolder = JvmFolder::server;
    JvmLibrary jvmLibrary = JvmLibrary::standin;
    // The behaviour of java.exe, unpack200.exe and jvm.dll (first line, exit
    // code, delay, ...), written to every standin.cfg of the home.
    Config config;
    std::vector<PackedJar> packedJars;
};

// The folder of the built stand-in binaries (standin\ beside the test executable).
std::wstring standinBinaries();

// Lays out the home (creating folders as needed); a failure fails the running test.
void layOutHome(const std::wstring& home, const HomeSetup& setup);
// Rewrites every standin.cfg of a laid-out home, so that a test can change
// the behaviour between two starts.
void configureHome(const std::wstring& home, const HomeSetup& setup);

// The bin folder that holds the JVM library: home\bin, or home\jre\bin for a kit.
std::wstring runtimeBin(const std::wstring& home, HomeKind kind);
// Where the JVM library lies; empty for JvmFolder::none.
std::wstring jvmLibraryPath(const std::wstring& home, const HomeSetup& setup);

// The starts recorded in bin's runs.log, oldest first.
std::vector<RunRecord> runsIn(const std::wstring& bin);
// The text of a JVM transcript (empty when there is none).
std::string transcriptText(const std::wstring& path);

}  // namespace standin
