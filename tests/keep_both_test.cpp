// (filled in below)
#include <gtest/gtest.h>

#include "tree.h"
