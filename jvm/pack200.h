// Runtimes shipped with their jars in the Pack200 form: each jar stored under
// its own name with ".pack" appended, turned back into the jar by the
// runtime's own bin\unpack200.exe before the runtime can start. Paths are
// 8-bit, in the file code page.
#pragma once

#include <string>

// The packed jars of runtimeDirectory\lib and runtimeDirectory\lib\ext. A
// directory without packed jars, or whose jars all exist, is left alone.
void unpackRuntimeJars(const std::string& runtimeDirectory);

// The packed jars of one subdirectory of the runtime. started is shared by
// the subdirectories of one runtime: the first jar to unpack sets it and
// tells the user once.
void unpackJarDirectory(const std::string& runtimeDirectory, const std::string& subdirectory, bool& started);

// Runs runtimeDirectory\bin\unpack200.exe on one packed file, which produces
// the jar beside it, and waits for it (at most ten minutes). The packed file
// is deleted only when the tool exited with 0 and the jar exists; otherwise
// the jar it may have begun is deleted and the packed file kept, so that a
// later run unpacks it again. A tool that cannot be started ends the run.
void unpackPackedFile(const std::string& runtimeDirectory, const std::string& packedPath);
