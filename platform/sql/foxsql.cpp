#include "sql/foxsql.h"
