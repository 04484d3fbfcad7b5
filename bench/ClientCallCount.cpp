// A client library for benchmarks that counts calls: it exports the entry points the data-access
// layer loads (client/IB_Intf.h), each a two-instruction trampoline that counts the call and jumps
// on to the real client library with the arguments untouched. A benchmark names this file as the
// database's library and reads the counts through qnl_client_call_counts.
//   The real library: $QNL_REAL_CLIENT_LIBRARY, else libfbclient.so.2.
// x86-64 only (the trampolines are assembly); the product never loads it.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

// Entry points the installed library may lack are left out: a trampoline to nothing would crash
// where the data-access layer expects to find no entry point at all.
#define QNL_COUNTED_ENTRIES(X)                                                                              \
    X(isc_attach_database) X(isc_array_get_slice) X(isc_array_lookup_bounds) X(isc_array_put_slice)         \
    X(isc_blob_info) X(isc_cancel_blob) X(isc_cancel_events) X(isc_que_events) X(isc_wait_for_event)        \
    X(isc_close_blob) X(isc_create_blob2) X(isc_commit_retaining) X(isc_commit_transaction)                 \
    X(isc_transaction_info) X(isc_database_info) X(isc_decode_date) X(isc_decode_sql_date)                  \
    X(isc_decode_sql_time) X(isc_decode_timestamp) X(isc_detach_database) X(isc_drop_database)              \
    X(isc_dsql_alloc_statement2) X(isc_dsql_describe) X(isc_dsql_describe_bind) X(isc_dsql_execute)         \
    X(isc_dsql_execute2) X(isc_dsql_execute_immediate) X(isc_dsql_exec_immed2) X(isc_dsql_fetch)            \
    X(isc_dsql_free_statement) X(isc_dsql_prepare) X(isc_dsql_set_cursor_name) X(isc_dsql_sql_info)         \
    X(isc_encode_date) X(isc_encode_sql_date) X(isc_encode_sql_time) X(isc_encode_timestamp)                \
    X(isc_event_block) X(isc_event_counts) X(isc_free) X(isc_get_segment) X(isc_put_segment)                \
    X(isc_interprete) X(fb_interpret) X(isc_open_blob2) X(isc_prepare_transaction2)                         \
    X(isc_rollback_retaining) X(isc_rollback_transaction) X(isc_start_multiple) X(isc_sqlcode)              \
    X(isc_sql_interprete) X(isc_vax_integer) X(isc_prepare_transaction) X(BLOB_put) X(BLOB_get)             \
    X(fb_cancel_operation) X(isc_service_attach) X(isc_service_detach) X(isc_service_query)                 \
    X(isc_service_start) X(isc_get_client_version) X(isc_get_client_major_version)                          \
    X(isc_get_client_minor_version) X(isc_portable_integer)

#define QNL_COUNT_VARIABLES(name)                                                                           \
    extern "C" __attribute__((visibility("hidden"))) unsigned long qnl_count_##name;                        \
    extern "C" __attribute__((visibility("hidden"))) void* qnl_real_##name;                                 \
    unsigned long qnl_count_##name = 0;                                                                     \
    void* qnl_real_##name = nullptr;
QNL_COUNTED_ENTRIES(QNL_COUNT_VARIABLES)
#undef QNL_COUNT_VARIABLES

#define QNL_TRAMPOLINE(name)                                                                                \
    asm(".text\n.globl " #name "\n.type " #name ", @function\n" #name ":\n"                                 \
        "  lock incq qnl_count_" #name "(%rip)\n"                                                          \
        "  jmp *qnl_real_" #name "(%rip)\n.size " #name ", .-" #name "\n");
QNL_COUNTED_ENTRIES(QNL_TRAMPOLINE)
#undef QNL_TRAMPOLINE

namespace {

struct TCounted {
    const char* Name;
    unsigned long* Count;
    void** Real;
};

#define QNL_COUNT_ROW(name) {#name, &qnl_count_##name, &qnl_real_##name},
const TCounted Counted[] = {QNL_COUNTED_ENTRIES(QNL_COUNT_ROW)};
#undef QNL_COUNT_ROW
constexpr int CountedCount = static_cast<int>(sizeof Counted / sizeof Counted[0]);

__attribute__((constructor)) void LoadRealLibrary() {
    const char* name = std::getenv("QNL_REAL_CLIENT_LIBRARY");
    void* real = dlopen(name && *name ? name : "libfbclient.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!real) {
        std::fprintf(stderr, "client call counter: %s\n", dlerror());
        std::abort();
    }
    for (const TCounted& c : Counted) {
        *c.Real = dlsym(real, c.Name);
        if (!*c.Real) {
            std::fprintf(stderr, "client call counter: the client library has no %s\n", c.Name);
            std::abort();
        }
    }
}

} // namespace

// The number of entry points counted; each one's name and calls so far through Name and Calls.
extern "C" __attribute__((visibility("default"))) int qnl_client_call_counts(int Index, const char** Name,
                                                                              unsigned long* Calls) {
    if (Index >= 0 && Index < CountedCount) {
        *Name = Counted[Index].Name;
        *Calls = __atomic_load_n(Counted[Index].Count, __ATOMIC_RELAXED);
    }
    return CountedCount;
}
