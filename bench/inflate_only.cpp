// Inflates a gzip file to its end through zlib's gzip layer, with the input
// buffer and read pieces the launcher's untar uses, and writes nothing:
// the floor under the untar's time.
//
//   bench_inflate <archive.tar.gz>
//
// Prints the seconds taken inside the process (without Wine's start and exit)
// and the bytes inflated.
#include <windows.h>
#include <zlib.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_inflate <archive.tar.gz>\n");
        return 2;
    }
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    gzFile file = gzopen(argv[1], "rb");
    if (!file) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    gzbuffer(file, 256u << 10);
    std::vector<char> piece(1u << 20);
    long long total = 0;
    int count = 0;
    while ((count = gzread(file, piece.data(), static_cast<unsigned>(piece.size()))) > 0) total += count;
    gzclose(file);
    QueryPerformanceCounter(&end);
    if (count < 0) {
        std::fprintf(stderr, "inflating failed\n");
        return 1;
    }
    std::printf("%.3f %lld\n", static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart, total);
    return 0;
}
