#include "runtime_archive/runtime_payload.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "core/config_ids.h"
#include "files/files.h"
#include "files/text.h"
#include "model/payload_names.h"
#include "runtime_archive/runtime_archive.h"
#include "runtime_archive/runtime_check.h"

namespace kvnpack::detail {

namespace {

constexpr const char* kRuntimeField = "runtime.directory";

// The value the launcher reads for a key: its last record.
std::optional<std::string> configured(const Manifest& manifest, int32_t id) {
    std::optional<std::string> value;
    for (const auto& [key, text] : manifest.config) {
        if (key == id) value = text;
    }
    return value;
}

std::string jvmSubdirectory(const Manifest& manifest) {
    return configured(manifest, kvn::config::jvmSubdirectory).value_or("");
}

// Key 151 against what the archive unpacks to: the record to add when the
// manifest gives none.
Status unpackedSizeRecord(const Manifest& manifest, uint64_t unpacked, std::optional<std::string>& record) {
    const std::string field = "config.\"runtimeUnpackedSize\"";
    // The launcher reads the key, and the archive's position, as 32-bit numbers.
    if (unpacked > 0x7FFFFFFF) {
        return {errorIn(manifest.source, field,
                        "the runtime unpacks to " + std::to_string(unpacked) +
                            " bytes; the launcher unpacks runtimes of less than 2 GiB")};
    }
    const std::string computed = std::to_string(unpacked);
    const std::optional<std::string> given = configured(manifest, kvn::config::runtimeUnpackedSize);
    if (given && *given != computed) {
        return {errorIn(manifest.source, field,
                        "is " + *given + ", but the runtime archive unpacks to " + computed +
                            " bytes; leave the key out and kvnpack writes it")};
    }
    record = given ? std::nullopt : std::optional<std::string>(computed);
    return {};
}

// The first bytes of a file, for the runtime check.
Status headOf(const std::string& path, std::string& head) {
    InputFile file;
    if (Status opened = file.open(path); !opened) return opened;
    head.assign(static_cast<size_t>(std::min<uint64_t>(file.size(), RuntimeContents::kHeadSize)), '\0');
    size_t got = 0;
    if (Status read = file.read(head.data(), head.size(), got); !read) return read;
    head.resize(got);
    return {};
}

Status runtimeFromFolder(const Manifest& manifest, Manifest& written) {
    const std::string& folder = manifest.runtime->directory;
    std::vector<RuntimeEntry> entries;
    if (Status walked = runtimeEntries(folder, entries); !walked) return {errorIn(manifest.source, kRuntimeField, walked.error)};
    RuntimeContents contents;
    for (const RuntimeEntry& entry : entries) {
        if (entry.directory) continue;
        std::string head;
        if (RuntimeContents::wantsHead(entry.name)) {
            if (Status read = headOf(entry.sourcePath, head); !read) return {errorIn(manifest.source, kRuntimeField, read.error)};
        }
        contents.addFile(entry.name, std::move(head));
    }
    if (std::string problem = windowsRuntimeProblem(contents, jvmSubdirectory(manifest)); !problem.empty()) {
        return {errorIn(manifest.source, kRuntimeField, folder + " " + problem)};
    }
    // Compressed on every core; the bytes do not depend on how many there are.
    MemberSink archive(memberCuts(entries), std::max(1u, std::thread::hardware_concurrency()));
    if (Status tarred = writeTarStream(entries, archive); !tarred) return {errorIn(manifest.source, kRuntimeField, tarred.error)};
    if (Status finished = archive.finish(); !finished) return {errorIn(manifest.source, kRuntimeField, finished.error)};
    std::optional<std::string> record;
    if (Status size = unpackedSizeRecord(manifest, tarStreamSize(entries), record); !size) return size;
    written.payload.push_back({kRuntimeArchiveName, std::move(archive.bytes), ""});
    if (record) written.config.emplace_back(kvn::config::runtimeUnpackedSize, *record);
    return {};
}

// The archive's bytes from memory or from its file, read once, front to back.
Status readGivenArchive(const PayloadFile& file, RuntimeArchiveFacts& facts, std::string& problem) {
    if (file.bytes) {
        size_t at = 0;
        const ReadSome fromMemory = [&](char* buffer, size_t size, size_t& got) {
            got = file.bytes->copy(buffer, size, std::min(at, file.bytes->size()));
            at += got;
            return Status{};
        };
        problem = runtimeArchiveProblem(fromMemory, facts);
        return {};
    }
    InputFile input;
    if (Status opened = input.open(file.sourcePath); !opened) return opened;
    const ReadSome fromFile = [&](char* buffer, size_t size, size_t& got) { return input.read(buffer, size, got); };
    problem = runtimeArchiveProblem(fromFile, facts);
    return {};
}

Status checkGivenArchive(const Manifest& manifest, size_t index, std::optional<std::string>& record) {
    const PayloadFile& file = manifest.payload[index];
    const std::string field = "payload[" + std::to_string(index) + "].file";
    RuntimeArchiveFacts facts;
    std::string problem;
    if (Status read = readGivenArchive(file, facts, problem); !read) return {errorIn(manifest.source, field, read.error)};
    if (problem.empty()) problem = windowsRuntimeProblem(facts.contents, jvmSubdirectory(manifest));
    if (!problem.empty()) {
        const std::string where = file.bytes ? "" : " (" + file.sourcePath + ")";
        return {errorIn(manifest.source, field, "the runtime archive \"" + file.name + "\"" + where + " " + problem)};
    }
    return unpackedSizeRecord(manifest, facts.unpackedSize, record);
}

}  // namespace

Status validateRuntimeFolder(const Manifest& manifest) {
    if (!manifest.runtime) return {};
    if (manifest.runtime->directory.empty()) return {errorIn(manifest.source, kRuntimeField, "no folder given")};
    for (size_t i = 0; i < manifest.payload.size(); ++i) {
        if (isRuntimeArchive(manifest.payload[i].name)) {
            return {errorIn(manifest.source, "runtime",
                            "is given beside payload[" + std::to_string(i) + "] (\"" + manifest.payload[i].name +
                                "\"): kvnpack makes \"jre.tar.gz\" from the folder, so give the runtime only one way")};
        }
    }
    return {};
}

Status manifestWithRuntime(const Manifest& manifest, std::optional<Manifest>& written) {
    written.reset();
    if (manifest.runtime) {
        written = manifest;
        return runtimeFromFolder(manifest, *written);
    }
    if (!manifest.checkRuntimeArchive) return {};
    const auto given = std::find_if(manifest.payload.begin(), manifest.payload.end(),
                                    [](const PayloadFile& file) { return isRuntimeArchive(file.name); });
    if (given == manifest.payload.end()) return {};
    std::optional<std::string> record;
    if (Status checked = checkGivenArchive(manifest, static_cast<size_t>(given - manifest.payload.begin()), record);
        !checked) {
        return checked;
    }
    if (record) {
        written = manifest;
        written->config.emplace_back(kvn::config::runtimeUnpackedSize, *record);
    }
    return {};
}

}  // namespace kvnpack::detail
