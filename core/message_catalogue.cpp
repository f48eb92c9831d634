#include "core/message_catalogue.h"

#include "core/config_ids.h"
#include "core/config_keys.h"

namespace kvn {

namespace {

using A = FormatArgument;

std::vector<MessageInfo> buildCatalogue() {
    using namespace message;
    return {
        {errorCaption, "errorCaption", "the caption of every error box", "", {}},
        {jvmNotStarted, "jvmNotStarted", "the JVM could not be started", "", {}},
        {pathEntryMissing, "pathEntryMissing", "a class or module path entry is missing or empty", "the entry", {}},
        {pathVariableUndefined, "pathVariableUndefined",
         "an environment variable that a path entry names is not defined", "the variable", {}},
        {internalError, "internalError", "an internal error, with its code", "the code", {}},
        {mainClassNotLoaded, "mainClassNotLoaded", "the main class could not be loaded", "", {}},
        {mainMethodNotFound, "mainMethodNotFound", "the main method was not found", "", {}},
        {noWritableTemp, "noWritableTemp", "no temporary folder can be written: the user lacks the rights", "", {}},
        {noJvmForBitness, "noJvmForBitness", "no JVM was found for the bitness", "the bitness, 64", {}},
        {environmentRuntimeDamaged, "environmentRuntimeDamaged",
         "the runtime that an environment variable names is damaged or not 64-bit", "the variable", {}},
        {locatedRuntimeDamaged, "locatedRuntimeDamaged", "the runtime found at a location is damaged or not 64-bit",
         "the location", {}},
        {downloadWindowText, "downloadWindowText", "the text of the download window", "", {}},
        {internetUnavailable, "internetUnavailable", "the system's internet library cannot be started", "", {}},
        {downloadFailed, "downloadFailed", "the runtime download failed", "", {}},
        {locateDialogTitle, "locateDialogTitle", "the title of the file dialog that asks for java.exe", "", {}},
        {noRuntimeLocateOrDownload, "noRuntimeLocateOrDownload",
         "no runtime was found: the user may locate or download one; %S is the bitness", "", {A::narrowText}},
        {noRuntimeLocate, "noRuntimeLocate", "no runtime was found: the user may locate one; %S is the bitness", "",
         {A::narrowText}},
        {preparingInstaller, "preparingInstaller", "the start-up dialog's text while the installer is prepared", "",
         {}},
        {message::downloadProgress, "downloadProgress",
         "the download's progress: MB received, MB in all, percent and KB per second, each a %f conversion", "",
         {A::floatingPoint, A::floatingPoint, A::floatingPoint, A::floatingPoint}},
        {downloadWaiting, "downloadWaiting", "the download's status before its first data", "", {}},
        {downloadButton, "downloadButton", "the caption of the download button", "", {}},
        {locateButton, "locateButton", "the caption of the locate button", "", {}},
        {cancelButton, "cancelButton", "the caption of the cancel button", "", {}},
        {installerCaption, "installerCaption", "the caption of the installer's own dialogs and boxes", "", {}},
        {jvmStartTimeout, "jvmStartTimeout", "the JVM did not start in time; suggests the /manual switch", "", {}},
        {corruptedFile, "corruptedFile", "the installer file is damaged", "", {}},
        {diskFull, "diskFull", "there is not enough disk space", "", {}},
        {minimumVersionLabel, "minimumVersionLabel", "the label of the lowest Java version in the runtime choice", "",
         {}},
        {maximumVersionLabel, "maximumVersionLabel", "the label of the highest Java version in the runtime choice", "",
         {}},
    };
}

}  // namespace

const std::vector<MessageInfo>& messageCatalogue() {
    static const std::vector<MessageInfo> catalogue = buildCatalogue();
    return catalogue;
}

const MessageInfo* findMessage(int32_t id) {
    return firstWhere(messageCatalogue(), [id](const MessageInfo& message) { return message.id == id; });
}

const MessageInfo* findMessage(std::string_view name) {
    return firstWhere(messageCatalogue(), [name](const MessageInfo& message) { return name == message.name; });
}

std::optional<std::vector<FormatArgument>> messageFormatArguments(int32_t id) {
    const MessageInfo* message = findMessage(id);
    if (!message || message->formatArguments.empty()) return std::nullopt;
    return message->formatArguments;
}

bool messageFitsItsArguments(int32_t id, std::wstring_view text) {
    const std::optional<std::vector<FormatArgument>> arguments = messageFormatArguments(id);
    return !arguments || formatFitsArguments(text, *arguments);
}

}  // namespace kvn
