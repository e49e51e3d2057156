#pragma once

#include <string>

#include "async/Task.h" // breach
#include "base/Json.h"
