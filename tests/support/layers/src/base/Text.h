#pragma once

#include <string>

#include "base/Json.h"
#include "async/Task.h" // breach
