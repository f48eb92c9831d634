// A given runtime archive as kvnpack build reads it whole: the gzip members,
// the tar entries as the launcher takes them, and the Windows runtime check
// of what it holds. An input that is not gzip data is compressed first, so
// that the tar seeds reach the tar reading.
#include <zlib.h>

#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "runtime_archive/runtime_check.h"

namespace {

std::string gzipped(const std::string& bytes) {
    z_stream stream{};
    if (deflateInit2(&stream, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) std::abort();
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string archive = fuzz::bytes(data, size);
    if (archive.compare(0, 2, "\x1F\x8B") != 0) archive = gzipped(archive);
    size_t at = 0;
    // Small reads, so that gzip headers and members cross read boundaries.
    const kvnpack::detail::ReadSome read = [&](char* buffer, size_t wanted, size_t& got) {
        got = archive.copy(buffer, wanted < 7 ? wanted : 7, at < archive.size() ? at : archive.size());
        at += got;
        return kvnpack::Status{};
    };
    kvnpack::detail::RuntimeArchiveFacts facts;
    if (kvnpack::detail::runtimeArchiveProblem(read, facts).empty()) {
        kvnpack::detail::windowsRuntimeProblem(facts.contents, "server");
    }
    return 0;
}
