// The engine's internal header: everything engine modules share.
#ifndef BRIM_ENGINE_H
#define BRIM_ENGINE_H

#include "tools.h"
#include "geom.h"
#include "command.h"
#include "stream.h"
#include "crypto.h"
#include "console.h"
#include "protocol.h"

// Services of other modules that the script and console modules call.
namespace game
{
    // Lets engine sources call these two game functions without a game header. The includes above
    // must stay ahead of this block, which needs ident, and of the module headers below: decal.h
    // and dynlight.h, for instance, use vec and vector without including anything themselves.
    extern bool allowedittoggle();
    extern void vartrigger(ident *id);
}

#include "main.h"
#include "octa.h"
#include "world.h"
#include "worldio.h"
#include "rendergl.h"
#include "varray.h"
#include "shader.h"
#include "texture.h"
#include "rendertext.h"
#include "octarender.h"
#include "renderva.h"
#include "consoleui.h"
#include "model.h"
#include "menus.h"
#include "3dgui.h"
#include "server.h"
#include "lightmap.h"
#include "blend.h"
#include "dynlight.h"
#include "blob.h"
#include "glare.h"
#include "shadowmap.h"
#include "pvs.h"
#include "octaedit.h"
#include "decal.h"
#include "renderparticles.h"
#include "mapparticles.h"
#include "physics.h"
#include "bih.h"
#include "hooks.h"
#include "sound.h"
#include "movie.h"
#include "client.h"

#endif
