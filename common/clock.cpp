/*
 * Keeps an optional fixed time under a mutex; currenttime returns it while it is set, and the
 * system's local time otherwise.
 */
#include "common/clock.h"

#include <mutex>

namespace {
std::mutex g_clockMutex;
std::optional<QDateTime> g_fixed;
} // namespace

QDateTime currenttime() {
    {
        std::lock_guard lock(g_clockMutex);
        if (g_fixed) return *g_fixed;
    }
    return QDateTime::currentDateTime();
}

void setfixedtime(std::optional<QDateTime> when) {
    std::lock_guard lock(g_clockMutex);
    g_fixed = std::move(when);
}
