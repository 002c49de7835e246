/* Preloaded into a program under test: once the file named by RAVEL_CRASH_JOURNAL exists, the
 * program dies abruptly (exit status 86, nothing cleaned up) at the rename after
 * RAVEL_CRASH_AFTER renames - a crash in the middle of swapping files in. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int rename(const char* from, const char* to) {
    static int (*real)(const char*, const char*);
    static int count;
    if (!real) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    const char* journal = getenv("RAVEL_CRASH_JOURNAL");
    const char* after = getenv("RAVEL_CRASH_AFTER");
    if (journal && after && strcmp(to, journal) != 0 && access(journal, F_OK) == 0 &&
        count++ >= atoi(after))
        _exit(86);
    return real(from, to);
}
