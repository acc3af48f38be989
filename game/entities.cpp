// Game entities: the records the map loader makes and the tables that name
// them, the item rules, teleports, jump pads, the respawn point and the
// level triggers.
#include "game.h"

namespace entities
{
    // An entity's index in this list is its number everywhere else: in the pickup and edit
    // messages, in respawnent and in the item calls. Taking one out of the middle would renumber
    // those after it.
    static vector<extentity *> ents;

    vector<extentity *> &getents() { return ents; }

    extentity *newentity() { return new fpsentity; }
    // The cast goes back to the type newentity made, so the delete matches the new. The trigger
    // code relies on the same thing when it casts list members to fpsentity.
    void deleteentity(extentity *e) { delete (fpsentity *)e; }
    void clearents()
    {
        while(ents.length()) deleteentity(ents.pop());
    }
    int extraentinfosize() { return 0; }
    void writeent(entity &e, char *buf) { (void)e; (void)buf; }

    // older maps stored the yaw of facing entities turned half round
    void readent(entity &e, char *buf)
    {
        (void)buf;
        // Only maps up to version 30 are turned: 270 becomes 450 % 360 = 90. The types below are
        // the ones that keep a yaw in attr1, the same set as in fixentity and entradius.
        if(mapversion > 30) return;
        switch(e.type)
        {
            case ET_TELEDEST: case ET_MONSTER: case ET_RESPAWNPOINT: case ET_BOX: case ET_BARREL:
            case ET_PLATFORM: case ET_ELEVATOR: case ET_FLAG:
                e.attr1 = short((e.attr1 + 180) % 360);
                break;
        }
    }

    bool mayattach(extentity &e) { (void)e; return false; }
    bool attachent(extentity &e, extentity &a) { (void)e; (void)a; return false; }
    float dropheight(entity &e) { return e.type == ET_BASE || e.type == ET_FLAG ? 0.0f : 4.0f; }

    // Indexed by entity type, so the order follows the ET_ constants. Shells to quaddamage form
    // the unbroken run that isitem tests, with the ammunition at its front for isammo.
    static const char * const entnames[35] =
    {
        "none?", "light", "mapmodel", "playerstart", "envmap", "particles", "sound", "spotlight",
        "shells", "bullets", "rockets", "riflerounds", "grenades", "cartridges",
        "health", "healthboost", "greenarmour", "yellowarmour", "quaddamage",
        "teleport", "teledest", "monster", "carrot", "jumppad",
        "base", "respawnpoint", "box", "barrel", "platform", "elevator", "flag",
        "", "", "", "",
    };

    const char *entname(int type) { return type >= 0 && type < ARRAY_LEN(entnames) ? entnames[type] : ""; }

    const char *entmdlname(int type)
    {
        // Same index as entnames. NULL marks a type without a stock model, which renderentities
        // and preloadentities pass over.
        static const char * const entmdlnames[ET_MAXENTTYPES] =
        {
            NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
            "ammo/shells", "ammo/bullets", "ammo/rockets", "ammo/rrounds", "ammo/grenades", "ammo/cartridges",
            "health", "boost", "armor/green", "armor/yellow", "quad", "teleporter",
            NULL, NULL, "carrot", NULL, NULL, "checkpoint", NULL, NULL, NULL, NULL, NULL,
        };
        return type >= 0 && type < ET_MAXENTTYPES ? entmdlnames[type] : NULL;
    }

    const char *entmodel(const entity &e)
    {
        // attr2 picks a teleport's looks: above 0 the map model of that number, below 0 nothing,
        // and 0 falls through to the stock teleporter in the table.
        if(e.type == ET_TELEPORT)
        {
            if(e.attr2 > 0) return mapmodelname(e.attr2);
            if(e.attr2 < 0) return NULL;
        }
        return e.type < ET_MAXENTTYPES ? entmdlname(e.type) : NULL;
    }

    const char *printent(extentity &e, char *buf, int len) { (void)e; (void)buf; (void)len; return NULL; }
    const char *entnameinfo(entity &e) { (void)e; return ""; }

    static inline bool isitem(int type) { return type >= ET_SHELLS && type <= ET_QUADDAMAGE; }
    static inline bool isammo(int type) { return type >= ET_SHELLS && type <= ET_CARTRIDGES; }

    // Gives NULL for an index outside the list and for an entity that is not an item. Rows start
    // at ET_SHELLS, so health, six types further on, reads row 6.
    static const itemstat *item(int i)
    {
        if(!ents.inrange(i)) return NULL;
        int t = ents[i]->type;
        return isitem(t) ? &itemstats[t - ET_SHELLS] : NULL;
    }
    const char *itemname(int i) { const itemstat *s = item(i); return s ? s->name : NULL; }
    int itemicon(int i) { const itemstat *s = item(i); return s ? s->icon : -1; }

    // ---- triggers: their flags and how they are drawn -----------------------------------

    static inline int triggertype(const extentity &e) { return triggertypes[e.attr3 & 31]; }
    // The low five bits of attr3 pick an entry in triggertypes, and a nonzero entry makes the map
    // model a trigger. The mask keeps the index inside the 32 entries: 35 reads entry 3.
    static inline bool istrigger(const extentity &e) { return e.type == ET_MAPMODEL && triggertype(e); }

    // Builds the flags from scratch out of type and trigstate, so it has to run after a change of
    // state, not before.
    void setuptriggerflags(fpsentity &e)
    {
        int type = triggertype(e);
        e.flags = ENTFLAG_ANIM;
        if(type & (TRIGF_COLLIDE | TRIGF_VANISH)) e.flags |= ENTFLAG_NOSHADOW;
        if(!(type & TRIGF_COLLIDE)) e.flags |= ENTFLAG_NOCOLLIDE;
        switch(e.trigstate)
        {
            case TRIGSTATE_TRIGGERING:
                // A colliding trigger stays solid for the first half second of its move and can be
                // walked through after that. This depends on the clock, so checktriggers calls
                // here on each pass while the move lasts.
                if(type & TRIGF_COLLIDE && lastmillis - e.lasttrigger >= 500) e.flags |= ENTFLAG_NOCOLLIDE;
                break;
            case TRIGSTATE_TRIGGERED:
                if(type & TRIGF_COLLIDE) e.flags |= ENTFLAG_NOCOLLIDE;
                break;
            case TRIGSTATE_VANISHED:
                e.flags |= ENTFLAG_NOVIS | ENTFLAG_NOCOLLIDE;
                break;
        }
    }

    // Leaves anim and basetime alone for map models that are no triggers. At rest the model holds
    // its first or last frame; while moving it plays from lasttrigger, forwards or in reverse. A
    // vanished trigger needs no case, since its flags hide it.
    void animatemapmodel(const extentity &e, int &anim, int &basetime)
    {
        const fpsentity &f = (const fpsentity &)e;
        if(!istrigger(e)) return;
        switch(f.trigstate)
        {
            case TRIGSTATE_RESET: anim = ANIM_TRIGGER | ANIMF_START; break;
            case TRIGSTATE_TRIGGERING: anim = ANIM_TRIGGER; basetime = f.lasttrigger; break;
            case TRIGSTATE_TRIGGERED: anim = ANIM_TRIGGER | ANIMF_END; break;
            case TRIGSTATE_RESETTING: anim = ANIM_TRIGGER | ANIMF_REVERSE; basetime = f.lasttrigger; break;
        }
    }

    void editent(int i, bool local)
    {
        if(!ents.inrange(i)) return;
        fpsentity &e = *(fpsentity *)ents[i];
        if(istrigger(e))
        {
            // The edit may have changed attr3, so the trigger starts over and its flags are built
            // for the new type.
            e.trigstate = TRIGSTATE_RESET;
            e.lasttrigger = 0;
            setuptriggerflags(e);
        }
        else e.flags = 0;
        if(!local) return;
        // the position goes out in sixteenths: the editor keeps what every peer reads, or their maps part
        ivec sent(int(e.o.x * 16), int(e.o.y * 16), int(e.o.z * 16));
        // The local copy takes the value the others will read: x of 10.3 goes out as int(164.8) =
        // 164 and becomes 10.25 here too.
        vec o = vec(sent).div(16);
        if(o != e.o)
        {
            bool placed = e.inoctanode != 0;
            // The octree files an entity by its position, so it is taken out at the old place and
            // put back at the new one. One that was not in the tree stays out.
            if(placed) removeentity(i);
            e.o = o;
            if(placed) addentity(i);
        }
        game::addmsg(MSG_EDIT_ENTITY, "rii3ii5", i, sent.x, sent.y, sent.z, int(e.type),
                     int(e.attr1), int(e.attr2), int(e.attr3), int(e.attr4), int(e.attr5));
    }

    // Puts the player's yaw into attr1 and moves the values already there up one place. A teledest
    // with 7 and 1, at yaw 90, ends as 90, 7, 1, which teleport reads as yaw, tag and keep-speed
    // switch. The highest is moved first, or each value would overwrite the next.
    void fixentity(extentity &e)
    {
        int yaw = int(game::player1->yaw);
        switch(e.type)
        {
            case ET_RESPAWNPOINT: e.attr1 = short(yaw); break;
            case ET_MONSTER: e.attr2 = e.attr1; e.attr1 = short(yaw); break;
            case ET_TELEDEST: e.attr3 = e.attr2; e.attr2 = e.attr1; e.attr1 = short(yaw); break;
            case ET_BOX: case ET_BARREL: case ET_PLATFORM: case ET_ELEVATOR: case ET_FLAG:
                e.attr5 = e.attr4; e.attr4 = e.attr3; e.attr3 = e.attr2; e.attr2 = e.attr1; e.attr1 = short(yaw);
                break;
        }
    }

    // a jump pad's push: attr3 along x, attr2 along y, attr1 up
    static vec jumppadpush(const extentity &e) { return vec(e.attr3 * 10.0f, e.attr2 * 10.0f, e.attr1 * 12.5f); }

    void entradius(extentity &e, bool color)
    {
        (void)color;
        switch(e.type)
        {
            case ET_MAPMODEL:
                // The ring shows the reach that checktriggers uses for the same trigger.
                if(istrigger(e)) renderentring(e, triggertype(e) & TRIGF_COLLIDE ? 20 : 12, 2);
                break;
            case ET_TELEPORT:
                loopv(ents) if(ents[i]->type == ET_TELEDEST && ents[i]->attr2 == e.attr1)
                {
                    vec dir = vec(ents[i]->o).sub(e.o);
                    float dist = dir.magnitude();
                    // A destination on the very same spot gives no direction, and dividing by its
                    // distance of 0 must be avoided.
                    if(dist > 0) renderentarrow(e, dir.div(dist), dist);
                    break;
                }
                break;
            case ET_TELEDEST: case ET_MONSTER: case ET_RESPAWNPOINT: case ET_BOX: case ET_BARREL:
            case ET_PLATFORM: case ET_ELEVATOR: case ET_FLAG:
            {
                vec dir;
                vecfromyawpitch(e.attr1, 0, 1, 0, dir);
                renderentarrow(e, dir, 4);
                break;
            }
            case ET_JUMPPAD:
            {
                vec dir = jumppadpush(e);
                if(dir.magnitude() > 0) renderentarrow(e, dir.normalize(), 4);
                break;
            }
        }
    }

    // ---- drawing and preloading ---------------------------------------------------------

    void renderentities()
    {
        loopv(ents)
        {
            extentity &e = *ents[i];
            const char *mdl = NULL;
            // Milliseconds per degree: 10 makes a full turn in 3.6 seconds, 1 in 0.36.
            int revs = 10;
            switch(e.type)
            {
                case ET_CARROT: case ET_RESPAWNPOINT:
                    if(e.attr2) revs = 1;
                    mdl = entmdlname(e.type);
                    break;
                case ET_TELEPORT:
                    if(e.attr2 < 0) continue;
                    mdl = entmodel(e);
                    break;
                default:
                    if(!isitem(e.type) || !e.spawned) continue;
                    mdl = entmdlname(e.type);
                    break;
            }
            if(!mdl) continue;
            vec p = e.o;
            // Lifts the model about one unit and bobs it by a twentieth of a unit either way. With
            // x and y in the phase, neighbours do not move in step.
            p.z += 1 + sinf(lastmillis / 100.0f + e.o.x + e.o.y) / 20;
            rendermodel(&e.light, mdl, ANIM_MAPMODEL | ANIMF_LOOP, p, lastmillis / float(revs), 0,
                        MDL_CULL_VIEW | MDL_CULL_DISTANCE | MDL_CULL_OCCLUDED | MDL_BLOBSHADOW);
        }
    }

    void preloadentities()
    {
        loopi(ET_MAXENTTYPES)
        {
            const char *mdl = entmdlname(i);
            if(!mdl) continue;
            switch(i)
            {
                case ET_CARROT: case ET_RESPAWNPOINT:
                    if(!m_classicsp(game::gamemode)) continue;
                    break;
                case ET_HEALTH: case ET_HEALTHBOOST: case ET_GREENARMOUR: case ET_YELLOWARMOUR: case ET_QUADDAMAGE:
                    if(m_noitems(game::gamemode)) continue;
                    break;
                // Teleporters come through here too and are loaded whatever the mode. A map model
                // chosen by a teleport's attr2 is not looked at in this loop.
                default:
                    if(isammo(i) && m_noammo(game::gamemode)) continue;
                    break;
            }
            preloadmodel(mdl);
        }
    }

    // ---- items --------------------------------------------------------------------------

    // the items a mode has: none without items, no ammunition without ammunition
    static bool modehasitem(int type)
    {
        if(!isitem(type) || m_noitems(game::gamemode)) return false;
        return !isammo(type) || !m_noammo(game::gamemode);
    }

    // the items a new map shows only after their spawn time, as the server delays them
    static bool delayed(int type)
    {
        switch(type)
        {
            case ET_HEALTHBOOST: case ET_QUADDAMAGE: return true;
            case ET_GREENARMOUR: case ET_YELLOWARMOUR: return !m_classicsp(game::gamemode);
            default: return false;
        }
    }

    void spawnitems(bool force)
    {
        if(m_noitems(game::gamemode)) return;
        loopv(ents)
        {
            extentity &e = *ents[i];
            if(!modehasitem(e.type)) continue;
            // In single player, or with force, the delayed items appear at once as well; elsewhere
            // they start absent until setspawn turns them on. Items the mode lacks were skipped
            // above and keep what resetspawns left.
            e.spawned = force || m_sp(game::gamemode) || !delayed(e.type);
        }
    }

    void putitems(packetbuf &p)
    {
        // The message is pairs of index and type, closed by -1, which cannot be an index. Items at
        // 4 and 9 give 4, type, 9, type, -1.
        putint(p, MSG_ITEM_LIST);
        loopv(ents) if(modehasitem(ents[i]->type))
        {
            putint(p, i);
            putint(p, ents[i]->type);
        }
        putint(p, -1);
    }

    void resetspawns() { loopv(ents) ents[i]->spawned = 0; }
    void setspawn(int i, bool on) { if(ents.inrange(i)) ents[i]->spawned = on; }

    void addammo(int type, int &v, bool local)
    {
        if(!isitem(type)) return;
        const itemstat &is = itemstats[type - ET_SHELLS];
        // Adds one helping up to the item's maximum: 25 shells plus 10 gives 30, not 35.
        v = min(v + is.amount, is.maximum);
        if(local) game::msgsound(is.sound);
    }

    void repammo(fpsent *d, int type, bool local)
    {
        if(!isammo(type)) return;
        // Ammunition types and guns run in the same order from ET_SHELLS and GUN_SHOTGUN, so the
        // offset carries over: bullets are one past shells, the chaingun one past the shotgun.
        addammo(type, d->ammo[type - ET_SHELLS + GUN_SHOTGUN], local);
    }

    // Needs an item type, as the row is read unchecked; trypickup tests isitem first. The limits
    // match the caps in pickupeffects. Green armour is refused to a player with 150 yellow points
    // but given to one with 50.
    static bool canpickup(const fpsent *d, int type)
    {
        const itemstat &is = itemstats[type - ET_SHELLS];
        switch(type)
        {
            case ET_HEALTH: return d->health < d->maxhealth;
            case ET_HEALTHBOOST: return d->maxhealth < is.maximum;
            case ET_GREENARMOUR: case ET_YELLOWARMOUR: return d->armourtype == 0 || d->armour < is.maximum; // blue, the spawn armour, gives way to any
            case ET_QUADDAMAGE: return d->quadmillis < is.maximum;
            default: return d->ammo[is.kind] < is.maximum;
        }
    }

    // The gain happens here, while trypickup just asks for the item and hides it. With d NULL the
    // item still leaves the map, but nobody gets it.
    void pickupeffects(int n, fpsent *d)
    {
        if(!ents.inrange(n) || !isitem(ents[n]->type)) return;
        int type = ents[n]->type;
        ents[n]->spawned = 0;
        if(!d) return;
        const itemstat &is = itemstats[type - ET_SHELLS];
        if(d != game::player1 || isthirdperson())
        {
            vec p = d->pos;
            p.z += d->aboveeye + 4;
            // Icon numbers count along a sheet four wide, so 11 is column 3, row 2.
            particle_icon(p, is.icon % 4, is.icon / 4, PART_HUD_ICON_GREY, 2000, 0xFFFFFF, 2.0f, -8);
        }
        playsound(is.sound, d != game::player1 ? &d->pos : NULL, NULL, 0, 0, -1, 0, 1500);
        switch(type)
        {
            case ET_HEALTH: d->health = min(d->health + is.amount, d->maxhealth); break;
            case ET_HEALTHBOOST:
                // The ceiling goes up first, so the health fits under it: 100 of 100 becomes 110
                // of 110. The other way round the gain would be cut off at 100.
                d->maxhealth = min(d->maxhealth + is.amount, is.maximum);
                d->health = min(d->health + is.amount, d->maxhealth);
                break;
            case ET_GREENARMOUR: case ET_YELLOWARMOUR:
                // There is one pool of points for all kinds: 50 yellow plus a green armour gives
                // min(150, 100) = 100, and the whole pool turns green.
                d->armour = min(d->armour + is.amount, is.maximum);
                d->armourtype = is.kind;
                break;
            case ET_QUADDAMAGE: d->quadmillis = min(d->quadmillis + is.amount, is.maximum); break;
            default: d->ammo[is.kind] = min(d->ammo[is.kind] + is.amount, is.maximum); break;
        }
        if(d != game::player1) return;
        if(type == ET_HEALTHBOOST)
        {
            // The 10 is part of the text, so it has to change together with the boost's amount in
            // itemstats.
            conoutf(CONMSG_GAMEINFO, "\f2you have a permanent +10 health bonus! (%d)", d->maxhealth);
            playsound(SND_BOOSTGOT, NULL, NULL, 0, 0, -1, 0, 3000);
        }
        else if(type == ET_QUADDAMAGE)
        {
            conoutf(CONMSG_GAMEINFO, "\f2you got the quad!");
            playsound(SND_QUADGOT, NULL, NULL, 0, 0, -1, 0, 3000);
        }
    }

    // Zero means no quad. The call that uses up the rest sets it to exactly 0, so the sound and
    // the message come once and later calls return at the top.
    void checkquad(int time, fpsent *d)
    {
        if(!d->quadmillis) return;
        d->quadmillis -= time;
        if(d->quadmillis > 0) return;
        d->quadmillis = 0;
        playsound(SND_QUADEND, d == game::player1 ? NULL : &d->pos);
        if(d == game::player1) conoutf(CONMSG_GAMEINFO, "\f2quad damage is over");
    }

    // ---- teleports and jump pads ----------------------------------------------------------

    void teleporteffects(fpsent *d, int tp, int td, bool local)
    {
        if(d == game::player1) playsound(SND_TELEPORT);
        else
        {
            if(ents.inrange(tp)) playsound(SND_TELEPORT, &ents[tp]->o);
            if(ents.inrange(td)) playsound(SND_TELEPORT, &ents[td]->o);
        }
        if(local && d->clientnum >= 0)
        {
            // the position first, so the others see the jump start where it did
            game::sendposition(d, false);
            packetbuf p(32, ENET_PACKET_FLAG_RELIABLE);
            putint(p, MSG_TELEPORT);
            putint(p, d->clientnum);
            putint(p, tp);
            putint(p, td);
            sendclientpacket(p.finalize(), CHAN_POSITIONS);
            flushclient();
        }
    }

    void jumppadeffects(fpsent *d, int jp, bool local)
    {
        if(d == game::player1) playsound(SND_JUMPPAD);
        else if(ents.inrange(jp) && ents[jp]->type == ET_JUMPPAD) playsound(SND_JUMPPAD, &ents[jp]->o);
        if(local && d->clientnum >= 0)
        {
            // As in teleporteffects, the place of take-off has to go ahead of the event.
            game::sendposition(d, false);
            packetbuf p(16, ENET_PACKET_FLAG_RELIABLE);
            putint(p, MSG_JUMP_PAD);
            putint(p, d->clientnum);
            putint(p, jp);
            sendclientpacket(p.finalize(), CHAN_POSITIONS);
            flushclient();
        }
    }

    void teleport(int n, fpsent *d)
    {
        // n must be a valid index. beenhere keeps the first destination found, so the loop ends
        // when the search comes back to it, or finds none, and d then stays where it is.
        int e = -1, tag = ents[n]->attr1, beenhere = -1;
        for(;;)
        {
            e = findentity(ET_TELEDEST, e + 1);
            if(e == beenhere || e < 0) { conoutf(CONMSG_WARN, "no teleport destination for tag %d", tag); return; }
            if(beenhere < 0) beenhere = e;
            if(ents[e]->attr2 == tag)
            {
                // Runs before d is moved, so the position it sends is still the one at the
                // entrance.
                teleporteffects(d, n, e, true);
                d->pos = ents[e]->o;
                d->yaw = ents[e]->attr1;
                // attr3 above 0 turns the horizontal speed to the exit's yaw: 30 along x and 40
                // along y become 50 straight out, and the vertical speed is kept. Otherwise d
                // arrives at rest.
                if(ents[e]->attr3 > 0)
                {
                    vec dir;
                    vecfromyawpitch(d->yaw, 0, 1, 0, dir);
                    float speed = d->vel.magnitude2();
                    d->vel.x = dir.x * speed;
                    d->vel.y = dir.y * speed;
                }
                else d->vel = vec(0, 0, 0);
                entinmap(d);
                updatedynentcache(d);
                ai::inferwaypoints(d, ents[n]->o, ents[e]->o, 16.0f);
                return;
            }
        }
    }

    void trypickup(int n, fpsent *d)
    {
        extentity &e = *ents[n];
        switch(e.type)
        {
            case ET_TELEPORT:
            {
                // Keeps a player who lands within reach of another teleport from being thrown
                // straight on. lastpickup holds the type, not the index, so the half second
                // applies to other teleports too.
                if(d->lastpickup == ET_TELEPORT && lastmillis - d->lastpickupmillis < 500) break;
                if(e.attr3 > 0)
                {
                    fixedstring hookname;
                    formatstring(hookname, "can_teleport_%d", int(e.attr3));
                    // A script can bar the way with an alias that returns 0; without the alias the
                    // way is open. A refusal leaves lastpickup unstamped, so the alias is asked
                    // again on the next check within reach.
                    if(identexists(hookname) && !execute(hookname)) break;
                }
                d->lastpickup = ET_TELEPORT;
                d->lastpickupmillis = lastmillis;
                teleport(n, d);
                break;
            }
            case ET_JUMPPAD:
                if(d->lastpickup == ET_JUMPPAD && lastmillis - d->lastpickupmillis < 300) break;
                d->lastpickup = ET_JUMPPAD;
                d->lastpickupmillis = lastmillis;
                jumppadeffects(d, n, true);
                if(d->ai) d->ai->careful = true;
                // The old fall and velocity are dropped, not added to: a pad with attr1 20 and the
                // other two at 0 gives 250 straight up, however fast the player came in.
                d->timeinair = 1;
                d->falling = vec(0, 0, 0);
                d->physstate = MS_FALL;
                d->vel = jumppadpush(e);
                break;
            case ET_RESPAWNPOINT:
                // Touching the point already set says nothing again. spawnplayer uses the index
                // when no mode object picks the place.
                if(d != game::player1 || n == game::respawnent) break;
                game::respawnent = n;
                conoutf(CONMSG_GAMEINFO, "\f2respawn point set!");
                playsound(SND_RESPAWNPOINT);
                break;
            default:
                if(!isitem(e.type) || !canpickup(d, e.type)) break;
                game::addmsg(MSG_ITEM_PICKUP, "rci", d, n);
                // Hidden at once, so the next frame does not ask for the same item again.
                e.spawned = 0;
                break;
        }
    }

    void checkitems(fpsent *d)
    {
        if(d->state != ES_ALIVE) return;
        vec o = d->feetpos();
        loopv(ents)
        {
            extentity &e = *ents[i];
            if(e.type == ET_EMPTY) continue;
            // Teleports, jump pads and respawn points work without the spawned flag. Other types
            // need it, so a taken item is passed over.
            if(!e.spawned && e.type != ET_TELEPORT && e.type != ET_JUMPPAD && e.type != ET_RESPAWNPOINT) continue;
            float dist = e.o.dist(o);
            if(dist < (e.type == ET_TELEPORT ? 16 : 12)) trypickup(i, d);
        }
    }

    // ---- level triggers -------------------------------------------------------------------

    // a trigger's sound and, for an exit, the end of the mission
    static void fired(fpsentity &e)
    {
        int type = triggertype(e);
        setuptriggerflags(e);
        if(type & TRIGF_SOUND) playsound(SND_TRIGGER, &e.o);
        if(type & TRIGF_ENDMISSION) game::endsp(false);
    }

    // Tells a level_trigger_ alias why it runs: 1 as the trigger fires, 0 as it resets, -1 when a
    // locked one is touched. It is set before the alias is executed.
    VAR(triggerstate, -1, 0, 1);

    void doleveltrigger(int tag, int state)
    {
        fixedstring aliasname;
        formatstring(aliasname, "level_trigger_%d", tag);
        if(!identexists(aliasname)) return;
        triggerstate = state;
        execute(aliasname);
    }

    // Keeps a solid trigger open while someone stands within 20 units, so it does not close on
    // them.
    static bool blocked(const fpsentity &e) { return triggertype(e) & TRIGF_COLLIDE && overlapsdynent(e.o, 20); }

    // Opens or closes the locked triggers of a tag, since touching one just runs its alias. Flags
    // are not set here: the calls below pass a moving state, for which checktriggers rebuilds them
    // on its next pass.
    void unlocktriggers(int tag, int oldstate, int newstate)
    {
        loopv(ents)
        {
            fpsentity &e = *(fpsentity *)ents[i];
            if(!istrigger(e) || e.attr4 != tag || e.trigstate != oldstate || !(triggertype(e) & TRIGF_LOCKED)) continue;
            if(newstate == TRIGSTATE_RESETTING && blocked(e)) continue;
            e.trigstate = newstate;
            e.lasttrigger = lastmillis;
            if(triggertype(e) & TRIGF_SOUND) playsound(SND_TRIGGER, &e.o);
        }
    }

    static void resettrigger(fpsentity &e)
    {
        if(blocked(e)) return;
        e.trigstate = TRIGSTATE_RESETTING;
        e.lasttrigger = lastmillis;
        fired(e);
        if(e.attr4) doleveltrigger(e.attr4, 0);
    }

    void checktriggers()
    {
        fpsent *p = game::player1;
        if(p->state != ES_ALIVE) return;
        vec o = p->feetpos();
        loopv(ents)
        {
            fpsentity &e = *(fpsentity *)ents[i];
            if(!istrigger(e)) continue;
            int type = triggertype(e);
            // Measured to the player's edge: with a radius of 4, feet 15 units away count as 11
            // and set off a trigger with a reach of 12.
            bool inrange = e.o.dist(o) - p->radius < (type & TRIGF_COLLIDE ? 20 : 12);
            switch(e.trigstate)
            {
                case TRIGSTATE_RESET:
                    // In the reset state a nonzero lasttrigger means spent. Repeating,
                    // auto-resetting and locked types are ready again once the player steps out of
                    // range; others stay spent until resettriggers or an edit.
                    if(e.lasttrigger)
                    {
                        if(!inrange && type & (TRIGF_REPEAT | TRIGF_AUTORESET | TRIGF_LOCKED)) e.lasttrigger = 0;
                    }
                    else if(inrange)
                    {
                        if(type & TRIGF_LOCKED)
                        {
                            if(!e.attr4) break;
                            // Setting lasttrigger after this makes the alias run once per visit
                            // and not on each frame the player stands there.
                            doleveltrigger(e.attr4, -1);
                            e.lasttrigger = lastmillis;
                            break;
                        }
                        e.trigstate = TRIGSTATE_TRIGGERING;
                        e.lasttrigger = lastmillis;
                        fired(e);
                        if(e.attr4) doleveltrigger(e.attr4, 1);
                    }
                    break;
                case TRIGSTATE_TRIGGERING:
                case TRIGSTATE_RESETTING:
                    // A move lasts one second, and its end works the tag: opening opens the locked
                    // triggers that share it, closing closes them. A linked door therefore starts
                    // a second after its switch.
                    if(lastmillis - e.lasttrigger >= 1000)
                    {
                        bool triggering = e.trigstate == TRIGSTATE_TRIGGERING;
                        if(e.attr4)
                        {
                            if(triggering) unlocktriggers(e.attr4, TRIGSTATE_RESET, TRIGSTATE_TRIGGERING);
                            else unlocktriggers(e.attr4, TRIGSTATE_TRIGGERED, TRIGSTATE_RESETTING);
                        }
                        // Vanishing wins over staying. A trigger that returns to reset keeps its
                        // lasttrigger, so it counts as spent while the player is still near.
                        if(type & TRIGF_VANISH) e.trigstate = TRIGSTATE_VANISHED;
                        else if(triggering && type & TRIGF_STAYS) e.trigstate = TRIGSTATE_TRIGGERED;
                        else e.trigstate = TRIGSTATE_RESET;
                    }
                    setuptriggerflags(e);
                    break;
                case TRIGSTATE_TRIGGERED:
                    // For a repeating trigger, lasttrigger 0 means the player has left since it
                    // opened, and his return closes it. An auto-resetting one closes by itself
                    // when he is out of range and six seconds have passed since it fired.
                    if(inrange)
                    {
                        if(!e.lasttrigger) resettrigger(e);
                    }
                    else if(type & TRIGF_AUTORESET)
                    {
                        if(lastmillis - e.lasttrigger > 5999) resettrigger(e);
                    }
                    else if(type & TRIGF_REPEAT) e.lasttrigger = 0;
                    break;
            }
        }
    }

    void resettriggers()
    {
        loopv(ents)
        {
            fpsentity &e = *(fpsentity *)ents[i];
            if(!istrigger(e)) continue;
            e.trigstate = TRIGSTATE_RESET;
            e.lasttrigger = 0;
            setuptriggerflags(e);
        }
    }

    // Reaches locked triggers only: trigger 5 1 opens those with tag 5, trigger 5 0 closes them.
    ICOMMAND(trigger, "ii", (int *tag, int *state),
    {
        if(*state) unlocktriggers(*tag, TRIGSTATE_RESET, TRIGSTATE_TRIGGERING);
        else unlocktriggers(*tag, TRIGSTATE_TRIGGERED, TRIGSTATE_RESETTING);
    });
}
