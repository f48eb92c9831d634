// The texts of the launcher's messages that an installer carries when its
// manifest gives none: English, and German for the locales beginning "de".
#include <algorithm>

#include "core/config_ids.h"
#include "manifest/default_messages.h"

namespace kvnpack {

namespace {

std::vector<DefaultMessage> buildDefaults() {
    using namespace kvn::message;
    return {
        {errorCaption, u"Setup Error", u"Installationsfehler"},
        {jvmNotStarted, u"The Java virtual machine could not be started.",
         u"Die Java Virtual Machine konnte nicht gestartet werden."},
        {pathEntryMissing, u"A class path or module path entry is missing or empty: {0}",
         u"Ein Eintrag des Klassen- oder Modulpfads fehlt oder ist leer: {0}"},
        {pathVariableUndefined, u"The environment variable {0} is not set, but the program's path needs it.",
         u"Die Umgebungsvariable {0} ist nicht gesetzt, wird aber für den Pfad des Programms gebraucht."},
        {internalError, u"Setup stopped because of an internal error (code {0}).",
         u"Die Installation wurde wegen eines internen Fehlers beendet (Code {0})."},
        {mainClassNotLoaded, u"The program's main class could not be loaded.",
         u"Die Hauptklasse des Programms konnte nicht geladen werden."},
        {mainMethodNotFound, u"The program's main method could not be found.",
         u"Die main-Methode des Programms wurde nicht gefunden."},
        {noWritableTemp,
         u"Setup could not write to any temporary folder. You may lack the rights to run this program.",
         u"In keinen temporären Ordner kann geschrieben werden. Möglicherweise fehlen Ihnen die Rechte, dieses "
         u"Programm auszuführen."},
        {noJvmForBitness, u"No {0}-bit Java virtual machine was found.",
         u"Es wurde keine {0}-Bit Java Virtual Machine gefunden."},
        {environmentRuntimeDamaged,
         u"The Java runtime named by the environment variable {0} is damaged or is not a 64-bit runtime.",
         u"Die Java-Laufzeitumgebung aus der Umgebungsvariablen {0} ist beschädigt oder keine "
         u"64-Bit-Laufzeitumgebung."},
        {locatedRuntimeDamaged, u"The Java runtime at {0} is damaged or is not a 64-bit runtime.",
         u"Die Java-Laufzeitumgebung in {0} ist beschädigt oder keine 64-Bit-Laufzeitumgebung."},
        {downloadWindowText, u"Downloading a Java runtime...", u"Eine Java-Laufzeitumgebung wird heruntergeladen..."},
        {internetUnavailable, u"The internet connection could not be set up.",
         u"Die Internetverbindung konnte nicht eingerichtet werden."},
        {downloadFailed, u"The Java runtime could not be downloaded.",
         u"Die Java-Laufzeitumgebung konnte nicht heruntergeladen werden."},
        {locateDialogTitle, u"Select java.exe of a Java runtime", u"java.exe einer Java-Laufzeitumgebung auswählen"},
        {noRuntimeLocateOrDownload,
         u"No %S-bit Java runtime was found on this computer. You can locate one or download it.",
         u"Auf diesem Computer wurde keine %S-Bit Java-Laufzeitumgebung gefunden. Sie können eine suchen oder "
         u"herunterladen."},
        {noRuntimeLocate, u"No %S-bit Java runtime was found on this computer. Please locate one.",
         u"Auf diesem Computer wurde keine %S-Bit Java-Laufzeitumgebung gefunden. Bitte wählen Sie eine aus."},
        {preparingInstaller, u"Preparing the installer...", u"Die Installation wird vorbereitet..."},
        {downloadProgress, u"%.2f MB of %.2f MB received (%.1f%%, %.1f KB/s)",
         u"%.2f MB von %.2f MB empfangen (%.1f%%, %.1f KB/s)"},
        {downloadWaiting, u"Waiting for the download to start...", u"Warten auf den Beginn des Downloads..."},
        {downloadButton, u"Download", u"Herunterladen"},
        {locateButton, u"Locate...", u"Suchen..."},
        {cancelButton, u"Cancel", u"Abbrechen"},
        {installerCaption, u"Setup", u"Installation"},
        {jvmStartTimeout,
         u"The installer did not start in time. Run setup again with the /manual switch to choose a Java runtime "
         u"yourself.",
         u"Das Installationsprogramm ist nicht rechtzeitig gestartet. Starten Sie es erneut mit dem Schalter /manual, "
         u"um selbst eine Java-Laufzeitumgebung zu wählen."},
        {corruptedFile, u"The installer file is damaged. Please download it again.",
         u"Die Installationsdatei ist beschädigt. Bitte laden Sie sie erneut herunter."},
        {diskFull, u"There is not enough free disk space to run the installer.",
         u"Es ist nicht genug freier Speicherplatz vorhanden, um die Installation auszuführen."},
        {minimumVersionLabel, u"minimum", u"mindestens"},
        {maximumVersionLabel, u"maximum", u"höchstens"},
    };
}

bool gives(const std::vector<std::pair<int32_t, std::u16string>>& messages, int32_t id) {
    return std::any_of(messages.begin(), messages.end(), [id](const auto& message) { return message.first == id; });
}

}  // namespace

const std::vector<DefaultMessage>& defaultMessages() {
    static const std::vector<DefaultMessage> defaults = buildDefaults();
    return defaults;
}

DefaultMessagesUsed addDefaultMessages(Manifest& manifest) {
    DefaultMessagesUsed used;
    LocaleBlock german{kDefaultGermanPrefix, {}};
    for (const DefaultMessage& text : defaultMessages()) {
        // The manifest's own text serves every locale without a block of its own.
        if (gives(manifest.messages, text.id)) continue;
        manifest.messages.emplace_back(text.id, text.english);
        german.messages.emplace_back(text.id, text.german);
        used.ids.push_back(text.id);
    }
    // Ahead of the manifest's own blocks, which are applied later and so win.
    if (!german.messages.empty()) manifest.locales.insert(manifest.locales.begin(), std::move(german));
    return used;
}

}  // namespace kvnpack
