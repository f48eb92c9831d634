// The shipped runtime of a manifest as the build writes it: made from the
// manifest's runtime folder, or a given "jre.tar.gz" checked, and its
// unpacked size (key 151) settled.
#pragma once

#include <optional>

#include "files/status.h"
#include "model/manifest_types.h"

namespace kvnpack::detail {

// The runtime member by itself: a directory given and no payload "jre.tar.gz" beside it.
Status validateRuntimeFolder(const Manifest& manifest);

// The manifest to write: with the runtime archive made from the runtime
// folder, or with a given runtime archive read whole and checked; key 151
// added when not given and refused when it differs from what the archive
// unpacks to. Nothing when the manifest is written as it stands.
Status manifestWithRuntime(const Manifest& manifest, std::optional<Manifest>& written);

}  // namespace kvnpack::detail
