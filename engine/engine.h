// The engine's internal header: everything engine modules share.
#ifndef BRIM_ENGINE_H
#define BRIM_ENGINE_H

#include "tools.h"
#include "command.h"
#include "stream.h"
#include "pending.h"
#include "rendertext.h"
#include "consoleui.h"
#include "main.h"

#endif
