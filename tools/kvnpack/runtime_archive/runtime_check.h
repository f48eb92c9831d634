// Whether a runtime is one the launcher can start (a Windows x64 runtime with
// its home at the root), over the files of a runtime folder or of a given
// runtime archive; and the given archive read whole, as the launcher reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "files/status.h"

namespace kvnpack::detail {

// The regular files of a runtime by name, with the first bytes of those that
// tell what kind of runtime it is.
class RuntimeContents {
public:
    static constexpr size_t kHeadSize = 4096;
    // Whether the check needs the first bytes of the file of this name.
    static bool wantsHead(const std::string& name);
    // name: relative to the archive's root, "/" or "\" between parts, "./" in front allowed.
    void addFile(const std::string& name, std::string head = {});

    struct File {
        std::string name;  // as given
        std::string head;
    };
    // The file of this name ("/" between parts, any case), or none.
    const File* find(const std::string& name) const;
    const std::map<std::string, File>& files() const { return files_; }

private:
    std::map<std::string, File> files_;
};

// Why these are not the files of a Windows x64 runtime home ("" when they
// are): bin\java.exe a PE32+ image for AMD64, and a JVM library where the
// launcher looks for one (jvmSubdirectory is key 152, tried first).
std::string windowsRuntimeProblem(const RuntimeContents& contents, const std::string& jvmSubdirectory);

// Reads the next bytes of the gzip-compressed archive: up to size, 0 at its end.
using ReadSome = std::function<Status(char* buffer, size_t size, size_t& got)>;

struct RuntimeArchiveFacts {
    // The bytes the launcher reads from the tar stream: key 151.
    uint64_t unpackedSize = 0;
    RuntimeContents contents;
};

// Reads the whole archive as the launcher's untar does; the problem names the
// first entry that it would skip or refuse and why ("" when it unpacks all).
std::string runtimeArchiveProblem(const ReadSome& read, RuntimeArchiveFacts& facts);

}  // namespace kvnpack::detail
