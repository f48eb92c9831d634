// What the launcher makes of each entry of the runtime archive, one header
// after the other: which name an entry gets (from its header, or from a GNU
// long-name entry or a pax header before it) and whether it is extracted,
// made as a folder, skipped or refused. The launcher's reading loop and the
// packager's check of a given archive both go through this, so that the
// check refuses exactly what the launcher would not extract.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/tar_header.h"

namespace kvn::tar {

enum class EntryKind {
    regularFile,  // '0': a file is extracted
    directory,    // '5': a folder is made
    longName,     // 'L': its data is the name of the entry that follows
    paxHeader,    // 'x': its "path" record is the name of the entry that follows
    // 'K' (a long link target) and 'g' (pax records for every later entry):
    // skipped with their data, without taking the name meant for the next entry.
    describesOthers,
    skipped,      // everything else (links, old-style files, devices): skipped with its data
};
EntryKind entryKind(char type);

// The data of a long-name entry or a pax header is read whole; larger data
// is refused. A long name fits the launcher's name buffer with its NUL.
constexpr int32_t kPaxHeaderCapacity = 64 << 10;
bool nameDataFits(EntryKind kind, int32_t size);

// One "length keyword=value\n" record of a pax header.
struct PaxRecord {
    std::string keyword;
    std::string value;
};
// The records in order; none when the data is not a sequence of such
// records, each of exactly its stated length.
std::optional<std::vector<PaxRecord>> parsePaxRecords(std::string_view data);

enum class PaxProblem { none, malformed, pathTooLong };
const char* describe(PaxProblem problem);

// The name the next entry takes from the entries before it. Of a pax "path"
// record (an empty value drops it, as the format says) and a GNU long name,
// the pax record wins; both are used as stored, slashes unchanged. Without
// them the header's own name counts (headerName).
class EntryNames {
public:
    // The data of an 'L' entry: the name up to its first NUL.
    void takeLongName(std::string_view data);
    // The data of an 'x' entry; its other records are ignored.
    PaxProblem takePaxHeader(std::string_view data);
    // The name of the entry whose header this is; what was pending is used up.
    std::string nameOf(std::string_view header);

private:
    std::optional<std::string> longName_;
    std::optional<std::string> paxPath_;
};

// What the untar does with an entry of a kind and name. An extracted file or
// a made folder needs a safe name (checkEntryName), else it is refused and
// the untar fails; entries that name others give nothing of their own.
enum class Treatment { extracted, folderMade, skipped, namesNext, refused };
Treatment treatmentOf(EntryKind kind, std::string_view name);

// What a name can mean to the file system, for telling whether two entries
// may be one file: separators of either kind, empty and "." components
// dropped, trailing dots and blanks dropped from every component (Windows
// drops them from the last; dropping them everywhere can only join names,
// never part two spellings of one file), components joined by '\\'. The
// caller folds case first, as the file system does. A component of at most
// 12 characters with a '~' may be the short (8.3) alias of any other name.
struct ResolvedName {
    std::wstring path;
    size_t components = 0;
    bool mayBeShortName = false;
};
ResolvedName resolvedName(std::wstring_view foldedName);

}  // namespace kvn::tar
