// kvnpack: writes the DataFile behind a launcher executable and reads it back.
// Paths are UTF-8 text on every platform. The interface of every floor of the
// library in one header, for the tool and for tests.
#pragma once

#include "files/files.h"
#include "files/progress.h"
#include "files/status.h"
#include "inspect/inspect.h"
#include "manifest/default_messages.h"
#include "manifest/java_side.h"
#include "manifest/keys.h"
#include "manifest/manifest.h"
#include "manifest/manifest_settings.h"
#include "model/manifest_types.h"
#include "pe/pe.h"
#include "writer/writer.h"
