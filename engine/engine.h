// The engine's internal header: everything engine modules share.
#ifndef BRIM_ENGINE_H
#define BRIM_ENGINE_H

#include "tools.h"
#include "geom.h"
#include "command.h"
#include "stream.h"
#include "crypto.h"
#include "console.h"

// Services of other modules that the script and console modules call.
extern int totalmillis, lastmillis;
extern bool restoredinits;
extern void fatal(const char *s, ...) PRINTFARGS(1, 2);
extern void filtertext(char *dst, const char *src, bool whitespace, int len);
extern const char *addreleaseaction(const char *s);
extern void writebinds(stream *f);
extern void writecompletions(stream *f);
extern void writecrosshairs(stream *f);

namespace game
{
    extern bool allowedittoggle();
    extern void vartrigger(ident *id);
    extern void writeclientinfo(stream *f);
    extern const char *savedconfig();
    extern const char *restoreconfig();
    extern const char *defaultconfig();
    extern const char *autoexec();
}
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
#include "rendergl.h"
#include "varray.h"
#include "texture.h"

#endif
