// (filled in below)
#include <gtest/gtest.h>

#include "flatten/patterns.h"
