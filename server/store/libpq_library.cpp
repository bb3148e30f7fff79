// The libpq functions the PostgreSQL store uses, opened on first use: a service on SQLite, and
// every command's --help, start without loading libpq and the dozen libraries it brings. Each
// function forwards to libpq's own, found in the library opened once. Without libpq a connection
// fails with a message that says so, and the functions answer as libpq does for no connection
// or no result.
#include <dlfcn.h>
#include <libpq-fe.h>

#include <mutex>
#include <string>

#include "platform/base/debug_log.h"

namespace {

// The soname of the libpq the headers belong to; its interface has been stable since 2006, and
// the pipeline functions came with libpq 14.
constexpr const char* kSoname = "libpq.so.5";

// The library's entry points, one pointer for each function forwarded below. decltype takes each
// type from the libpq header without using the function itself, so a pointer's signature follows
// the header. A function added here also needs its resolve line in open and its forwarder.
struct LibPq {
    decltype(&PQconnectdb) connectdb = nullptr;
    decltype(&PQconnectdbParams) connectdbParams = nullptr;
    decltype(&PQreset) reset = nullptr;
    decltype(&PQfinish) finish = nullptr;
    decltype(&PQstatus) status = nullptr;
    decltype(&PQtransactionStatus) transactionStatus = nullptr;
    decltype(&PQerrorMessage) errorMessage = nullptr;
    decltype(&PQsetNoticeProcessor) setNoticeProcessor = nullptr;
    decltype(&PQexec) exec = nullptr;
    decltype(&PQexecParams) execParams = nullptr;
    decltype(&PQresultStatus) resultStatus = nullptr;
    decltype(&PQresultErrorField) resultErrorField = nullptr;
    decltype(&PQntuples) ntuples = nullptr;
    decltype(&PQgetvalue) getvalue = nullptr;
    decltype(&PQgetlength) getlength = nullptr;
    decltype(&PQclear) clear = nullptr;
    decltype(&PQcmdTuples) cmdTuples = nullptr;
    decltype(&PQbackendPID) backendPID = nullptr;
    decltype(&PQsocket) socket = nullptr;
    decltype(&PQconsumeInput) consumeInput = nullptr;
    decltype(&PQsendQueryParams) sendQueryParams = nullptr;
    decltype(&PQsendQueryPrepared) sendQueryPrepared = nullptr;
    decltype(&PQsendPrepare) sendPrepare = nullptr;
    decltype(&PQgetResult) getResult = nullptr;
    decltype(&PQenterPipelineMode) enterPipelineMode = nullptr;
    decltype(&PQexitPipelineMode) exitPipelineMode = nullptr;
    decltype(&PQpipelineSync) pipelineSync = nullptr;
    decltype(&PQpipelineStatus) pipelineStatus = nullptr;
};

// Empty as long as loading has not failed. It is filled inside open, so a reader must call libpq()
// first to be sure that loading has been tried.
std::string& loadFailure() {
    static std::string why;
    return why;
}

// Looks up one function and, if it is absent, adds its name to `missing` instead of stopping, so
// that a single message can list them all. The pointer type is deduced from the field passed in.
template <class Function>
void resolve(void* handle, const char* name, Function& into, std::string& missing) {
    // Searching by handle finds libpq's own function; a search of the whole program could find the
    // forwarder of the same name in this file, which would then call itself.
    into = reinterpret_cast<Function>(
        dlsym(handle, name));  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    if (!into) missing += missing.empty() ? name : std::string(", ") + name;
}

// Loads the library and fills the table, or records why it could not and returns nullptr. Meant to
// run once, through libpq(). The handle is not closed, as the pointers are needed until the
// process ends.
const LibPq* open() {
    // RTLD_NODELETE: connections may still be closed during static destruction.
    void* handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        // The closing newline matches libpq's own error texts, since PQerrorMessage hands this
        // string to callers in their place.
        loadFailure() = std::string("libpq could not be loaded: ") + dlerror() + "\n";
        kzc::Debug::log("PostgreSQL store: " + loadFailure());
        return nullptr;
    }
    // Static, so that the returned pointer stays valid for the rest of the process.
    static LibPq lib;
    std::string missing;
    resolve(handle, "PQconnectdb", lib.connectdb, missing);
    resolve(handle, "PQconnectdbParams", lib.connectdbParams, missing);
    resolve(handle, "PQreset", lib.reset, missing);
    resolve(handle, "PQfinish", lib.finish, missing);
    resolve(handle, "PQstatus", lib.status, missing);
    resolve(handle, "PQtransactionStatus", lib.transactionStatus, missing);
    resolve(handle, "PQerrorMessage", lib.errorMessage, missing);
    resolve(handle, "PQsetNoticeProcessor", lib.setNoticeProcessor, missing);
    resolve(handle, "PQexec", lib.exec, missing);
    resolve(handle, "PQexecParams", lib.execParams, missing);
    resolve(handle, "PQresultStatus", lib.resultStatus, missing);
    resolve(handle, "PQresultErrorField", lib.resultErrorField, missing);
    resolve(handle, "PQntuples", lib.ntuples, missing);
    resolve(handle, "PQgetvalue", lib.getvalue, missing);
    resolve(handle, "PQgetlength", lib.getlength, missing);
    resolve(handle, "PQclear", lib.clear, missing);
    resolve(handle, "PQcmdTuples", lib.cmdTuples, missing);
    resolve(handle, "PQbackendPID", lib.backendPID, missing);
    resolve(handle, "PQsocket", lib.socket, missing);
    resolve(handle, "PQconsumeInput", lib.consumeInput, missing);
    resolve(handle, "PQsendQueryParams", lib.sendQueryParams, missing);
    resolve(handle, "PQsendQueryPrepared", lib.sendQueryPrepared, missing);
    resolve(handle, "PQsendPrepare", lib.sendPrepare, missing);
    resolve(handle, "PQgetResult", lib.getResult, missing);
    resolve(handle, "PQenterPipelineMode", lib.enterPipelineMode, missing);
    resolve(handle, "PQexitPipelineMode", lib.exitPipelineMode, missing);
    resolve(handle, "PQpipelineSync", lib.pipelineSync, missing);
    resolve(handle, "PQpipelineStatus", lib.pipelineStatus, missing);
    // One absent function rejects the whole library, so that no forwarder can meet a null pointer
    // later. With libpq 13 the text would be "this libpq lacks PQenterPipelineMode,
    // PQexitPipelineMode, PQpipelineSync, PQpipelineStatus".
    if (!missing.empty()) {
        loadFailure() = "this libpq lacks " + missing + "\n";
        kzc::Debug::log("PostgreSQL store: " + loadFailure());
        return nullptr;
    }
    return &lib;
}

// The library, opened by the first call that needs it; nullptr when it cannot be.
const LibPq* libpq() {
    static std::once_flag once;
    static const LibPq* lib = nullptr;
    // Threads arriving together wait for the one that loads. A failure is kept as well: open
    // returns normally, so call_once does not run it again, and installing libpq takes effect only
    // after a restart.
    std::call_once(once, [] { lib = open(); });
    return lib;
}

// A connection or result exists only when the library was opened.
const LibPq& opened() {
    // Dereferences without a check, so callers must hold a non-null connection or result, or have
    // tested libpq() first, as the two connect functions do.
    return *libpq();
}

}  // namespace

extern "C" {

// Bears libpq's own name with C linkage, so code that includes libpq-fe.h calls it unchanged. A
// null return means no library or no memory, and the functions below accept that null.
PGconn* PQconnectdb(const char* conninfo) {
    return libpq() ? opened().connectdb(conninfo) : nullptr;
}
PGconn* PQconnectdbParams(const char* const* keywords, const char* const* values, int expand_dbname) {
    return libpq() ? opened().connectdbParams(keywords, values, expand_dbname) : nullptr;
}
void PQreset(PGconn* conn) {
    if (conn) opened().reset(conn);
}
// Ignores null, so a caller can finish whatever a connect call returned, failed or not.
void PQfinish(PGconn* conn) {
    if (conn) opened().finish(conn);
}
// CONNECTION_BAD for null sends a caller without libpq down the same path as one whose server
// cannot be reached.
ConnStatusType PQstatus(const PGconn* conn) {
    return conn ? opened().status(conn) : CONNECTION_BAD;
}
PGTransactionStatusType PQtransactionStatus(const PGconn* conn) {
    return conn ? opened().transactionStatus(conn) : PQTRANS_UNKNOWN;
}
// For a null connection the text is either the reason loading failed or libpq's usual words for a
// null pointer.
char* PQerrorMessage(const PGconn* conn) {
    if (conn) return opened().errorMessage(conn);
    // Makes sure loading has been tried, so that its failure text is there to be read.
    libpq();
    // Static because the caller receives a bare pointer that it does not free; the next call with
    // a null connection replaces the text.
    static std::string noConnection;
    noConnection = loadFailure().empty() ? "connection pointer is NULL\n" : loadFailure();
    return noConnection.data();
}
PQnoticeProcessor PQsetNoticeProcessor(PGconn* conn, PQnoticeProcessor proc, void* arg) {
    return conn ? opened().setNoticeProcessor(conn, proc, arg) : nullptr;
}
// Without a connection the result is null, which PQresultStatus below reports as a fatal error, so
// a check of the status is enough for the caller.
PGresult* PQexec(PGconn* conn, const char* query) {
    return conn ? opened().exec(conn, query) : nullptr;
}
PGresult* PQexecParams(PGconn* conn, const char* command, int nParams, const Oid* paramTypes,
                       const char* const* paramValues, const int* paramLengths, const int* paramFormats,
                       int resultFormat) {
    return conn ? opened().execParams(conn, command, nParams, paramTypes, paramValues, paramLengths,
                                      paramFormats, resultFormat)
                : nullptr;
}
// Null counts as PGRES_FATAL_ERROR, as in libpq, where a null result stands for a command that
// could not be carried out.
ExecStatusType PQresultStatus(const PGresult* res) {
    return res ? opened().resultStatus(res) : PGRES_FATAL_ERROR;
}
// Null is also libpq's answer for a field the error does not have, so callers need to handle it in
// any case.
char* PQresultErrorField(const PGresult* res, int fieldcode) {
    return res ? opened().resultErrorField(res, fieldcode) : nullptr;
}
// Zero rows for null, so a loop over the rows does nothing.
int PQntuples(const PGresult* res) {
    return res ? opened().ntuples(res) : 0;
}
// A null result gives a null pointer and not an empty string; check the status before building a
// std::string from it.
char* PQgetvalue(const PGresult* res, int tup_num, int field_num) {
    return res ? opened().getvalue(res, tup_num, field_num) : nullptr;
}
int PQgetlength(const PGresult* res, int tup_num, int field_num) {
    return res ? opened().getlength(res, tup_num, field_num) : 0;
}
void PQclear(PGresult* res) {
    if (res) opened().clear(res);
}
char* PQcmdTuples(PGresult* res) {
    // libpq returns a non-const char*, so the empty answer is a writable array and not a string
    // literal.
    static char none[] = "";
    return res ? opened().cmdTuples(res) : none;
}
int PQbackendPID(const PGconn* conn) {
    return conn ? opened().backendPID(conn) : 0;
}
// -1 is libpq's value for no open socket; poll skips a negative descriptor.
int PQsocket(const PGconn* conn) {
    return conn ? opened().socket(conn) : -1;
}
// Returns 1 for success and 0 for trouble, as the send and pipeline functions below do; a null
// connection therefore counts as a failure, with the reason in PQerrorMessage.
int PQconsumeInput(PGconn* conn) {
    return conn ? opened().consumeInput(conn) : 0;
}
// Only queues the command; its outcome is fetched with PQgetResult. A 0 means nothing was sent.
int PQsendQueryParams(PGconn* conn, const char* command, int nParams, const Oid* paramTypes,
                      const char* const* paramValues, const int* paramLengths, const int* paramFormats,
                      int resultFormat) {
    return conn ? opened().sendQueryParams(conn, command, nParams, paramTypes, paramValues, paramLengths,
                                           paramFormats, resultFormat)
                : 0;
}
int PQsendQueryPrepared(PGconn* conn, const char* stmtName, int nParams, const char* const* paramValues,
                        const int* paramLengths, const int* paramFormats, int resultFormat) {
    return conn ? opened().sendQueryPrepared(conn, stmtName, nParams, paramValues, paramLengths, paramFormats,
                                             resultFormat)
                : 0;
}
int PQsendPrepare(PGconn* conn, const char* stmtName, const char* query, int nParams, const Oid* paramTypes) {
    return conn ? opened().sendPrepare(conn, stmtName, query, nParams, paramTypes) : 0;
}
// Null is also the sign that a command has no more results, so a loop that drains a missing
// connection ends at once.
PGresult* PQgetResult(PGconn* conn) {
    return conn ? opened().getResult(conn) : nullptr;
}
int PQenterPipelineMode(PGconn* conn) {
    return conn ? opened().enterPipelineMode(conn) : 0;
}
int PQexitPipelineMode(PGconn* conn) {
    return conn ? opened().exitPipelineMode(conn) : 0;
}
int PQpipelineSync(PGconn* conn) {
    return conn ? opened().pipelineSync(conn) : 0;
}
// PQ_PIPELINE_OFF for null agrees with PQenterPipelineMode, which cannot switch the mode on
// without a connection.
PGpipelineStatus PQpipelineStatus(const PGconn* conn) {
    return conn ? opened().pipelineStatus(conn) : PQ_PIPELINE_OFF;
}

}  // extern "C"
