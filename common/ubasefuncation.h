#pragma once
// The base routines every program of the system carries, in focused parts: installation
// paths, text, the log and the recent-login file, code-table lookups, the settings file and
// data sources, groups of table files and blank rows, dates. Routines report success as a
// boolean and catch their own errors unless a comment says otherwise.
#include "common/codelookup.h"
#include "common/dates.h"
#include "common/log.h"
#include "common/paths.h"
#include "common/settings.h"
#include "common/strings.h"
#include "common/tablefiles.h"
