// The ConfigTable and the MessageTable read from the DataFile, and the
// accessors through which every other unit reads config keys and messages.
// The reader installs them once, on the main thread, before the run starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/datafile_format.h"
#include "core/run_options.h"

// payloadStart: absolute file offset of the first payload record.
void installTables(kvn::ConfigTable config, kvn::MessageTable messages, uint32_t payloadStart = 0);
void resetTables();

// Copies at most capacity - 1 bytes and terminates; a cut value is logged.
size_t getConfigString(int id, char* buffer, size_t capacity);
std::string getConfigCopy(int id);
int32_t getConfigInt(int id);
// The 8-bit value widened byte for byte.
size_t getConfigWide(int id, wchar_t* out, size_t capacity);
std::wstring getConfigWide(int id);
std::wstring getMessage(int id);
// The message, or the config key of the same id when there is no message.
std::wstring getMessageOrConfig(int id);
// Config keys 107 and 2001 of the installed table.
kvn::ExecutableKind configuredExecutableKind();
kvn::ProductKind configuredProductKind();

uint32_t payloadStart();
