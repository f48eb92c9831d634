// Writes the tests' fake launcher stub, for the command-line tests: the
// minimal image, or with "resources" one laid out as the launcher is whose
// resources are a manifest that asks for no more than the invoker's rights,
// an icon and version information.
#include <fstream>
#include <iostream>

#include "pe/pe_resources.h"
#include "test_support.h"

namespace {

const char kManifest[] =
    "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\"><trustInfo><security>"
    "<requestedPrivileges><requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"
    "</requestedPrivileges></security></trustInfo></assembly>";

}  // namespace

int main(int argc, char** argv) {
    const bool resources = argc == 3 && std::string(argv[2]) == "resources";
    if (argc != 2 && !resources) {
        std::cerr << "usage: kvnpack_make_stub <out.exe> [resources]\n";
        return 2;
    }
    std::string image = kvnpacktest::fakePe();
    if (resources) {
        image = kvnpacktest::fakePeWithResources();
        kvnpack::detail::ResourceTree tree;
        namespace type = kvnpack::detail::resource_type;
        tree[{type::manifest, {}}][{1, {}}][0x409] = {kManifest, 0};
        tree[{type::icon, {}}][{1, {}}][0x409] = {"old icon", 0};
        tree[{type::version, {}}][{1, {}}][0x409] = {"old version", 0};
        if (kvnpack::Status written = kvnpack::detail::writeResources(image, tree); !written) {
            std::cerr << "kvnpack_make_stub: " << written.error << "\n";
            return 1;
        }
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    return out.good() ? 0 : 1;
}
