#pragma once // breach
