// ThreadSanitizer reports a race inside the prebuilt cpp-httplib library
// between two of the test server's worker threads: the library is not
// instrumented, so its own locking is invisible and its calls into
// intercepted functions look like races. Only what the library itself calls
// is ignored (the narrow form tests/tsan.supp uses too); a race in our own
// handlers, run on the library's threads, is still reported.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libcpp-httplib.so\n";
}
#endif
