#include "runtime_archive/runtime_check.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "core/jvm_library_paths.h"
#include "core/narrow_text.h"
#include "core/tar_entries.h"
#include "core/tar_header.h"
#include "files/text.h"

namespace kvnpack::detail {

namespace {

namespace tar = kvn::tar;

// "./bin\Java.EXE/" -> "bin/java.exe": how Windows finds a name below the root.
std::string lookupName(const std::string& name) {
    std::string key;
    for (char c : name) key += c == '\\' ? '/' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    while (key.compare(0, 2, "./") == 0) key.erase(0, 2);
    while (!key.empty() && key.back() == '/') key.pop_back();
    return key == "." ? "" : key;
}


uint32_t little(const std::string& bytes, size_t offset, size_t width) {
    uint32_t value = 0;
    for (size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

bool startsWith(const std::string& bytes, const char* magic, size_t size) {
    return bytes.size() >= size && std::memcmp(bytes.data(), magic, size) == 0;
}

// What an executable that is not for Windows is, from its first bytes ("" when unknown).
std::string foreignExecutable(const std::string& head) {
    if (startsWith(head, "\x7F" "ELF", 4)) return "an ELF executable: a Linux runtime";
    for (const char* magic : {"\xCF\xFA\xED\xFE", "\xCE\xFA\xED\xFE", "\xFE\xED\xFA\xCF", "\xFE\xED\xFA\xCE", "\xCA\xFE\xBA\xBE"}) {
        if (startsWith(head, magic, 4)) return "a Mach-O executable: a macOS runtime";
    }
    return "";
}

std::string machineName(uint32_t machine) {
    switch (machine) {
    case 0x014C: return "i386";
    case 0x8664: return "AMD64";
    case 0xAA64: return "ARM64";
    case 0x01C4: return "ARM";
    }
    char text[16];
    std::snprintf(text, sizeof text, "machine 0x%04X", static_cast<unsigned>(machine));
    return text;
}

// Why java.exe's first bytes are not a PE32+ image for AMD64 ("" when they are).
std::string javaExecutableProblem(const std::string& head) {
    if (std::string foreign = foreignExecutable(head); !foreign.empty()) return "is " + foreign;
    if (!startsWith(head, "MZ", 2) || head.size() < 0x40) return "is not a Windows executable (it has no MZ header)";
    const uint32_t pe = little(head, 0x3C, 4);
    if (pe > head.size() || head.size() - pe < 26 || head.compare(pe, 4, std::string("PE\0\0", 4)) != 0) {
        return "is not a Windows executable (it has no PE header)";
    }
    const uint32_t machine = little(head, pe + 4, 2);
    const uint32_t magic = little(head, pe + 24, 2);
    if (machine == 0x8664 && magic == 0x20B) return "";
    const std::string kind = magic == 0x20B ? "PE32+" : magic == 0x10B ? "PE32" : "PE";
    const std::string bits = machine == 0x014C || magic == 0x10B ? " (a 32-bit runtime)" : "";
    return "is a " + kind + " image for " + machineName(machine) + bits;
}

constexpr const char* kNeeded = "; the launcher starts a Windows x64 runtime (a jlink image made from a Windows JDK's jmods, or a Windows JDK)";

// A name as the messages show it: "/" between parts, no "./" in front.
std::string displayPath(const std::string& name) {
    std::string shown = name;
    std::replace(shown.begin(), shown.end(), '\\', '/');
    while (shown.compare(0, 2, "./") == 0) shown.erase(0, 2);
    return shown;
}

std::string shownName(const std::string& name) { return "\"" + displayPath(name) + "\""; }

// A runtime home one folder down ("jdk-17.0.9+9/bin/java.exe") or a macOS
// bundle's ("jdk/Contents/Home/bin/java"): the folder that holds bin.
std::string nestedHome(const RuntimeContents& contents, const RuntimeContents::File*& java) {
    for (const auto& [key, file] : contents.files()) {
        for (const char* tail : {"/bin/java.exe", "/bin/java"}) {
            const size_t length = std::strlen(tail);
            if (key.size() <= length || key.compare(key.size() - length, length, tail) != 0) continue;
            const std::string home = key.substr(0, key.size() - length);
            const size_t slash = home.find('/');
            if (slash == std::string::npos || home.compare(slash, std::string::npos, "/contents/home") == 0) {
                java = &file;
                return displayPath(file.name).substr(0, home.size());
            }
        }
    }
    return "";
}

std::string missingJavaProblem(const RuntimeContents& contents) {
    if (const RuntimeContents::File* java = contents.find("bin/java")) {
        const std::string foreign = foreignExecutable(java->head);
        return "has no bin\\java.exe but a bin/java" + (foreign.empty() ? "" : ", " + foreign) + kNeeded;
    }
    const RuntimeContents::File* java = nullptr;
    const std::string home = nestedHome(contents, java);
    if (home.empty()) return "has no bin\\java.exe" + std::string(kNeeded);
    std::string problem = "has no bin\\java.exe at its root: the runtime home is the folder " + shownName(home) +
                          " inside it, and the launcher uses only a runtime home at the root";
    if (std::string foreign = foreignExecutable(java->head); !foreign.empty()) {
        problem += "; besides, " + shownName(java->name) + " is " + foreign + kNeeded;
    }
    return problem;
}

std::string jvmLibraryProblem(const RuntimeContents& contents, const std::string& jvmSubdirectory) {
    std::vector<std::string> folders;
    if (!jvmSubdirectory.empty()) folders.push_back(jvmSubdirectory);
    folders.insert(folders.end(), std::begin(kvn::kJvmSubdirectories), std::end(kvn::kJvmSubdirectories));
    for (const char* bin : {"bin/", "jre/bin/"}) {
        for (const std::string& folder : folders) {
            if (contents.find(bin + folder + "/jvm.dll")) return "";
        }
    }
    std::string tried;
    for (const std::string& folder : folders) tried += (tried.empty() ? "bin\\" : ", bin\\") + folder;
    return "has no JVM library: no jvm.dll in " + tried +
           " (nor in those folders of jre\\bin), which is where the launcher looks for it";
}

// The gzip stream as zlib's gzip layer reads it: member after member, data
// behind the last member that is not one ignored.
class Inflater {
public:
    explicit Inflater(const ReadSome& read) : read_(read), input_(kIoBlockSize) {
        ready_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK;
    }
    ~Inflater() {
        if (ready_) inflateEnd(&stream_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // The problem when the data does not begin as gzip data.
    std::string start() {
        if (!ready_) return "cannot be read: zlib could not be initialised";
        if (std::string problem = fillAtLeast(2); !problem.empty()) return problem;
        if (stream_.avail_in < 2 || stream_.next_in[0] != 0x1F || stream_.next_in[1] != 0x8B) {
            return "is not gzip-compressed (a gzip file begins with the bytes 1F 8B)";
        }
        return "";
    }

    // Up to size bytes, fewer only at the end of the data.
    std::string read(char* out, size_t size, size_t& got) {
        got = 0;
        while (got < size && !ended_) {
            if (stream_.avail_in == 0) {
                if (std::string problem = fillAtLeast(1); !problem.empty()) return problem;
                if (stream_.avail_in == 0) return "is damaged: its compressed data ends early";
            }
            stream_.next_out = reinterpret_cast<Bytef*>(out + got);
            stream_.avail_out = static_cast<uInt>(size - got);
            const int result = inflate(&stream_, Z_NO_FLUSH);
            got = size - stream_.avail_out;
            if (result == Z_STREAM_END) {
                if (std::string problem = nextMember(); !problem.empty()) return problem;
            } else if (result != Z_OK && result != Z_BUF_ERROR) {
                return std::string("is damaged: ") + (stream_.msg ? stream_.msg : "its compressed data cannot be inflated");
            }
        }
        total_ += got;
        return "";
    }

    uint64_t total() const { return total_; }

private:
    // Keeps what is unread and reads behind it until count bytes are there or the input ends.
    std::string fillAtLeast(size_t count) {
        while (stream_.avail_in < count && !inputEnded_) {
            if (stream_.avail_in > 0) std::memmove(input_.data(), stream_.next_in, stream_.avail_in);
            size_t got = 0;
            Status read = read_(input_.data() + stream_.avail_in, input_.size() - stream_.avail_in, got);
            if (!read) return "cannot be read: " + read.error;
            inputEnded_ = got == 0;
            stream_.next_in = reinterpret_cast<Bytef*>(input_.data());
            stream_.avail_in += static_cast<uInt>(got);
        }
        return "";
    }

    std::string nextMember() {
        if (std::string problem = fillAtLeast(2); !problem.empty()) return problem;
        if (stream_.avail_in < 2 || stream_.next_in[0] != 0x1F || stream_.next_in[1] != 0x8B) {
            ended_ = true;
            return "";
        }
        inflateReset(&stream_);
        return "";
    }

    const ReadSome& read_;
    std::vector<char> input_;
    z_stream stream_{};
    bool ready_ = false;
    bool inputEnded_ = false;
    bool ended_ = false;
    uint64_t total_ = 0;
};

// The tar stream, entry by entry, as the launcher's untar takes it.
class ArchiveReading {
public:
    ArchiveReading(Inflater& data, RuntimeArchiveFacts& facts) : data_(data), facts_(facts), chunk_(kIoBlockSize) {}

    std::string run() {
        std::string header;
        for (bool first = true;; first = false) {
            size_t got = 0;
            header.assign(tar::kBlockSize, '\0');
            if (std::string problem = data_.read(header.data(), header.size(), got); !problem.empty()) return problem;
            if (got == 0) {
                if (!extractedAny_) return first ? "holds no tar header: its data is empty" : noFile();
                break;
            }
            if (got < tar::kBlockSize) {
                if (first) return "holds no tar header: its data ends after " + std::to_string(got) + " bytes";
                return "is damaged: its tar data ends inside a header";
            }
            if (!tar::hasUstarMagic(header)) {
                if (!extractedAny_) return first ? "holds no tar header: its first block has no \"ustar\" magic" : noFile();
                break;
            }
            if (first && !tar::entrySize(header)) {
                return "holds no tar header: the size field of its first block is no octal size";
            }
            if (std::string problem = entry(header); !problem.empty()) return problem;
        }
        // The rest of the stream (its zero blocks) counts towards what the launcher reads.
        for (size_t got = 1; got > 0;) {
            if (std::string problem = data_.read(chunk_.data(), chunk_.size(), got); !problem.empty()) return problem;
        }
        facts_.unpackedSize = data_.total();
        return "";
    }

private:
    std::string noFile() const { return "holds no regular file before its end, and the launcher unpacks none"; }

    std::string exactly(char* out, size_t size, const std::string& name) {
        size_t got = 0;
        if (std::string problem = data_.read(out, size, got); !problem.empty()) return problem;
        if (got < size) return "is damaged: its data ends inside the entry " + shownName(name);
        return "";
    }

    std::string skip(uint64_t size, const std::string& name, std::string* head = nullptr) {
        while (size > 0) {
            const auto part = static_cast<size_t>(std::min<uint64_t>(size, chunk_.size()));
            if (std::string problem = exactly(chunk_.data(), part, name); !problem.empty()) return problem;
            if (head && head->size() < RuntimeContents::kHeadSize) {
                head->append(chunk_.data(), std::min(part, RuntimeContents::kHeadSize - head->size()));
            }
            size -= part;
        }
        return "";
    }

    std::string sizeOf(const std::string& header, int32_t& size) {
        const std::optional<int32_t> parsed = tar::entrySize(header);
        if (!parsed) {
            return "has the entry " + shownName(tar::headerName(header)) + ", whose size field \"" +
                   header.substr(tar::kSizeFieldOffset, tar::kSizeFieldWidth).c_str() + "\" is no octal size";
        }
        size = *parsed;
        return "";
    }

    // The data of an entry that names others (a long name, pax records), read whole.
    std::string nameData(const std::string& header, tar::EntryKind kind, int32_t size, std::string& data) {
        if (!tar::nameDataFits(kind, size)) {
            return "has the entry " + shownName(tar::headerName(header)) + " of " + std::to_string(size) +
                   " bytes, more than the launcher reads for " +
                   (kind == tar::EntryKind::longName ? "a long name" : "a pax header");
        }
        data.assign(static_cast<size_t>(size), '\0');
        if (std::string problem = exactly(data.data(), data.size(), tar::headerName(header)); !problem.empty()) {
            return problem;
        }
        return skip(tar::paddingOf(size), tar::headerName(header));
    }

    // Pax records that the launcher does not read, whose loss would change
    // what it unpacks: all but the path, times, owners, comments and extended
    // attributes.
    static bool lostRecord(const std::string& keyword) {
        for (const char* harmless : {"path", "atime", "ctime", "mtime", "uid", "gid", "uname", "gname", "comment"}) {
            if (keyword == harmless) return false;
        }
        for (const char* attributes : {"SCHILY.xattr.", "LIBARCHIVE.xattr.", "SCHILY.acl."}) {
            if (keyword.compare(0, std::strlen(attributes), attributes) == 0) return false;
        }
        return true;
    }

    std::string paxRecordsProblem(const std::string& header, const std::string& data) const {
        const std::optional<std::vector<tar::PaxRecord>> records = tar::parsePaxRecords(data);
        if (!records) {
            return "has the pax header " + shownName(tar::headerName(header)) + " with " +
                   tar::describe(tar::PaxProblem::malformed) + ", which the launcher refuses";
        }
        for (const tar::PaxRecord& record : *records) {
            if (lostRecord(record.keyword)) {
                return "has the pax header " + shownName(tar::headerName(header)) + " with a \"" + record.keyword +
                       "\" record, which the launcher does not read (it reads \"path\"; make the archive in the GNU "
                       "format, as tar --format=gnu does)";
            }
        }
        return "";
    }

    // A long name or pax header: the name of the entry that follows.
    std::string takeName(const std::string& header, tar::EntryKind kind, int32_t size) {
        std::string data;
        if (std::string problem = nameData(header, kind, size, data); !problem.empty()) return problem;
        if (kind == tar::EntryKind::longName) {
            names_.takeLongName(data);
            return "";
        }
        if (std::string problem = paxRecordsProblem(header, data); !problem.empty()) return problem;
        if (const tar::PaxProblem problem = names_.takePaxHeader(data); problem != tar::PaxProblem::none) {
            return "has the pax header " + shownName(tar::headerName(header)) + " whose " + tar::describe(problem) +
                   ", which the launcher refuses";
        }
        return "";
    }

    // 'K' names the target of the link that follows, which is judged itself;
    // 'g' holds records for every later entry.
    std::string describesOthers(const std::string& header, int32_t size) {
        if (tar::entryType(header) != tar::kPaxGlobalHeader) {
            return skip(tar::paddingOf(size) + static_cast<uint64_t>(size), tar::headerName(header));
        }
        std::string data;
        const tar::EntryKind kind = tar::EntryKind::paxHeader;
        if (std::string problem = nameData(header, kind, size, data); !problem.empty()) return problem;
        return paxRecordsProblem(header, data);
    }

    std::string skipped(char type, const std::string& header, const std::string& name) const {
        const std::string entry = "has the entry " + shownName(name) + ", ";
        const std::string target = tar::headerName(header.substr(157, tar::kNameFieldSize));
        const char* missing = ", which the launcher skips: the runtime would lack it";
        switch (type) {
        case '2':
            return entry + "a symbolic link to " + shownName(target) + missing +
                   " (make the archive with links followed, as tar -h does, or give the folder as \"runtime\")";
        case '1':
            return entry + "a hard link to " + shownName(target) + missing +
                   " (make the archive with each file stored whole, or give the folder as \"runtime\")";
        case '\0': return entry + "an old-style file entry (type NUL)" + missing;
        }
        return entry + "an entry of type '" + std::string(1, type) + "'" + missing +
               " (it unpacks files, folders, GNU long names and pax path records)";
    }

    std::string entry(const std::string& header) {
        int32_t size = 0;
        if (std::string problem = sizeOf(header, size); !problem.empty()) return problem;
        const tar::EntryKind kind = tar::entryKind(tar::entryType(header));
        if (kind == tar::EntryKind::longName || kind == tar::EntryKind::paxHeader) return takeName(header, kind, size);
        if (kind == tar::EntryKind::describesOthers) return describesOthers(header, size);
        const std::string name = names_.nameOf(header);
        switch (tar::treatmentOf(kind, name)) {
        case tar::Treatment::refused:
            return "has the entry " + shownName(name) + ", which the launcher refuses (" +
                   tar::describe(tar::checkEntryName(name)) + ")";
        case tar::Treatment::skipped:
        case tar::Treatment::namesNext:
            return skipped(tar::entryType(header), header, name);
        case tar::Treatment::folderMade:
        case tar::Treatment::extracted:
            break;
        }
        const std::string key = lookupName(name);
        const size_t slash = key.rfind('/');
        if (slash != std::string::npos && folders_.count(key.substr(0, slash)) == 0) {
            return "has the entry " + shownName(name) + " before its folder " + shownName(key.substr(0, slash)) +
                   ", and the launcher creates folders only where the archive lists them";
        }
        if (kind == tar::EntryKind::directory) {
            folders_.insert(key);
            // As the launcher does: behind a folder's header only the padding of its size is skipped.
            return skip(tar::paddingOf(size), name);
        }
        std::string head;
        const bool wanted = RuntimeContents::wantsHead(name);
        if (std::string problem = skip(static_cast<uint64_t>(size), name, wanted ? &head : nullptr); !problem.empty()) {
            return problem;
        }
        facts_.contents.addFile(name, std::move(head));
        extractedAny_ = true;
        return skip(tar::paddingOf(size), name);
    }

    Inflater& data_;
    RuntimeArchiveFacts& facts_;
    std::vector<char> chunk_;
    tar::EntryNames names_;
    std::set<std::string> folders_;
    bool extractedAny_ = false;
};

}  // namespace

bool RuntimeContents::wantsHead(const std::string& name) {
    const std::string key = lookupName(name);
    for (const char* tail : {"bin/java.exe", "bin/java"}) {
        const size_t length = std::strlen(tail);
        if (key.size() >= length && key.compare(key.size() - length, length, tail) == 0 &&
            (key.size() == length || key[key.size() - length - 1] == '/')) {
            return true;
        }
    }
    return false;
}

void RuntimeContents::addFile(const std::string& name, std::string head) {
    files_[lookupName(name)] = File{name, std::move(head)};
}

const RuntimeContents::File* RuntimeContents::find(const std::string& name) const {
    const auto it = files_.find(lookupName(name));
    return it == files_.end() ? nullptr : &it->second;
}

std::string windowsRuntimeProblem(const RuntimeContents& contents, const std::string& jvmSubdirectory) {
    const RuntimeContents::File* java = contents.find("bin/java.exe");
    if (!java) return missingJavaProblem(contents);
    if (std::string problem = javaExecutableProblem(java->head); !problem.empty()) {
        return "has a bin\\java.exe that " + problem + kNeeded;
    }
    return jvmLibraryProblem(contents, jvmSubdirectory);
}

std::string runtimeArchiveProblem(const ReadSome& read, RuntimeArchiveFacts& facts) {
    Inflater data(read);
    if (std::string problem = data.start(); !problem.empty()) return problem;
    return ArchiveReading(data, facts).run();
}

}  // namespace kvnpack::detail
