#include "text/gbk.h"
