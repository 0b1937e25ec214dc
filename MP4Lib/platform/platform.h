// The library's platform layer: files and file providers, the file system,
// system error texts, the clock and random numbers.
#pragma once

#include "platform/io/File.h"
#include "platform/io/StandardFileProvider.h"
#include "platform/io/CustomFileProvider.h"
#include "platform/io/FileSystem.h"
#include "platform/number/random.h"
#include "platform/sys/error.h"
#include "platform/time/time.h"
