// Every fixed text that mailmorph shows or logs, in one place. Wide formats take wide strings
// through %ls; narrow ones through %s. Texts marked "sic" are part of the output as they are,
// misspellings included.
#pragma once

namespace mailmorph::text {

// Command line
inline constexpr const wchar_t* kInvocationNoMemory =
    L"init_ui: coudl not allocate the memory";  // sic: part of the output
inline constexpr const wchar_t* kArgsNoMemory = L"args_to_utf8: could not allocate memory";
inline constexpr const wchar_t* kTableNoMemory = L"internal_parse_args: insufficient memory!";
inline constexpr const wchar_t* kSettingsNoMemory = L"init_settings: could not allocate memory";
inline constexpr const char* kUsageHead = "\nUsage:\n";
inline constexpr const char* kProgramName = "%s";
// Names the program at the start of each of the parser's error lines, however it was started
// (the usage block shows the command as typed).
inline constexpr const char* kCommandName = "mailmorph";
inline constexpr const char* kSyntaxSuffix = "|";
inline constexpr const char* kGlossaryHead = "\n\nGlossary:\n";
inline constexpr const char* kGlossaryLine = " %-30s %s\n";

// Option table: short, long, data type, glossary
inline constexpr const char* kIdirShort = "i";
inline constexpr const char* kIdirLong = "idir";
inline constexpr const char* kIdirType = "<inputdir>";
inline constexpr const char* kIdirGloss = "directory with *.vduser files";
inline constexpr const char* kOdirShort = "p";
inline constexpr const char* kOdirLong = "odir";
inline constexpr const char* kOdirType = "<outputdir>";
inline constexpr const char* kOdirGloss = "output directory for XML files";
inline constexpr const char* kVdxsdShort = "c";
inline constexpr const char* kVdxsdLong = "vdxsd";
inline constexpr const char* kVdxsdType = "<vduserxsd>";
inline constexpr const char* kVdxsdGloss = "path to VD user xsd schema";
inline constexpr const char* kMsgxsdShort = "m";
inline constexpr const char* kMsgxsdLong = "msgxsd";
inline constexpr const char* kMsgxsdType = "<msguserxsd>";
inline constexpr const char* kMsgxsdGloss = "path to Msg user xsd schema";
inline constexpr const char* kXsltShort = "x";
inline constexpr const char* kXsltLong = "xslt";
inline constexpr const char* kXsltType = "<xslt>";
inline constexpr const char* kXsltGloss = "path to xslt";
inline constexpr const char* kLogShort = "t";
inline constexpr const char* kLogLong = "log";
inline constexpr const char* kLogType = "<log_path>";
inline constexpr const char* kLogGloss = "log path";
inline constexpr const char* kHelpShort = "h";
inline constexpr const char* kHelpLong = "help";
inline constexpr const char* kHelpGloss = "print this help message";

// Engine
inline constexpr const wchar_t* kLogPath = L"LOG PATH = %ls\n";
inline constexpr const wchar_t* kLogBaseName = L"mailmorph";
inline constexpr const wchar_t* kOpening = L"Openning %ls...";  // sic: part of the output
inline constexpr const wchar_t* kSuccess = L"success\n";
inline constexpr const wchar_t* kOpenFailed = L"failed. See the log for details.\n";
inline constexpr const wchar_t* kStarted = L"Transformation process started...\n\n";
inline constexpr const wchar_t* kCompleted =
    L"Transformation process has been succesfully completed.\n";  // sic: part of the output
inline constexpr const wchar_t* kTransformedOf = L"%d of %d mailboxes have been transformed.\n";
inline constexpr const wchar_t* kOneInvalid = L"%d file is invalid.\n";
inline constexpr const wchar_t* kManyInvalid = L"%d files are invalid.\n";
inline constexpr const wchar_t* kSomeFailed =
    L"It seems that some mailboxes have failed transform. See the log for details.\n";  // sic: part of the
                                                                                        // output
inline constexpr const wchar_t* kBrokenOff = L"Process has been broken off.\n";
inline constexpr const wchar_t* kTransformed = L"%d mailboxes have been transformed.\n";
inline constexpr const wchar_t* kSeeLog = L"See the log for details.\n";
inline constexpr const wchar_t* kSelect = L"Select %ls...";
inline constexpr const wchar_t* kInvalid = L"invalid\n";
inline constexpr const wchar_t* kValid = L"valid\n";
inline constexpr const wchar_t* kProcessingCompleted = L"Processing completed\n\n";
inline constexpr const wchar_t* kProcessingFailed = L"Processing failed\n\n";
inline constexpr const wchar_t* kResultNotValid = L"Transformation result is not valid\n";
inline constexpr const wchar_t* kMailboxHead = L"Processing mailbox ";
inline constexpr const wchar_t* kNoInfo = L"'Unable to retrieve any info' ...";
inline constexpr const wchar_t* kQuoted = L"'%ls' ";
inline constexpr const wchar_t* kNoNumber = L"'Unable to retrieve the mailbox number' ";
inline constexpr const wchar_t* kFromLocation = L"from location ";
inline constexpr const wchar_t* kNoLocation = L"'Unable to retrieve the location' ";
inline constexpr const wchar_t* kMailboxTail = L"...\n";
inline constexpr const wchar_t* kOutputName = L"%ls/%ls.%ls";
inline constexpr const wchar_t* kOutputExtension = L"xml";
inline constexpr const wchar_t* kLibxmlError = L"libxml error ";
inline constexpr const wchar_t* kUnknownReason = L"The reason is unknown.";
inline constexpr const wchar_t* kUnknownXsltError = L"Unknown error in libxslt";
inline constexpr const wchar_t* kResultNotSaved = L"Unable to save the result as %ls. ";
inline constexpr const wchar_t* kInputNotRead = L"Unable to read the input %ls. ";
inline constexpr const wchar_t* kInputNotRegular = L"The input %ls is not a regular file and was not read.";
inline constexpr const wchar_t* kErrorsCapped =
    L"Further errors of this entry are not shown: the first %d were.";
inline constexpr const wchar_t* kRefusedEntity = L"External resource refused for an input: %ls";

// Walk, formatting, encodings, error texts. The conversion reports keep the names the conversions
// had on the other platform: they are part of the output.
inline constexpr const wchar_t* kWildcard = L"%ls/*";
inline constexpr const wchar_t* kJoin = L"%ls/%ls";
inline constexpr const wchar_t* kNoWildcard = L"Processing of %ls failed. The wildcard cannot be created";
inline constexpr const wchar_t* kCannotRead = L"File cannot be read";
inline constexpr const wchar_t* kDecodeNoMemory = L"utf8_to_utf16: could not allocate memory";
inline constexpr const wchar_t* kDecodeFailed = L"utf8_to_utf16: MultiByteToWideChar failed (%d): %ls";
inline constexpr const wchar_t* kEncodeNoMemory = L"utf16_to_utf8: could not allocate memory";
inline constexpr const wchar_t* kEncodeFailed = L"utf16_to_utf8: WideCharToMultiByte failed (%d): %ls";
inline constexpr const wchar_t* kLookupFailed = L"Unable to lookup 0x%x. Format message failed with 0x%x.";
inline constexpr const wchar_t* kNoLookupText =
    L"Unable to create the message with the lookup error description.";
inline constexpr const wchar_t* kRuntimeText = L"%ls";

// Console messages and the run log
inline constexpr const wchar_t* kPrintFailed =
    L"Unable to print the message. Format '%ls' failed with error %d: %ls.";
inline constexpr const wchar_t* kWarningHead = L"Warning! ";
inline constexpr const wchar_t* kErrorHead = L"Error! ";
inline constexpr const wchar_t* kBlank = L" ";
inline constexpr const wchar_t* kNoDescription = L"No description provided.";
inline constexpr const wchar_t* kNewline = L"\n";
inline constexpr const wchar_t* kLogTemplate = L"%ls/%ls_%%d.log";
inline constexpr const wchar_t* kNoTemplate =
    L"Unable to open the log. The name pattern '%ls/%ls_%%d.log' cannot be built.";
inline constexpr const wchar_t* kNoLogName =
    L"Unable to open the %d log. Unable to build the name from the template '%ls'.";
inline constexpr const wchar_t* kLogNotOpened = L"Unable to open the log.";
inline constexpr const wchar_t* kTimestamp = L"%02d/%02d/%02d-%02d:%02d:%02d.%03d ";
inline constexpr const wchar_t* kStamp = L"***%ls*** file: %ls, line: %d: ";
inline constexpr const wchar_t* kErrorKind = L"Error";  // part of the log line format
inline constexpr const wchar_t* kUnitPrefix = L"%ls: ";
inline constexpr const wchar_t* kNoTimestamp = L"Unable to write the timestamp in the log.";
inline constexpr const wchar_t* kNoStamp =
    L"Unable to write the stamp '***Error*** file: %ls, line: %d:' in the log.";
inline constexpr const wchar_t* kNoUnit = L"Unable to print '%ls' in the log.";
inline constexpr const wchar_t* kNoMessage = L"Unable to write '%ls' in the log.";
inline constexpr const wchar_t* kNoDescriptionWrite = L"Unable to write the message '%ls' in the log.";
inline constexpr const wchar_t* kNoNoDescription =
    L"Unable to print the message 'No description provided' in the log.";

}  // namespace mailmorph::text
