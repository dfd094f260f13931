// files, directories, paths, special folders, temporary files.
#pragma once
#include "wintypes.h"
#include "winerror.h"
