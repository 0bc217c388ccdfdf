#include "src/engine.h"

#include <libxml/parser.h>
#include <libxml/threads.h>
#include <libxml/uri.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlschemas.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <libxslt/imports.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <type_traits>

#include "port/platform.h"
#include "port/process.h"
#include "src/encoding.h"
#include "src/error_texts.h"
#include "src/format.h"
#include "src/log.h"
#include "src/paths.h"
#include "src/reports.h"
#include "src/result_codes.h"
#include "src/texts.h"
#include "src/transcript.h"
#include "src/walk.h"
#include "src/wire.h"
#include "src/worker_pool.h"

namespace mailmorph {
namespace {

// Line tags of the engine's log lines: part of the log line format.
constexpr int kTagLibxmlError = 47;
constexpr int kTagLibxmlUnknown = 49;
constexpr int kTagRefusedEntity = 88;
constexpr int kTagResultNotSaved = 249;
constexpr int kTagInputNotRead = 260;
constexpr int kTagErrorsCapped = 270;

const xmlChar* const kPrefix = BAD_CAST "vd";
const xmlChar* const kMailboxNumberPath = BAD_CAST "/vd:users/vd:user/vd:usermailboxnum";
const xmlChar* const kLocationPath = BAD_CAST "/vd:users/vd:user/vd:locationname";

template <auto Free>
struct Release {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};
using DocPtr = std::unique_ptr<xmlDoc, Release<xmlFreeDoc>>;
using StylesheetPtr = std::unique_ptr<xsltStylesheet, Release<xsltFreeStylesheet>>;
using XpathContextPtr = std::unique_ptr<xmlXPathContext, Release<xmlXPathFreeContext>>;
using XpathObjectPtr = std::unique_ptr<xmlXPathObject, Release<xmlXPathFreeObject>>;
using XmlStringPtr = std::unique_ptr<xmlChar, Release<[](xmlChar* p) { xmlFree(p); }>>;
using SecurityPrefsPtr =
    std::unique_ptr<std::remove_pointer_t<xsltSecurityPrefsPtr>, Release<xsltFreeSecurityPrefs>>;

// Members are released in reverse order: validation context, schema, parser context.
struct SchemaSet {
  std::unique_ptr<xmlSchemaParserCtxt, Release<xmlSchemaFreeParserCtxt>> parser;
  std::unique_ptr<xmlSchema, Release<xmlSchemaFree>> schema;
  std::unique_ptr<xmlSchemaValidCtxt, Release<xmlSchemaFreeValidCtxt>> validator;
};
using SchemaSetPtr = std::unique_ptr<SchemaSet>;

// --- What libxml2 and libxslt call back -----------------------------------------------------------
// Their error functions and entity loader are process-wide and take no engine, so the little they
// need to know about the entry at hand lives here, per thread.

// Inputs are untrusted: while one is read or validated nothing is loaded from outside it.
// Schemas and the stylesheet are the administrator's and keep their includes and imports.
xmlExternalEntityLoader g_default_loader = nullptr;
thread_local bool t_reading_input = false;
// Library errors logged for the entry at hand.
thread_local int t_entry_errors = 0;

// The schemas' and the stylesheet's bytes, read once when the run starts: a pipe or a named pipe
// gives its content only once, and every worker's copy is parsed from these. The libraries still
// open the files by name, so that their messages and the base of includes and imports are the
// file's own; the entity loader serves these names from memory. Filled before any worker starts
// and read-only until the run ends.
struct SourceFile {
  std::string name;  // as the libraries ask for it
  std::string bytes;
};
std::vector<SourceFile> g_sources;

// Largest schema or stylesheet read into memory; a larger one is left to the library to read.
constexpr size_t kMaxSourceBytes = size_t{64} << 20;

// Reads a schema or the stylesheet so that the libraries find its bytes in memory. A file that
// cannot be read this way is left to the library, which then reports why it cannot read it.
void remember_source(const std::wstring& path) {
  auto utf8 = encode_utf8(path.c_str());
  if (!utf8) return;
  try {
    std::string bytes = port::read_whole_file(*utf8, kMaxSourceBytes);
    // libxml2 may ask for the name in its canonical form.
    XmlStringPtr canonical(xmlCanonicPath(BAD_CAST utf8->c_str()));
    if (canonical && *utf8 != reinterpret_cast<const char*>(canonical.get()))
      g_sources.push_back({reinterpret_cast<const char*>(canonical.get()), bytes});
    g_sources.push_back({*utf8, std::move(bytes)});
  } catch (const port::Error&) {
  }
}

// An input for the parser from a remembered file's bytes, named as the file; none when `url`
// was not remembered.
xmlParserInputPtr remembered_input(const char* url, xmlParserCtxtPtr context) {
  if (url == nullptr) return nullptr;
  for (const SourceFile& source : g_sources) {
    if (source.name != url) continue;
    xmlParserInputBufferPtr buffer = xmlParserInputBufferCreateMem(
        source.bytes.data(), static_cast<int>(source.bytes.size()), XML_CHAR_ENCODING_NONE);
    if (buffer == nullptr) return nullptr;
    xmlParserInputPtr input = xmlNewIOInputStream(context, buffer, XML_CHAR_ENCODING_NONE);
    if (input == nullptr) {
      xmlFreeParserInputBuffer(buffer);
      return nullptr;
    }
    // The document takes its URL, and its includes and imports their base, from this name.
    input->filename = reinterpret_cast<char*>(xmlStrdup(BAD_CAST url));
    if (context != nullptr && context->directory == nullptr) context->directory = xmlParserGetDirectory(url);
    return input;
  }
  return nullptr;
}

xmlParserInputPtr guarded_loader(const char* url, const char* id, xmlParserCtxtPtr context) {
  if (!t_reading_input) {
    if (xmlParserInputPtr input = remembered_input(url, context)) return input;
    return g_default_loader(url, id, context);
  }
  std::wstring what = decode_system_text(url ? url : id ? id : "");
  log_error_line(kEngineUnit, kTagRefusedEntity, nullptr, text::kRefusedEntity, what.c_str());
  return nullptr;
}

class InputGuard {
 public:
  InputGuard() { t_reading_input = true; }
  ~InputGuard() { t_reading_input = false; }
};

// A library's printf-style message as wide text; none when it cannot be formatted or converted.
std::optional<std::wstring> library_message(const char* format, va_list args) {
  std::string narrow;
  try {
    narrow = alloc_vprintf(format, args);
  } catch (const port::Error&) {
    return std::nullopt;
  }
  return decode_utf8(narrow.c_str());
}

// True while the entry at hand may still log a library error; the first one over the cap says so.
bool error_within_cap() {
  int seen = t_entry_errors++;
  if (seen < kMaxErrorsPerEntry) return true;
  if (seen == kMaxErrorsPerEntry)
    log_error_line(kEngineUnit, kTagErrorsCapped, nullptr, text::kErrorsCapped, kMaxErrorsPerEntry);
  return false;
}

// The library may read errno after reporting; writing the log must not change it.
class ErrnoKept {
 public:
  ErrnoKept() : saved_(errno) {}
  ~ErrnoKept() { errno = saved_; }
  ErrnoKept(const ErrnoKept&) = delete;
  ErrnoKept& operator=(const ErrnoKept&) = delete;

 private:
  int saved_;
};

void on_libxml_error(void*, const char* format, ...) {
  ErrnoKept kept;
  if (!error_within_cap()) return;
  va_list args;
  va_start(args, format);
  auto message = library_message(format, args);
  va_end(args);
  if (message)
    log_error_line(kEngineUnit, kTagLibxmlError, message->c_str(), text::kLibxmlError);
  else
    log_error_line(kEngineUnit, kTagLibxmlUnknown, text::kUnknownReason, text::kLibxmlError);
}

void on_libxslt_error(void*, const char* format, ...) {
  ErrnoKept kept;
  va_list args;
  va_start(args, format);
  auto message = library_message(format, args);
  va_end(args);
  show_message(L"%ls", message ? message->c_str() : text::kUnknownXsltError);
}

// The process-wide settings of the two libraries for the time of a run.
class LibrarySetup {
 public:
  LibrarySetup() {
    xmlSetGenericErrorFunc(nullptr, on_libxml_error);
    xsltSetGenericErrorFunc(nullptr, on_libxslt_error);
    g_default_loader = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(guarded_loader);
    // The stylesheet is the administrator's, but what it reads comes from untrusted inputs: a
    // document() call built from input values must never reach the network.
    security_.reset(xsltNewSecurityPrefs());
    if (security_) {
      xsltSetSecurityPrefs(security_.get(), XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
      xsltSetSecurityPrefs(security_.get(), XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
      xsltSetDefaultSecurityPrefs(security_.get());
    }
  }
  ~LibrarySetup() {
    g_sources.clear();
    xsltCleanupGlobals();
    xsltSetDefaultSecurityPrefs(nullptr);
    security_.reset();
    if (g_default_loader) xmlSetExternalEntityLoader(g_default_loader);
    xmlCleanupParser();
  }
  LibrarySetup(const LibrarySetup&) = delete;
  LibrarySetup& operator=(const LibrarySetup&) = delete;

 private:
  SecurityPrefsPtr security_;
};

SchemaSetPtr schema_open(const std::wstring& path) {
  auto set = std::make_unique<SchemaSet>();
  if (auto utf8 = encode_utf8(path.c_str())) set->parser.reset(xmlSchemaNewParserCtxt(utf8->c_str()));
  if (set->parser) set->schema.reset(xmlSchemaParse(set->parser.get()));
  if (set->schema) set->validator.reset(xmlSchemaNewValidCtxt(set->schema.get()));
  if (!set->validator) return nullptr;
  return set;
}

// 0 for a valid document; anything else is not valid.
int schema_validate(const SchemaSet* set, xmlDoc* document) {
  if (set == nullptr || document == nullptr) return -1;
  // libxml2 looks for the file of every error it raises on a node of a document that has a URL by
  // walking back over all earlier nodes, which makes many errors cost quadratic time. Validation
  // messages do not name the file, so the URL is set aside meanwhile.
  xmlChar* url = const_cast<xmlChar*>(document->URL);
  document->URL = nullptr;
  int r = xmlSchemaValidateDoc(set->validator.get(), document);
  document->URL = url;
  return r;
}

StylesheetPtr stylesheet_open(const std::wstring& path) {
  auto utf8 = encode_utf8(path.c_str());
  if (!utf8) return nullptr;
  return StylesheetPtr(xsltParseStylesheetFile(BAD_CAST utf8->c_str()));
}

// Opens one of the three start-up resources with its "Openning" line; false when it failed.
template <typename T, typename Open>
bool open_step(const std::wstring& path, T& target, Open open) {
  show_message(text::kOpening, path.c_str());
  remember_source(path);
  target = open(path);
  return target != nullptr;
}

std::optional<std::wstring> xpath_text(xmlDoc* document, xmlXPathContext* context,
                                       const xmlChar* expression) {
  XpathObjectPtr object(xmlXPathEval(expression, context));
  if (!object || object->nodesetval == nullptr || object->nodesetval->nodeNr < 1) return std::nullopt;
  XmlStringPtr content(xmlNodeListGetString(document, object->nodesetval->nodeTab[0]->children, 1));
  if (!content) return std::nullopt;
  return decode_utf8(reinterpret_cast<const char*>(content.get()));
}

void show_value(xmlDoc* document, xmlXPathContext* context, const xmlChar* expression,
                const wchar_t* missing) {
  if (auto value = xpath_text(document, context, expression))
    show_message(text::kQuoted, value->c_str());
  else
    show_message(missing);
}

// An XPath context with the user-data prefix registered, made once per thread and pointed at each
// document in turn: a new context would create two hash tables per entry, each under libxml2's
// process-wide lock.
XpathContextPtr new_mailbox_context() {
  XpathContextPtr context(xmlXPathNewContext(nullptr));
  if (context && xmlXPathRegisterNs(context.get(), kPrefix, BAD_CAST kUserDataNamespace) != 0)
    context.reset();
  return context;
}

// Points a reused XPath context at one document for the time of its queries.
class XpathDocumentScope {
 public:
  XpathDocumentScope(xmlXPathContext* context, xmlDoc* document) : context_(context) {
    context_->doc = document;
    context_->node = reinterpret_cast<xmlNode*>(document);
    // As a new context has them: no context size or position outside a predicate.
    context_->contextSize = -1;
    context_->proximityPosition = -1;
  }
  ~XpathDocumentScope() {
    context_->doc = nullptr;
    context_->node = nullptr;
  }
  XpathDocumentScope(const XpathDocumentScope&) = delete;
  XpathDocumentScope& operator=(const XpathDocumentScope&) = delete;

 private:
  xmlXPathContext* context_;
};

void show_mailbox(xmlDoc* document, xmlXPathContext* context) {
  show_message(text::kMailboxHead);
  if (context == nullptr) {
    show_message(text::kNoInfo);
    return;
  }
  XpathDocumentScope scope(context, document);
  show_value(document, context, kMailboxNumberPath, text::kNoNumber);
  show_message(text::kFromLocation);
  show_value(document, context, kLocationPath, text::kNoLocation);
  show_message(text::kMailboxTail);
}

std::optional<std::wstring> describe(int number) {
  try {
    return errno_text(number);
  } catch (const port::Error&) {
    return std::nullopt;
  }
}

void log_not_saved(const std::wstring& path, int number) {
  log_error_line(kEngineUnit, kTagResultNotSaved, c_str_or_null(describe(number)), text::kResultNotSaved,
                 path.c_str());
}

// The input's bytes as they are on disk; none (logged) when it is not a regular file or does not
// read.
std::optional<std::string> read_input(const std::wstring& path, const std::string& bytes_path,
                                      bool listed_regular) {
  try {
    auto bytes = port::read_regular_file(bytes_path, listed_regular);
    if (!bytes) log_error_line(kEngineUnit, kTagInputNotRead, nullptr, text::kInputNotRegular, path.c_str());
    return bytes;
  } catch (const port::Error& failure) {
    log_error_line(kEngineUnit, kTagInputNotRead, c_str_or_null(describe(failure.number())),
                   text::kInputNotRead, path.c_str());
    return std::nullopt;
  }
}

// Replays what a worker recorded, through the hooks and into the log.
void replay(const Transcript& transcript) {
  for (const TranscriptPiece& piece : transcript.pieces) {
    const wchar_t* format = piece.has_text ? L"%ls" : nullptr;
    const std::wstring text = unpack_text(piece.text);
    switch (piece.kind) {
      case TranscriptPiece::Kind::kHook:
        call_hook(piece.hook, text);
        break;
      case TranscriptPiece::Kind::kLogText:
        log_text_line(unpack_text(piece.unit).c_str(), format, text.c_str());
        break;
      case TranscriptPiece::Kind::kLogError: {
        std::optional<std::wstring> description;
        if (piece.description) description = unpack_text(*piece.description);
        log_error_line(unpack_text(piece.unit).c_str(), piece.tag, c_str_or_null(description), format,
                       text.c_str());
        break;
      }
    }
  }
}

// The schemas and the stylesheet a run works with; every worker process has the copy it was
// made with. A parser context and an XPath context are kept too: libxml2 creates and frees
// dictionaries and hash tables under one process-wide lock, so what can serve every entry is made
// once. (Members are released in reverse order.)
struct Resources {
  SchemaSetPtr user_schema;
  SchemaSetPtr message_schema;
  StylesheetPtr stylesheet;
  std::unique_ptr<xmlParserCtxt, Release<xmlFreeParserCtxt>> parser{xmlNewParserCtxt()};
  XpathContextPtr mailbox_context{new_mailbox_context()};
};

// Where libxslt's output of a result goes: the pending file, and the failure of its first write
// that did not succeed, kept before the library reports the failure (on one thread that report
// goes into the log at once, and that write changes errno).
struct ResultSink {
  port::PendingFile* file;
  std::optional<int> failure;
};

int write_to_sink(void* context, const char* bytes, int length) {
  auto* sink = static_cast<ResultSink*>(context);
  try {
    sink->file->write(std::string_view(bytes, static_cast<size_t>(length)));
    return length;
  } catch (const port::Error& failure) {
    if (!sink->failure) sink->failure = failure.number();
    return -1;
  }
}

int close_sink(void*) {
  return 0;
}

// Serializes a result as its stylesheet's output settings say into `file`. Throws port::Error
// with the number of the first failed write (EIO when the library failed otherwise).
void save_result(xmlDoc* result, xsltStylesheet* stylesheet, port::PendingFile& file) {
  const xmlChar* encoding = nullptr;
  XSLT_GET_IMPORT_PTR(encoding, stylesheet, encoding)
  xmlCharEncodingHandler* encoder = nullptr;
  if (encoding != nullptr) {
    encoder = xmlFindCharEncodingHandler(reinterpret_cast<const char*>(encoding));
    // UTF-8 is the serializer's own encoding and needs no handler.
    if (encoder != nullptr && xmlStrEqual(BAD_CAST encoder->name, BAD_CAST "UTF-8")) encoder = nullptr;
  }
  ResultSink sink{&file, std::nullopt};
  xmlOutputBuffer* buffer = xmlOutputBufferCreateIO(write_to_sink, close_sink, &sink, encoder);
  if (buffer == nullptr) throw port::Error(ENOMEM);
  const int saved = xsltSaveResultTo(buffer, result, stylesheet);
  const int closed = xmlOutputBufferClose(buffer);
  if (sink.failure) throw port::Error(*sink.failure);
  if (saved < 0 || closed < 0) throw port::Error(EIO);
}

// One entry: what its work gave, for the part that happens in walk order.
struct EntryWork {
  std::wstring path;
  Transcript transcript;  // what the work said, when a worker did it
  size_t input_bytes = 0;
  bool listed_regular = false;  // as the directory listed it
  bool valid = false;
  uint32_t result = kResultOk;  // of the transformation, then of putting the result in place
  std::unique_ptr<port::PendingFile> pending;
  std::optional<int> not_saved;  // why the result could not be put in place
  std::wstring out_path;
  size_t transcript_at = 0;  // in a worker's reply
  bool unreadable = false;   // the worker's reply did not read
};

// Environment variable that sets the count of worker processes, for tests and benchmarks; without
// it the count follows the machine's processors, up to kMostUsefulWorkers.
constexpr const char* kWorkersVariable = "MAILMORPH_WORKERS";
constexpr unsigned kMaxWorkers = 64;
// Past eight workers this process, which puts every result in place and writes the console and
// the log in walk order, is busy all the time on small entries, and each further worker is a
// process of its own memory.
constexpr unsigned kMostUsefulWorkers = 8;
constexpr size_t kWindowPerWorker = 32;
// Memory that entries being worked on and entries waiting for their turn may take together: their
// transcripts, and while one is worked on, its input and its parsed documents. Past it the
// workers take up no further entry than the next one to be reported, whatever the window.
constexpr size_t kEntryBudget = size_t{4} << 20;
// Bytes of memory the work on an entry takes per byte of its input at its peak: the input, its
// tree and the result's, about.
constexpr size_t kParsedPerInputByte = 4;

unsigned worker_count() {
  if (auto value = port::environment(kWorkersVariable)) {
    char* end = nullptr;
    unsigned long asked = std::strtoul(value->c_str(), &end, 10);
    if (end != value->c_str() && *end == '\0' && asked > 0)
      return static_cast<unsigned>(std::min<unsigned long>(asked, kMaxWorkers));
  }
  return std::min(port::processor_count(), kMostUsefulWorkers);
}

// Descriptors a run keeps open besides those of its entries: the enumeration, the log (two while
// it switches), the console, and what the libraries open of their own.
constexpr unsigned kDescriptorReserve = 16;

struct WorkerPlan {
  unsigned workers;
  size_t window;
};

// This process holds a socket per worker and the result of each entry out (received from its
// worker until it is put in place). The window, and where even that does not fit the workers,
// shrink to the descriptors the process may still open, so that a low limit never fails an entry
// that one worker would have saved. A worker process has descriptors of its own.
WorkerPlan plan_workers() {
  unsigned workers = worker_count();
  const unsigned left = port::descriptors_left();
  const unsigned room = left > kDescriptorReserve ? left - kDescriptorReserve : 0;
  if (room < 2 * workers) workers = std::max(1U, room / 2);
  return {workers, std::min<size_t>(kWindowPerWorker * workers, room - std::min(room, workers))};
}

// Readies a worker process: libxml2 keeps its error function, and more, per thread, in a record
// it allocates on first need. When that allocation fails, libxml2's calls would use a null record,
// so such a worker takes no work.
bool start_worker() {
  if (xmlGetGlobalState() == nullptr) return false;
  xmlSetGenericErrorFunc(nullptr, on_libxml_error);
  return true;
}

// An entry as a request to a worker: whether the directory listed it as a regular file, then its
// path, packed.
std::string entry_request(const std::wstring& path, bool listed_regular) {
  return (listed_regular ? "1" : "0") + pack_text(path);
}

void read_request(std::string_view request, EntryWork& work) {
  work.listed_regular = request.starts_with('1');
  work.path = unpack_text(request.substr(std::min<size_t>(1, request.size())));
}

// What a worker did with an entry, for this process: the pending result travels as its descriptor
// with the reply.
WorkerPool::Reply entry_reply(EntryWork& work) {
  WorkerPool::Reply reply;
  WireWriter w(reply.bytes);
  w.u8(work.valid ? 1 : 0);
  w.u32(work.result);
  w.u64(work.input_bytes);
  w.bytes(pack_text(work.out_path));
  w.u8(work.pending ? 1 : 0);
  if (work.pending) {
    port::PendingFile::Parts parts = work.pending->release();
    work.pending.reset();
    w.bytes(parts.temp);
    w.bytes(parts.final_path);
    reply.fd = port::Descriptor(parts.fd);
    // A named pending file that never reaches this process is removed by its worker.
    if (!parts.temp.empty()) reply.undelivered = [temp = parts.temp] { std::remove(temp.c_str()); };
  }
  write_transcript(work.transcript, output_hooks(), reply.bytes);
  reply.weight = work.transcript.bytes + kParsedPerInputByte * work.input_bytes;
  return reply;
}

// The part of a reply that putting its result in place needs; where the transcript starts, or
// none for bytes that no worker sends.
std::optional<size_t> read_reply_head(WorkerPool::Reply& reply, EntryWork& work) {
  WireReader r(reply.bytes);
  uint8_t valid = 0, pending = 0;
  uint64_t input_bytes = 0;
  std::string out_path;
  bool ok = r.u8(valid) && r.u32(work.result) && r.u64(input_bytes) && r.bytes(out_path) && r.u8(pending);
  port::PendingFile::Parts parts;
  if (ok && pending != 0) ok = r.bytes(parts.temp) && r.bytes(parts.final_path) && reply.fd;
  if (ok && pending != 0) {
    parts.fd = reply.fd.release();
    work.pending = port::PendingFile::adopt(std::move(parts));
  }
  if (!ok) return std::nullopt;
  work.valid = valid != 0;
  work.input_bytes = static_cast<size_t>(input_bytes);
  work.out_path = unpack_text(out_path);
  return reply.bytes.size() - r.rest();
}

// The transcript, which is what is left of the reply after its head; false for bytes that no
// worker sends.
bool read_reply_transcript(WorkerPool::Reply& reply, size_t at, EntryWork& work) {
  const bool read =
      read_transcript(std::string_view(reply.bytes).substr(at), output_hooks(), work.transcript);
  // The transcript holds all of it now.
  std::string().swap(reply.bytes);
  return read;
}

// One run: the three resources, the counters and the walk over the input directory.
class Engine {
 public:
  explicit Engine(const Settings& run) : run_(run) {}

  uint32_t start();
  uint32_t run();

 private:
  uint32_t run_in_order();
  uint32_t run_on_workers(const WorkerPlan& plan);
  static bool selected(const port::DirEntry& entry);
  void show_selected(const std::wstring& path);
  void work_on(const Resources& set, EntryWork& work) const;
  DocPtr load_valid_input(const Resources& set, EntryWork& work) const;
  uint32_t transform(const Resources& set, xmlDoc* document, EntryWork& work) const;
  static bool commit_entry(EntryWork& work);
  uint32_t finish_entry(EntryWork& work);
  void show_invalid_count();
  void show_summary(uint32_t r);

  const Settings& run_;
  LibrarySetup libraries_;
  Resources main_set_;
  int files_selected_ = 0;
  int mailboxes_transformed_ = 0;
  int files_invalid_ = 0;
};

uint32_t Engine::start() {
  if (run_.log) {
    show_message(text::kLogPath, run_.log->c_str());
    log_open(*run_.log, text::kLogBaseName);
  }
  // The first resource that does not open ends the sequence.
  bool opened = open_step(*run_.vdxsd, main_set_.user_schema, schema_open);
  if (opened) {
    show_message(text::kSuccess);
    opened = open_step(*run_.msgxsd, main_set_.message_schema, schema_open);
  }
  if (opened) {
    show_message(text::kSuccess);
    opened = open_step(*run_.xslt, main_set_.stylesheet, stylesheet_open);
  }
  if (opened) {
    show_message(text::kSuccess);
    return kResultOk;
  }
  show_message(text::kOpenFailed);
  return kPrepareFailed;
}

uint32_t Engine::run() {
  show_message(text::kStarted);
  const WorkerPlan plan = plan_workers();
  uint32_t r = plan.workers > 1 ? run_on_workers(plan) : run_in_order();
  show_summary(r);
  return r;
}

bool Engine::selected(const port::DirEntry& entry) {
  if (entry.name == L"." || entry.name == L"..") return false;
  // A result being saved by this or an interrupted run is never an input.
  return !port::is_pending_file_name(entry.name);
}

void Engine::show_selected(const std::wstring& path) {
  ++files_selected_;
  show_message(text::kSelect, path.c_str());
}

uint32_t Engine::run_in_order() {
  return walk_directory(*run_.idir,
                        [this](const std::wstring& path, const port::DirEntry& entry) -> uint32_t {
                          if (!selected(entry)) return 0;
                          show_selected(path);
                          EntryWork work;
                          work.path = path;
                          work.listed_regular = entry.listed_regular;
                          work_on(main_set_, work);
                          commit_entry(work);
                          return finish_entry(work);
                        });
}

uint32_t Engine::run_on_workers(const WorkerPlan& plan) {
  WorkerPool pool(
      plan.workers, plan.window,
      [this](std::string_view request) {
        EntryWork work;
        read_request(request, work);
        {
          RecordingScope record(work.transcript);
          work_on(main_set_, work);
        }
        return entry_reply(work);
      },
      [](std::string_view, WorkerPool::Reply& reply) {
        // On the pool's commit thread, while this thread replays the entries before. A reply that
        // does not read, which a worker of this program never sends, puts nothing in place and
        // breaks the run off at its entry.
        auto entry = std::make_shared<EntryWork>();
        const auto at = read_reply_head(reply, *entry);
        entry->transcript_at = at.value_or(0);
        entry->unreadable = !at;
        reply.parsed = entry;
        return !entry->unreadable && commit_entry(*entry);
      },
      [this](std::string_view request, WorkerPool::Reply& reply) -> uint32_t {
        EntryWork& entry = *static_cast<EntryWork*>(reply.parsed.get());
        read_request(request, entry);
        if (entry.unreadable || !read_reply_transcript(reply, entry.transcript_at, entry))
          return kPrepareFailed;
        show_selected(entry.path);
        replay(entry.transcript);
        return finish_entry(entry);
      },
      [](WorkerPool::Reply& reply) {
        // A pending result the run ended before: discarded with its entry.
        EntryWork entry;
        read_reply_head(reply, entry);
      },
      start_worker);
  // Processes that cannot be made (a process limit, no memory) leave fewer workers; with none,
  // this process does the work, as in a run with one worker.
  if (pool.ready_workers() == 0) return run_in_order();
  pool.hold_at_most(kEntryBudget);
  uint32_t r =
      walk_directory(*run_.idir, [&](const std::wstring& path, const port::DirEntry& entry) -> uint32_t {
        if (!selected(entry)) return 0;
        return pool.submit(entry_request(path, entry.listed_regular));
      });
  return r != 0 ? r : pool.finish();
}

DocPtr Engine::load_valid_input(const Resources& set, EntryWork& work) const {
  auto utf8 = encode_utf8(work.path.c_str());
  if (!utf8) return nullptr;
  InputGuard guard;
  auto bytes = read_input(work.path, *utf8, work.listed_regular);
  if (!bytes) return nullptr;
  work.input_bytes = bytes->size();
  if (bytes->size() > INT_MAX) return nullptr;
  // Parsed from memory, so compressed files are not unpacked. No network, no external DTD or
  // entities, no entity substitution: references stay nodes, and the validator refuses those, so
  // an expansion bomb ends as an invalid input. The document keeps its own copies of names instead
  // of a reference to the parser's dictionary: taking and dropping that reference goes through
  // libxml2's process-wide lock, twice per entry.
  DocPtr document(set.parser
                      ? xmlCtxtReadMemory(set.parser.get(), bytes->data(), static_cast<int>(bytes->size()),
                                          utf8->c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NODICT)
                      : nullptr);
  if (document && schema_validate(set.user_schema.get(), document.get()) != 0) return nullptr;
  return document;
}

// Transforms, validates and writes the result into a pending file (put in place later, in walk
// order); the result of the step.
uint32_t Engine::transform(const Resources& set, xmlDoc* document, EntryWork& work) const {
  try {
    work.out_path = output_path(*run_.odir, work.path);
  } catch (const port::Error&) {
    return kPrepareFailed;
  }
  DocPtr result(xsltApplyStylesheet(set.stylesheet.get(), document, nullptr));
  if (!result) return kMailboxNotTransformed;
  if (schema_validate(set.message_schema.get(), result.get()) != 0) {
    show_message(text::kResultNotValid);
    return kMailboxNotTransformed;
  }
  auto utf8 = encode_utf8(work.out_path.c_str());
  if (!utf8) return kResultNotSaved;
  try {
    work.pending = port::PendingFile::create(*utf8);
    save_result(result.get(), set.stylesheet.get(), *work.pending);
    return kResultOk;
  } catch (const port::Error& failure) {
    work.pending.reset();
    log_not_saved(work.out_path, failure.number());
    return kResultNotSaved;
  }
}

// Everything of an entry that does not depend on the entries before it.
void Engine::work_on(const Resources& set, EntryWork& work) const {
  t_entry_errors = 0;
  DocPtr document = load_valid_input(set, work);
  if (!document) {
    show_message(text::kInvalid);
    return;
  }
  work.valid = true;
  show_message(text::kValid);
  show_mailbox(document.get(), set.mailbox_context.get());
  work.result = transform(set, document.get(), work);
}

// Whether the walk goes on after an entry with this result.
bool goes_on(uint32_t result) {
  return result == kResultOk || result == kMailboxNotTransformed;
}

// Puts the result in place; runs in walk order, on whichever thread is free, before the entry is
// reported. Whether the walk goes on after this entry.
bool Engine::commit_entry(EntryWork& work) {
  if (!work.valid) return true;
  if (work.result == kResultOk) {
    try {
      work.pending->commit();
    } catch (const port::Error& failure) {
      work.not_saved = failure.number();
      work.result = kResultNotSaved;
    }
  }
  work.pending.reset();
  return goes_on(work.result);
}

// The rest, in walk order, once the result is in place: the counters and the entry's last line.
// Returns what the walk goes on with: 0, or the result that breaks the run off.
uint32_t Engine::finish_entry(EntryWork& work) {
  if (!work.valid) {
    ++files_invalid_;
    return 0;
  }
  const uint32_t r = work.result;
  if (work.not_saved) log_not_saved(work.out_path, *work.not_saved);
  if (r == kResultOk) {
    ++mailboxes_transformed_;
    show_message(text::kProcessingCompleted);
  } else {
    show_message(text::kProcessingFailed);
  }
  return goes_on(r) ? 0 : r;
}

void Engine::show_invalid_count() {
  show_message(files_invalid_ == 1 ? text::kOneInvalid : text::kManyInvalid, files_invalid_);
}

void Engine::show_summary(uint32_t r) {
  if (r == 0) {
    show_message(text::kCompleted);
    show_message(text::kTransformedOf, mailboxes_transformed_, files_selected_);
    if (mailboxes_transformed_ < files_selected_) {
      show_invalid_count();
      show_warning(text::kSomeFailed, nullptr);
    }
  } else {
    show_message(text::kBrokenOff);
    show_message(text::kTransformed, mailboxes_transformed_);
    show_invalid_count();
    show_message(text::kSeeLog);
  }
}

}  // namespace

uint32_t engine_run(const Settings& run) {
  Engine engine(run);
  uint32_t r = engine.start();
  if (r != 0) return r;
  return engine.run();
}

}  // namespace mailmorph
