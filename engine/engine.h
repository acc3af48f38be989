// The engine's internal header: everything engine modules share.
#ifndef BRIM_ENGINE_H
#define BRIM_ENGINE_H

#include "tools.h"
#include "geom.h"
#include "command.h"
#include "stream.h"

#endif
