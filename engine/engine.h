// The engine's internal header: everything engine modules share.
#ifndef BRIM_ENGINE_H
#define BRIM_ENGINE_H

#include "tools.h"
#include "geom.h"
#include "command.h"
#include "stream.h"
#include "octa.h"
#include "world.h"
#include "pending_render.h"
#include "pending_light.h"
#include "pending_physics.h"
#include "pending_program.h"
#include "pending_edit.h"
#include "pending_game.h"
#include "pending_model.h"
#include "pending_particles.h"

#endif
