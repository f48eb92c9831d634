// Writes the tests' fake launcher stub, for the command-line test.
#include <fstream>
#include <iostream>

#include "test_support.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: kvnpack_make_stub <out.exe>\n";
        return 2;
    }
    const std::string image = kvnpacktest::fakePe();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    return out.good() ? 0 : 1;
}
