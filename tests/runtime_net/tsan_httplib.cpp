// ThreadSanitizer reports a race inside the prebuilt cpp-httplib library
// between two of the test server's worker threads (both stacks lie wholly in
// the library, which is not instrumented). It concerns only the test server,
// so reports whose stack runs through that library are suppressed.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
    return "race:libcpp-httplib.so\n";
}
#endif
