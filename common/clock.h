#pragma once
// The one clock of the programs: every reading of the current time (stamps, package names,
// the log's rotation, dates of the change log) goes through it, so tests and support runs can
// fix the time.
#include <QDateTime>

#include <optional>

// The current local time, or the fixed one.
QDateTime currenttime();
// Fixes the time currenttime() gives; nothing returns to the computer's clock.
void setfixedtime(std::optional<QDateTime> when);
