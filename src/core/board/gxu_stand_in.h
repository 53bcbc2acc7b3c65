#pragma once

// Former name of the low-level geometry processor's header, kept until the
// files that still include it move to core/board/gxu_lle.h.

#include "core/board/gxu_lle.h"
