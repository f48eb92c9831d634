// The portable parts of the runtime download and the runtime choice dialog:
// which locations go out unencrypted, whether a message from the DataFile may
// serve as a format for the arguments the launcher passes, the choice text
// with its version bounds, and the figures of the progress line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvn {

// "http://" in any case, after leading blanks: fetched without transport
// security, so only a configured digest can tell what arrived.
bool isPlainHttpLocation(std::string_view location);
bool isPlainHttpLocation(std::wstring_view location);

enum class FormatArgument { narrowText, floatingPoint };

// Width and precision of a message's conversion take at most this many
// digits: enough for any real line, and a checked number always fits the
// formatter's buffer whole.
constexpr size_t kMessageFieldDigits = 2;

// Whether format, read with the Windows conventions, consumes at most the
// given arguments in their order and each with a matching conversion ("%S"
// or "%hs" for narrow text; "%f", "%e", "%g" and their capitals for a
// double), without "*" widths or other length modifiers, and with widths and
// precisions of at most kMessageFieldDigits digits. Messages are the
// builder's data: one that asks for something else is never handed to the
// formatter with these arguments.
bool formatFitsArguments(std::wstring_view format, const std::vector<FormatArgument>& arguments);

// offer (message 20005 or 20006, already formatted) followed by the version
// bounds that are set: " (" label minimum, ", " label maximum, ")".
std::wstring composeRuntimeChoiceText(const std::wstring& offer, const std::wstring& minimumLabel,
                                      const std::string& minimum, const std::wstring& maximumLabel,
                                      const std::string& maximum);

struct DownloadProgress {
    double receivedMegabytes = 0;
    double totalMegabytes = 0;
    double percent = 0;
    double kilobytesPerSecond = 0;  // bytes per millisecond
    int barPosition = 0;            // 0 to 100
};

// The progress line's figures after received of size bytes in elapsedMs
// milliseconds. size is never 0 here (an empty download fails earlier); an
// elapsed time below 1 ms counts as 1 ms, so the rate stays finite.
DownloadProgress downloadProgress(uint32_t received, uint32_t size, uint32_t elapsedMs);

}  // namespace kvn
