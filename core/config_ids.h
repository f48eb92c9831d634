// Ids of the config keys and messages in the DataFile: the contract between
// the launcher and kvnpack. The numbers are fixed; config_keys.h and
// message_catalogue.h name and describe them.
#pragma once

#include <cstdint>

namespace kvn {

namespace config {
// Keys of the config table that readDataFileTables fills. Each value is stored as a byte string,
// and a numeric one such as payloadCount goes through configValueToInt. A key absent from the file
// has no map entry, so the code that looks it up must decide what absence means.
constexpr int32_t errorLogRedirect = 102;
constexpr int32_t errorLogFile = 103;
constexpr int32_t outputLogRedirect = 104;
constexpr int32_t outputLogFile = 105;
constexpr int32_t redirectAppend = 106;
constexpr int32_t executableKind = 107;
constexpr int32_t splashPresent = 108;
constexpr int32_t classPath = 121;
constexpr int32_t mainClass = 122;
constexpr int32_t vmOptions = 123;
constexpr int32_t programArguments = 124;
constexpr int32_t jArgumentsAreVmOptions = 125;
constexpr int32_t minimumJavaVersion = 126;
constexpr int32_t maximumJavaVersion = 127;
constexpr int32_t searchSequence = 128;
constexpr int32_t allowPrerelease = 130;
constexpr int32_t requireJdk = 131;
constexpr int32_t modulePath = 132;
constexpr int32_t moduleMode = 133;
constexpr int32_t workingDirectory = 146;
constexpr int32_t downloadUrl = 150;
constexpr int32_t runtimeUnpackedSize = 151;
constexpr int32_t jvmSubdirectory = 152;
constexpr int32_t runtimePacked = 153;
constexpr int32_t hostMode = 155;
constexpr int32_t downloadWithoutAsking = 157;
constexpr int32_t globalSingleInstance = 158;
constexpr int32_t watchdogNoTimeout = 159;
constexpr int32_t applicationId = 160;
constexpr int32_t preferInstalledRuntime = 161;
constexpr int32_t splashSecondFlag = 163;
constexpr int32_t productFamilyOnly = 165;
constexpr int32_t readDefaultVmOptions = 166;
// Expected SHA-256 of the downloaded runtime archive (64 hex digits); empty: unchecked.
constexpr int32_t downloadSha256 = 167;
constexpr int32_t productKind = 2001;
// An upper bound, not an exact count: 5 here with two names in the list still gives two. If this
// key or the next is missing, payloadNamesToExtract returns no names.
constexpr int32_t payloadCount = 2002;
// An empty name ends the list early: "a;;b" yields only "a", even with a count of 3.
constexpr int32_t payloadNames = 2003;
constexpr int32_t preferredRuntimeBase = 10003;
constexpr int32_t nativeLibraryDirectory = 10004;
constexpr int32_t singleInstance = 10005;
constexpr int32_t singleInstanceToFront = 10008;
constexpr int32_t tempLongForm = 10009;
constexpr int32_t reducePath = 10010;
constexpr int32_t clearJavaOptions = 10012;
constexpr int32_t splashStatusX = 10109;
constexpr int32_t splashStatusY = 10110;
constexpr int32_t splashStatusText = 10111;
constexpr int32_t splashStatusFontSize = 10113;
constexpr int32_t splashStatusColor = 10114;
constexpr int32_t splashStatusFontWeight = 10115;
constexpr int32_t splashVersionX = 10116;
constexpr int32_t splashVersionY = 10117;
constexpr int32_t splashVersionText = 10118;
constexpr int32_t splashVersionFontSize = 10120;
constexpr int32_t splashVersionColor = 10121;
constexpr int32_t splashVersionFontWeight = 10122;
constexpr int32_t versionOptionLineCount = 10200;
// Line i has its condition at versionOptionLineBase + 2i + 1 and its options at + 2i + 2.
constexpr int32_t versionOptionLineBase = 10200;
}  // namespace config

namespace message {
// Keys of the message table, a map separate from the config table, so an equal number in both
// would not clash. The general texts are loaded first and a matching locale block replaces single
// ids, so an id that the block lacks keeps its general text.
constexpr int32_t errorCaption = 1000;
constexpr int32_t jvmNotStarted = 1005;
constexpr int32_t pathEntryMissing = 1006;
constexpr int32_t pathVariableUndefined = 1008;
// One message covers several causes; the number from internal_error shown with it tells them
// apart.
constexpr int32_t internalError = 1009;
constexpr int32_t mainClassNotLoaded = 1010;
constexpr int32_t mainMethodNotFound = 1011;
constexpr int32_t noWritableTemp = 1015;
constexpr int32_t noJvmForBitness = 1016;
constexpr int32_t environmentRuntimeDamaged = 1018;
constexpr int32_t locatedRuntimeDamaged = 1020;
constexpr int32_t downloadWindowText = 20001;
constexpr int32_t internetUnavailable = 20002;
constexpr int32_t downloadFailed = 20003;
constexpr int32_t locateDialogTitle = 20004;
constexpr int32_t noRuntimeLocateOrDownload = 20005;
constexpr int32_t noRuntimeLocate = 20006;
constexpr int32_t preparingInstaller = 20007;
constexpr int32_t downloadProgress = 20008;
constexpr int32_t downloadWaiting = 20009;
constexpr int32_t downloadButton = 20010;
constexpr int32_t locateButton = 20011;
constexpr int32_t cancelButton = 20012;
constexpr int32_t installerCaption = 20013;
constexpr int32_t jvmStartTimeout = 20014;
constexpr int32_t corruptedFile = 20016;
constexpr int32_t diskFull = 20018;
constexpr int32_t minimumVersionLabel = 20019;
constexpr int32_t maximumVersionLabel = 20020;
}  // namespace message

// Codes shown with message 1009.
namespace internal_error {
// These number a cause and are not keys of the message table. Two causes with the same number
// could no longer be told apart in what the user sees.
constexpr int noExtractionDirectory = 7;
constexpr int payloadFileNotCreated = 11;
constexpr int unpackNotStarted = 20;
constexpr int integrityReadFailed = 34;
constexpr int extractAndExitDirectory = 70;
constexpr int unextractedPositionNotWritten = 71;
constexpr int mainArgumentsNotCreated = 80;
}  // namespace internal_error

}  // namespace kvn
