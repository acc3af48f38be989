// The flag modes on the client (ctf, protect, hold): the flags as the server
// reports them, touching them, their effects, blips and models, and spawning.
// The object and its command live in client.cpp.
#ifndef BRIM_CTF_H
#define BRIM_CTF_H

#include "capture.h"

namespace game
{
    // Turns a team name into the number the flags carry: 1 for "good", 2 for "evil", 0 for
    // anything else. scores[] is indexed by this number minus one, so 0 has to be filtered out
    // first, as getteamscore does.
    static inline int ctfteamflag(const char *team)
    {
        if(!strcmp(team, "good")) return 1;
        if(!strcmp(team, "evil")) return 2;
        return 0;
    }

    struct ctfclientmode : clientmode
    {
        // MAXFLAGS must stay below the bit count of an int, because each flag index is also a bit
        // in a player's flagpickup mask (1 << i). At 20 the highest bit used is 19.
        enum { MAXFLAGS = 20, MAXHOLDSPAWNS = 100, FLAGRADIUS = 16 };

        struct holdspawn
        {
            vec pos;
            entitylight light;
            holdspawn() : pos(0, 0, 0) {}
        };

        struct flag
        {
            int id, version, spawnindex;
            vec droppos, spawnpos;
            // droptime is used only as zero or nonzero: nonzero means droppos applies instead of
            // spawnpos. owntime is the lastmillis of the latest pickup and feeds the hold
            // countdown in drawhud.
            int team, droptime, owntime;
            fpsent *owner;
            float dropangle, spawnangle;
            entitylight light;
            // Where the flag was drawn when a blend began. A negative x means there is no usable
            // starting point, so interpflagpos skips the blend.
            vec blendpos;
            float blendangle;
            // blendtime is 0 when no blend runs. vistime is 0 while the flag is hidden and drawn
            // faint, otherwise the time it became visible. The start value -1000 makes lastmillis
            // - vistime at least 1000 from the outset, so such a flag is drawn at full strength
            // without a fade.
            int blendtime, vistime;

            flag() : id(-1) { reset(); }
            // Leaves id alone, since that is the flag's place in the list and addflag assigns it.
            void reset()
            {
                version = 0;
                spawnindex = -1;
                droppos = spawnpos = vec(0, 0, 0);
                team = droptime = owntime = 0;
                owner = NULL;
                dropangle = spawnangle = 0;
                light = entitylight();
                blendpos = vec(0, 0, 0);
                blendangle = 0;
                blendtime = 0;
                vistime = -1000;
            }
        };

        vector<holdspawn> holdspawns;
        vector<flag> flags;
        int scores[2];

        ctfclientmode() { scores[0] = scores[1] = 0; }

        static int localteam() { return ctfteamflag(player1->team); }

        // Forgets for the whole player list that flag number bit was touched. It runs whenever a
        // flag changes hands or place, so that somebody already standing there can send a new
        // touch from checkitems.
        static void clearpickup(int bit)
        {
            loopv(players) players[i]->flagpickup &= ~(1 << bit);
        }

        // Keeps id equal to the index in flags, which is what lets athome call clearpickup(f.id)
        // while other methods pass the index. Add flags only through here, and do not reorder the
        // list.
        flag &addflag()
        {
            flag &f = flags.add();
            f.id = flags.length() - 1;
            clearpickup(f.id);
            return f;
        }

        // The single hold flag has no team and counts only once it has been given a spawn index.
        // In the other modes the team number decides.
        bool inplay(const flag &f) const { return m_hold(gamemode) ? f.spawnindex >= 0 : f.team == 1 || f.team == 2; }

        // where an untaken flag lies; false for a drop that found no floor
        static bool restingplace(const flag &f, vec &p)
        {
            // Call this only for a flag without an owner, as droptime can still be set while a
            // flag is carried. A negative droppos.x is the mark left when droptofloor failed, and
            // p is then not written.
            if(f.droptime)
            {
                if(f.droppos.x < 0) return false;
                p = f.droppos;
            }
            else p = f.spawnpos;
            return true;
        }

        static vec flagplace(const flag &f)
        {
            // The owner comes first because takeflag does not clear droptime. A drop without a
            // floor still yields the (-1, -1, -1) mark here, so drawhud skips those flags before
            // asking.
            if(f.owner) return f.owner->pos;
            return f.droptime ? f.droppos : f.spawnpos;
        }

        void preload() override
        {
            if(m_hold(gamemode)) preloadmodel("flags/neutral");
            else { preloadmodel("flags/red"); preloadmodel("flags/blue"); }
        }

        int clipconsole(int w, int h) override { (void)w; return 12 * h / 40; }

        void setup() override
        {
            // Both lists are emptied first, so a new map never mixes with the old one's flags,
            // spawns or scores.
            holdspawns.shrink(0);
            flags.shrink(0);
            scores[0] = scores[1] = 0;
            const vector<extentity *> &ents = entities::getents();
            if(m_hold(gamemode))
            {
                // In hold the map's bases become the possible flag spawns. Their order here is the
                // index that sethold later looks up, so skipping or sorting entries would move the
                // flag to another base.
                loopv(ents) if(ents[i]->type == ET_BASE && holdspawns.length() < MAXHOLDSPAWNS)
                {
                    holdspawn &h = holdspawns.add();
                    h.pos = ents[i]->o;
                    h.light = ents[i]->light;
                }
                // One flag serves all the spawns. Its spawnindex stays -1, which keeps it out of
                // play, until sethold is called with a real index.
                if(holdspawns.length()) addflag();
                return;
            }
            loopv(ents)
            {
                const extentity &e = *ents[i];
                // attr2 is the team number and attr1, below, the angle. Entities for other teams
                // are passed over, as are those beyond MAXFLAGS, which would overrun the pickup
                // mask.
                if(e.type != ET_FLAG || (e.attr2 != 1 && e.attr2 != 2) || flags.length() >= MAXFLAGS) continue;
                flag &f = addflag();
                f.team = e.attr2;
                f.spawnpos = e.o;
                f.spawnangle = e.attr1;
                f.light = e.light;
                f.vistime = m_protect(gamemode) ? 0 : -1000;
            }
        }

        int respawnwait(fpsent *d) override
        {
            // Protect without efficiency has no wait at all, and drawhud tests the same pair of
            // modes to leave the countdown out. Change both together.
            if(m_protect(gamemode) && !m_efficiency(gamemode)) return 0;
            // Whole seconds left of five since lastpain. After 2300 ms the division gives 2, so 3
            // remain; from 5000 ms on the result is 0, and max keeps it from going negative.
            return max(0, 5 - (lastmillis - d->lastpain) / 1000);
        }

        const char *prefixnextmap() override { return m_hold(gamemode) ? "capture_" : "ctf_"; }
        bool hidefrags() override { return true; }

        int getteamscore(const char *team) override
        {
            int t = ctfteamflag(team);
            return t ? scores[t - 1] : 0;
        }

        void getteamscores(vector<teamscore> &list) override
        {
            static const char * const names[2] = { "good", "evil" };
            // A team that has not scored is left out of the list, so an empty list means 0 to 0.
            loopi(2) if(scores[i])
            {
                teamscore &t = list.add();
                t.team = names[i];
                t.score = scores[i];
            }
        }

        void senditems(packetbuf &p) override
        {
            putint(p, MSG_INIT_FLAGS);
            if(m_hold(gamemode))
            {
                // Hold sends its list of spawns rather than its one flag, with -1 in the place of
                // the team number.
                putint(p, holdspawns.length());
                loopv(holdspawns)
                {
                    putint(p, -1);
                    // Coordinates travel as whole sixteenths of a unit: 10.53 * 16 = 168.48 is
                    // sent as 168. The fraction beyond that is lost.
                    loopk(3) putint(p, int(holdspawns[i].pos[k] * 16));
                }
            }
            else
            {
                putint(p, flags.length());
                loopv(flags)
                {
                    putint(p, flags[i].team);
                    loopk(3) putint(p, int(flags[i].spawnpos[k] * 16));
                }
            }
        }

        // Sends a take request once per visit to a flag. The player's pickup bit is set on the
        // first touch and cleared on stepping out of FLAGRADIUS, so standing on a flag does not
        // send a message at every call.
        void checkitems(fpsent *d) override
        {
            vec f = d->feetpos();
            loopv(flags)
            {
                flag &fl = flags[i];
                vec p;
                // The owner test has to come before restingplace, which looks only at the drop
                // state and would give a carried flag its old place.
                if(!inplay(fl) || fl.owner || !restingplace(fl, p)) continue;
                if(f.dist(p) >= FLAGRADIUS) { d->flagpickup &= ~(1 << i); continue; }
                if(d->flagpickup & (1 << i)) continue;
                bool clipped = (lookupmaterial(f) & MATF_CLIP) == MAT_GAMECLIP || (lookupmaterial(p) & MATF_CLIP) == MAT_GAMECLIP;
                // Outside hold, a flag or player in game clip material sends nothing. The bit
                // below is set even then, so the touch is not tried again until the player leaves
                // the radius or the bit is cleared. The version sent is the last one the server
                // reported for this flag.
                if(m_hold(gamemode) || !clipped) addmsg(MSG_TAKE_FLAG, "rcii", d, i, fl.version);
                d->flagpickup |= 1 << i;
            }
        }

        void respawned(fpsent *d) override
        {
            // Starts with a clean mask and then marks the flags already within reach. A player who
            // spawns on top of a flag therefore does not request it until they step out and come
            // back, or clearpickup wipes the bit.
            d->flagpickup = 0;
            vec f = d->feetpos();
            loopv(flags)
            {
                const flag &fl = flags[i];
                vec p;
                if(inplay(fl) && !fl.owner && restingplace(fl, p) && f.dist(p) < FLAGRADIUS) d->flagpickup |= 1 << i;
            }
        }

        void pickspawn(fpsent *d) override
        {
            // Hold is the only mode here that spawns near the flag; the others use the starts of
            // the player's own team.
            if(!m_hold(gamemode)) { findplayerspawn(d, -1, ctfteamflag(d->team)); return; }
            const vector<extentity *> &ents = entities::getents();
            vector<int> candidates;
            loopv(flags)
            {
                const flag &f = flags[i];
                if(f.spawnindex < 0) continue;
                vec place;
                // Only a carried flag or one dropped on a real floor attracts spawns. A flag still
                // at its base adds no candidates, and the plain spawn at the end then takes over.
                if(f.owner) place = f.owner->pos;
                else if(f.droptime && f.droppos.x >= 0) place = f.droppos;
                else continue;
                // Holds the indices of up to seven neutral player starts closest to the flag,
                // nearest first, built by insertion while the entities are walked once.
                int nearest[7], n = 0;
                loopvj(ents)
                {
                    const extentity &e = *ents[j];
                    if(e.type != ET_PLAYERSTART || e.attr2 != 0) continue;
                    float dist = e.o.dist(place);
                    int at = n;
                    loopk(n) if(ents[nearest[k]]->o.dist(place) > dist) { at = k; break; }
                    if(at >= 7) continue;
                    if(n < 7) n++;
                    // Shifts from the far end so that no entry is overwritten before it is copied.
                    // With distances 10, 20, 30 and a new 15, at is 1 and n becomes 4: 30 and 20
                    // move up one and 15 goes in between. When seven are already held, the
                    // farthest drops out.
                    for(int k = n - 1; k > at; k--) nearest[k] = nearest[k - 1];
                    nearest[at] = j;
                }
                loopk(n) candidates.add(nearest[k]);
            }
            if(candidates.length())
            {
                d->pitch = d->roll = 0;
                // Starts at a random candidate and then goes round the list, so each one is tried
                // once and the first where the player fits is taken. If none fits, control falls
                // through to the general spawn below.
                int r = int((randomMT() & 0xFFFFFF) % uint(candidates.length()));
                loopi(candidates.length())
                {
                    const extentity &e = *ents[candidates[(r + i) % candidates.length()]];
                    d->pos = e.o;
                    d->yaw = e.attr1;
                    if(entinmap(d, true)) return;
                }
            }
            findplayerspawn(d, -1, 0);
        }

        // Turns whatever d carries into a drop at d's position. The flag holds a plain pointer to
        // its owner, so this must run before d is deleted. No blend is wanted, hence the negative
        // blendpos.x and the zero blendtime.
        void removeplayer(fpsent *d) override
        {
            loopv(flags)
            {
                flag &f = flags[i];
                if(f.owner != d) continue;
                f.blendpos.x = -1;
                f.blendtime = 0;
                f.droptime = 1;
                f.droppos = d->pos;
                f.dropangle = d->yaw;
                f.owner = NULL;
                clearpickup(i);
                // 0 would mean hidden, so a hidden flag gets 1, the earliest visible time. Unless
                // the clock is still in its first second, the flag shows at full strength without
                // a fade.
                if(!f.vistime) f.vistime = 1;
            }
        }

        // ---- where a flag is drawn, and its effects ----

        vec interpflagpos(const flag &f, float &yaw) const
        {
            vec pos;
            if(f.owner)
            {
                pos = f.owner->abovehead();
                pos.z += 1;
                yaw = f.owner->yaw;
            }
            else
            {
                pos = f.droptime ? f.droppos : f.spawnpos;
                if(m_hold(gamemode))
                {
                    float pitch;
                    // The hold flag belongs to neither side, so while not carried it turns to face
                    // the viewer: the yaw from camera to flag, plus half a turn.
                    vectoyawpitch(vec(pos).sub(camera1->pos), yaw, pitch);
                    yaw += 180;
                }
                else yaw = f.droptime ? f.dropangle : f.spawnangle;
            }
            // Slides the flag from its old drawn place to the new one over 500 ms. Begun at 1000
            // and drawn at 1125, t is 0.25: the position has covered a quarter of the way and the
            // yaw keeps three quarters of the old angle. The tests on x leave out places marked as
            // missing.
            if(pos.x >= 0 && f.blendtime && f.blendpos.x >= 0)
            {
                float t = (lastmillis - f.blendtime) / 500.0f;
                if(t < 1)
                {
                    pos = vec(f.blendpos).add(vec(pos).sub(f.blendpos).mul(t));
                    yaw += (f.blendangle - yaw) * (1 - t);
                }
            }
            return pos;
        }

        vec drawnplace(const flag &f) const { float yaw; return interpflagpos(f, yaw); }

        // Call this before changing owner, droptime or droppos, since it records where the flag is
        // drawn under the present state. If a blend is still running, the new one starts from the
        // point reached, so the flag does not jump.
        void startblend(flag &f)
        {
            f.blendpos = interpflagpos(f, f.blendangle);
            f.blendtime = lastmillis;
        }

        static void burst(const vec &at, int color, const vec &light)
        {
            particle_fireball(at, 30, PART_EXPLOSION, -1, color, 4.8f);
            adddynlight(at, 35, light, 900, 100);
            particle_splash(PART_SPARK, 150, 300, at, color, 0.24f, 150, 2);
        }

        // Shows a flag moving between two places: a burst at each end and a lightning flare
        // between them. A negative x marks an end that does not exist and suppresses its burst and
        // the flare. Equal ends give one burst only. Team 0 takes the neutral colours used in
        // hold.
        void flageffect(int i, int team, const vec &from, const vec &to)
        {
            (void)i;
            int color = 0x802020, flare = 0xFF2222;
            vec light(1, 0.25f, 0.25f);
            if(!team) { color = 0xFF8080; flare = 0xFFC0A0; light = vec(1, 0.75f, 0.5f); }
            else if(team == localteam()) { color = 0x2020FF; flare = 0x2222FF; light = vec(0.25f, 0.25f, 1); }
            vec a = vec(from).add(vec(0, 0, 8)), b = vec(to).add(vec(0, 0, 8));
            if(from.x >= 0) burst(a, color, light);
            if(from == to) return;
            if(to.x >= 0) burst(b, color, light);
            if(from.x >= 0 && to.x >= 0) particle_flare(a, b, 600, PART_LIGHTNING, flare, 1.0f);
        }

        const char *whose(const flag &f) const { return m_hold(gamemode) ? "the" : (f.team == localteam() ? "your" : "the enemy"); }
        static const char *subject(fpsent *d) { return d == player1 ? "you" : colorname(d); }

        // Outside hold this only stores the index. In hold, an index within the list also moves
        // the home position and light, while one outside it, such as -1, leaves the old position
        // standing; a negative index takes the flag out of play.
        void sethold(flag &f, int s)
        {
            f.spawnindex = s;
            if(m_hold(gamemode) && holdspawns.inrange(s))
            {
                f.spawnpos = holdspawns[s].pos;
                f.light = holdspawns[s].light;
            }
        }

        // Puts the flag back on its spawn without any effect or blend. It clears the pickup bit
        // for everyone, so a caller that wants a bit set for one player, as scoreflag does, must
        // set it afterwards.
        void athome(flag &f)
        {
            f.droptime = 0;
            clearpickup(f.id);
            f.owner = NULL;
            f.vistime = m_protect(gamemode) ? 0 : -1000;
        }

        // ---- the bots' goals; a carried flag's place is its carrier's feet here ----

        static vec botplace(const flag &f) { return f.owner ? f.owner->feetpos() : (f.droptime ? f.droppos : f.spawnpos); }

        // Reads d->ai without a check, so it may only be given bots. badlyarmed tests for a human
        // before it gets here.
        static bool armed(fpsent *d)
        {
            int gun = d->ai->preferredgun;
            return gun >= 0 && gun < NUMGUNS && d->ammo[gun] > 0;
        }

        // other bots of d's team on flag j in the state, and alive human team mates near it or carrying it
        void flagdefenders(fpsent *d, int j, int statekind, vector<int> &defenders)
        {
            ai::checkothers(defenders, d, statekind, ai::BOTTARGET_AFFINITY, j, true);
            if(!m_teammode(gamemode)) return;
            const flag &f = flags[j];
            vec place = botplace(f);
            loopv(players)
            {
                fpsent *o = players[i];
                // Humans have no bot state to ask about, so they count by what they do: carrying
                // the flag or standing within 32 units of it (32 * 32 = 1024). The find call keeps
                // a client from being listed twice.
                if(o == d || o->ai || o->state != ES_ALIVE || strcmp(o->team, d->team) || defenders.find(o->clientnum) >= 0) continue;
                if(f.owner == o || o->feetpos().squaredist(place) <= 1024) defenders.add(o->clientnum);
            }
        }

        static bool badlyarmed(int cn)
        {
            fpsent *o = getclient(cn);
            if(!o) return false;
            if(!o->ai) return o->gunselect == GUN_FIST || o->gunselect == GUN_PISTOL;
            return !armed(o);
        }

        void aifind(fpsent *d, ai::aistate &b, vector<ai::interest> &interests) override
        {
            (void)b;
            if(!d->ai) return;
            vec feet = d->feetpos();
            int team = ctfteamflag(d->team);
            static vector<int> defenders;
            loopv(flags)
            {
                const flag &f = flags[i];
                // In protect and hold a carrier keeps the flag, so it is no goal for the bot that
                // already has it.
                if((m_protect(gamemode) || m_hold(gamemode)) && f.owner == d) continue;
                bool own = !m_hold(gamemode) && f.team == team;
                vec place = botplace(f);
                defenders.setsize(0);
                flagdefenders(d, i, own ? ai::BOTSTATE_DEFEND : ai::BOTSTATE_PURSUE, defenders);
                if(own)
                {
                    bool weak = false;
                    // A bot holding its preferred gun's ammunition also offers to guard a flag
                    // that has defenders, if one of them is poorly armed.
                    if(armed(d)) loopvj(defenders) if(badlyarmed(defenders[j])) { weak = true; break; }
                    // The squared distance is divided by 100 here but not for an enemy flag. The
                    // bot's own flag 200 units away scores 40000 / 100 = 400, the same as an enemy
                    // flag 20 units away.
                    if((f.owner && ctfteamflag(f.owner->team) != f.team) || f.droptime || defenders.empty() || weak)
                        interests.add(ai::interest(ai::BOTSTATE_DEFEND, ai::closestwaypoint(place, 64, true), i, ai::BOTTARGET_AFFINITY, feet.squaredist(place) / 100));
                }
                else if(defenders.empty())
                    interests.add(ai::interest(ai::BOTSTATE_PURSUE, ai::closestwaypoint(place, 64, true), i, ai::BOTTARGET_AFFINITY, feet.squaredist(place)));
                else loopvj(defenders)
                {
                    fpsent *p = getclient(defenders[j]);
                    // Somebody is already after this flag, so the bot is offered those team mates
                    // to cover, one interest each, instead of another chase.
                    if(p) interests.add(ai::interest(ai::BOTSTATE_DEFEND, p->lastnode, p->clientnum, ai::BOTTARGET_PLAYER, d->pos.squaredist(p->pos)));
                }
            }
        }

        int carried(fpsent *d) const
        {
            loopv(flags) if(flags[i].owner == d) return i;
            return -1;
        }

        // Interrupts what the bot is doing when flags demand it. Carrying one comes first;
        // otherwise it goes after an own flag that was dropped or is held by another team, unless
        // its health is bad.
        bool aicheck(fpsent *d, ai::aistate &b) override
        {
            if(!d->ai) return false;
            if(carried(d) >= 0) return aihomerun(d, b);
            int team = ctfteamflag(d->team);
            static vector<int> wanted;
            wanted.setsize(0);
            loopv(flags)
            {
                const flag &f = flags[i];
                if(f.team == team && ((f.owner && ctfteamflag(f.owner->team) != team) || f.droptime)) wanted.add(i);
            }
            if(wanted.empty() || ai::badhealth(d)) return false;
            // With one or two such flags the first is taken; only from three on is the choice
            // random.
            int pick = wanted.length() <= 2 ? wanted[0] : wanted[int((randomMT() & 0xFFFFFF) % uint(wanted.length()))];
            d->ai->switchstate(b, ai::BOTSTATE_PURSUE, ai::BOTTARGET_AFFINITY, pick);
            return true;
        }

        bool aihomerun(fpsent *d, ai::aistate &b)
        {
            if(m_protect(gamemode) || m_hold(gamemode))
            {
                static vector<ai::interest> list;
                // These modes have no base to run to, so the carrier looks for someone to assist.
                // The second pass differs only in the argument given to assist.
                loopk(2)
                {
                    list.setsize(0);
                    ai::assist(d, b, list, k != 0, false);
                    if(ai::parseinterests(d, b, list, false, true)) return true;
                }
                return false;
            }
            int team = ctfteamflag(d->team);
            vec feet = d->feetpos();
            // The first pass accepts only own flags that lie at home, the second any own flag,
            // wherever it is. Each pass takes the nearest and succeeds only if a route to it can
            // be made.
            loopk(2)
            {
                int best = -1;
                float bestdist = 0;
                loopv(flags)
                {
                    const flag &f = flags[i];
                    if(f.team != team || (!k && (f.owner || f.droptime))) continue;
                    float dist = feet.squaredist(botplace(f));
                    if(best < 0 || dist < bestdist) { best = i; bestdist = dist; }
                }
                if(best >= 0 && ai::makeroute(d, b, botplace(flags[best]), true, false))
                {
                    d->ai->switchstate(b, ai::BOTSTATE_PURSUE, ai::BOTTARGET_AFFINITY, best);
                    return true;
                }
            }
            // With no own flag reachable, a bot already walking to a node keeps going. Otherwise
            // it gets a random one, so that the carrier does not stand still.
            if(b.kind == ai::BOTSTATE_INTEREST && b.targetkind == ai::BOTTARGET_NODE) return true;
            if(!ai::randomnode(d, b, 64, 1e16f)) return false;
            d->ai->switchstate(b, ai::BOTSTATE_INTEREST, ai::BOTTARGET_NODE, d->ai->routenodes.empty() ? -1 : d->ai->routenodes[0]);
            return true;
        }

        bool aipursue(fpsent *d, ai::aistate &b) override
        {
            if(!flags.inrange(b.target) || !d->ai) return false;
            const flag &f = flags[b.target];
            if(f.owner == d) return aihomerun(d, b);
            if(!m_hold(gamemode) && f.team == ctfteamflag(d->team))
            {
                // For the bot's own flag a drop is walked to and a carrier is fought. When it lies
                // at home neither applies and the result is false, as there is nothing to pursue.
                if(f.droptime && ai::makeroute(d, b, botplace(f), true, false)) return true;
                return f.owner && ai::violence(d, b, f.owner, true);
            }
            if(f.owner) return ai::violence(d, b, f.owner, true) || ai::makeroute(d, b, f.owner->feetpos(), true, false);
            return ai::makeroute(d, b, f.droptime ? f.droppos : f.spawnpos, true, false);
        }

        bool aidefend(fpsent *d, ai::aistate &b) override
        {
            if(!d->ai) return false;
            if(carried(d) >= 0) return aihomerun(d, b);
            if(!flags.inrange(b.target)) return false;
            const flag &f = flags[b.target];
            if(f.droptime && ai::makeroute(d, b, botplace(f), true, false)) return true;
            if(f.owner && ai::violence(d, b, f.owner, true)) return true;
            int walk = 0;
            // The better the bot, the sooner it reconsiders: at skill 100 after 101 * 33 = 3333
            // ms, at skill 1 after 6600 ms. If others already guard the flag it asks to be
            // released through wipepending; if not, it roams more widely and the clock starts
            // again.
            if(lastmillis - b.since >= (201 - d->skill) * 33)
            {
                static vector<int> defenders;
                defenders.setsize(0);
                flagdefenders(d, b.target, ai::BOTSTATE_DEFEND, defenders);
                if(defenders.length())
                {
                    d->ai->wipepending = true;
                    return true;
                }
                walk = 2;
                b.since = lastmillis;
            }
            vec feet = d->feetpos();
            int team = ctfteamflag(d->team);
            loopv(flags)
            {
                const flag &g = flags[i];
                vec place = botplace(g);
                // Squared distance, so only flags within about 45 units count. One carried by a
                // team mate sets walk to 1, and a dropped one is fetched at once.
                if(feet.squaredist(place) > 2048) continue;
                if(!m_protect(gamemode) && !m_hold(gamemode) && g.owner && g.owner != d && ctfteamflag(g.owner->team) == team) walk = 1;
                if(g.droptime && ai::makeroute(d, b, place, true, false)) return true;
            }
            // walk widens the outer range: 0 gives 32 units, 1 gives 64 and 2 gives 96.
            return ai::defend(d, b, botplace(f), 32, (walk + 1) * 32, walk);
        }

        // ---- the server's flag messages, each read in full by the parser first ----

        struct initflag { int version, spawn, owner, invisible, dropped; vec pos; };

        void initflags(int good, int evil, const vector<initflag> &list)
        {
            if(!m_ctf(gamemode)) return;
            scores[0] = good;
            scores[1] = evil;
            loopv(list)
            {
                // The local list comes from the map, so surplus records from the server are
                // dropped rather than stored past its end.
                if(i >= flags.length()) break;
                const initflag &in = list[i];
                flag &f = flags[i];
                f.version = in.version;
                // Must come before droppos is filled in, because a flag that is not dropped copies
                // the spawnpos set here.
                sethold(f, in.spawn);
                f.owner = in.owner >= 0 ? newclient(in.owner) : NULL;
                f.droptime = in.dropped;
                f.droppos = in.dropped ? in.pos : f.spawnpos;
                f.blendtime = 0;
                f.vistime = in.invisible > 0 ? 0 : -1000;
                if(in.dropped)
                {
                    // The point is lifted by 4 before the search for a floor below it. If that
                    // fails, the negative mark tells touching, spawning and drawing to ignore the
                    // drop.
                    f.droppos.z += 4;
                    if(!droptofloor(f.droppos, 4, 0)) f.droppos = vec(-1, -1, -1);
                }
            }
        }

        void takeflag(fpsent *d, int i, int version)
        {
            if(!d || !m_ctf(gamemode) || !flags.inrange(i)) return;
            flag &f = flags[i];
            f.version = version;
            // Has to precede the owner change, so that the blend starts from where the flag lay.
            startblend(f);
            if(m_hold(gamemode))
                conoutf(CONMSG_GAMEINFO, "%s picked up the flag for %s team", subject(d), ctfteamflag(d->team) == localteam() ? "your" : "the enemy");
            else
                conoutf(CONMSG_GAMEINFO, "%s %s %s", subject(d), m_protect(gamemode) || f.droptime ? "picked up" : "stole", f.team == localteam() ? "your flag" : "the enemy flag");
            // droptime and droppos are left as they were, and the message above relies on droptime
            // to tell "picked up" from "stole". Code that needs the flag's place must therefore
            // test owner before droptime.
            f.owner = d;
            f.owntime = lastmillis;
            clearpickup(i);
            if(!f.vistime) f.vistime = lastmillis;
            playsound(SND_FLAGPICKUP);
        }

        void returnflag(fpsent *d, int i, int version)
        {
            if(!d || !m_ctf(gamemode) || !flags.inrange(i)) return;
            flag &f = flags[i];
            f.version = version;
            // Drawn while owner and droptime still describe the old situation; after the lines
            // below, both ends would be the spawn.
            flageffect(i, f.team, drawnplace(f), f.spawnpos);
            f.blendtime = 0;
            f.droptime = 0;
            clearpickup(i);
            f.vistime = -1000;
            f.owner = NULL;
            // Set after clearpickup, which would wipe it. In protect the player who returned the
            // flag may be standing at its spawn, and without the bit would at once ask to take it.
            if(m_protect(gamemode) && d->feetpos().dist(f.spawnpos) < FLAGRADIUS) d->flagpickup |= 1 << i;
            conoutf(CONMSG_GAMEINFO, "%s returned %s flag", subject(d), whose(f));
            playsound(SND_FLAGRETURN);
        }

        void resetflag(int i, int version, int spawn, int team, int score)
        {
            if(!m_ctf(gamemode)) return;
            // Done before the index check, so the team's score is updated even if the flag number
            // is unknown here.
            if(team >= 1 && team <= 2) scores[team - 1] = score;
            if(!flags.inrange(i)) return;
            flag &f = flags[i];
            f.version = version;
            // Read before sethold overwrites the index. A hold flag that had no spawn until now
            // has no old place to show an effect from, and appears without message or sound.
            bool effect = !m_hold(gamemode) || f.spawnindex >= 0;
            sethold(f, spawn);
            if(effect) flageffect(i, m_hold(gamemode) ? 0 : team, drawnplace(f), f.spawnpos);
            f.blendtime = 0;
            athome(f);
            if(effect)
            {
                conoutf(CONMSG_GAMEINFO, "%s flag reset", whose(f));
                playsound(SND_FLAGRESET);
            }
        }

        void flagvisibility(int i, int invisible)
        {
            if(!m_ctf(gamemode) || !flags.inrange(i)) return;
            flag &f = flags[i];
            if(invisible > 0) f.vistime = 0;
            else if(!f.vistime) f.vistime = lastmillis;
        }

        void dropflag(fpsent *d, int i, int version, const vec &p)
        {
            if(!d || !m_ctf(gamemode) || !flags.inrange(i)) return;
            flag &f = flags[i];
            f.version = version;
            startblend(f);
            f.droppos = p;
            f.droptime = 1;
            clearpickup(i);
            f.dropangle = d->yaw;
            f.owner = NULL;
            if(!f.vistime) f.vistime = 1;
            f.droppos.z += 4;
            // Follows the clearpickup above, which frees the flag for everyone else. The dropper
            // has to leave FLAGRADIUS before touching it again, and so does not take it straight
            // back.
            d->flagpickup |= 1 << i;
            if(!droptofloor(f.droppos, 4, 0))
            {
                f.droppos = vec(-1, -1, -1);
                // Without a floor there is no place to slide to, so the blend just started is
                // cancelled.
                f.blendtime = 0;
            }
            conoutf(CONMSG_GAMEINFO, "%s dropped %s flag", subject(d), whose(f));
            playsound(SND_FLAGDROP);
        }

        // goal is the flag the score belongs to, and relay an optional second one. With a relay,
        // the effect runs from the goal's spawn to the relay's and the relay is sent home; without
        // one, the goal flag itself flies back from where it is drawn.
        void scoreflag(fpsent *d, int relay, int relayversion, int goal, int goalversion, int goalspawn, int team, int score, int dflags)
        {
            if(!d || !m_ctf(gamemode)) return;
            if(team >= 1 && team <= 2) scores[team - 1] = score;
            // a relay index outside the list counts as none
            if(!flags.inrange(relay)) relay = -1;
            if(flags.inrange(goal))
            {
                flag &g = flags[goal];
                g.version = goalversion;
                sethold(g, goalspawn);
                if(relay < 0) flageffect(goal, team, drawnplace(g), g.spawnpos);
                else
                {
                    flags[relay].version = relayversion;
                    flageffect(goal, team, g.spawnpos, flags[relay].spawnpos);
                }
                g.blendtime = 0;
                athome(relay >= 0 ? flags[relay] : g);
                d->flagpickup &= ~(1 << goal);
                // Comes after athome, which clears bits. A scorer still standing on the goal's
                // spawn is marked as touching it, so no new request goes out until they leave.
                if(d->feetpos().dist(g.spawnpos) < FLAGRADIUS) d->flagpickup |= 1 << goal;
            }
            if(d != player1)
            {
                fixedstring text;
                formatstring(text, "%d", score);
                particle_textcopy(d->abovehead(), text, PART_TEXT, 2000, 0x32FF64, 4.0f, -8);
            }
            d->flags = dflags;
            const char *side = team == localteam() ? "your" : "the enemy";
            conoutf(CONMSG_GAMEINFO, "%s scored for %s team", subject(d), side);
            playsound(SND_FLAGSCORE);
            if(score >= 10) conoutf(CONMSG_GAMEINFO, "%s team captured %d flags", side, score);
        }

        // Only asks the server; the flag stays with the player here until dropflag is called. The
        // message names no flag, so one is enough however many are carried.
        void trydropflag()
        {
            if(!m_ctf(gamemode)) return;
            loopv(flags) if(flags[i].owner == player1)
            {
                addmsg(MSG_TRY_DROP_FLAG, "rc", player1);
                return;
            }
        }

        // ---- drawing ----

        static void flagblip(const char *tex, fpsent *d, const vec &p, float s, float x0, float maxlen, float offx, float offy, float size)
        {
            float x, y;
            radarblip(d->pos, p, s, maxlen, x, y);
            settexture(tex, 3);
            // offx and offy say which point of the icon sits on the spot, in units of 225. For a
            // 22.5 blip, 0.05 * 225 = 11.25, exactly its middle. The 45 wide flag icon uses 4.2
            // and 40.8 instead, so the spot lies near one corner.
            drawhudquad(x0 + (x + 1 - offx) * 225, 45 + (y + 1 - offy) * 225, size, size);
        }

        void drawhud(fpsent *d, int w, int h) override
        {
            bool hold = m_hold(gamemode), blinkhalf = lastmillis % 1000 >= 500;
            if(d->state == ES_ALIVE) loopv(flags) if(flags[i].owner == d)
            {
                const flag &f = flags[i];
                int icon = hold ? 14 : (f.team == ctfteamflag(d->team) ? 13 : 12);
                drawicon(icon, d->quadmillis ? 1650 : 1490, 1650, 120);
                if(hold)
                {
                    glPushMatrix();
                    glScalef(2, 2, 1);
                    // Seconds left of 20 since pickup: after 7400 ms it shows 13, and it stops at
                    // 0. The doubled scale means 825 and 822 land at 1650 and 1644.
                    draw_textf("%d", d->quadmillis ? 905 : 825, 822, max(0, 20 - (lastmillis - f.owntime) / 1000));
                    glPopMatrix();
                }
                break;
            }
            drawradar(d, w, h);
            // Left edge of the radar in a space 1800 units high: at 1920 by 1080 the width is
            // 3200, which gives 2705.
            float s = radarscale(), x0 = float(w * 1800 / h - 495);
            if(hold) loopv(holdspawns) flagblip("packages/hud/blip_neutral.png", d, holdspawns[i].pos, s, x0, 0.9f, 0.05f, 0.05f, 22.5f);
            loopv(flags)
            {
                const flag &f = flags[i];
                if(!inplay(f)) continue;
                if(!hold) flagblip(f.team == localteam() ? "packages/hud/blip_blue.png" : "packages/hud/blip_red.png", d, f.spawnpos, s, x0, 0.9f, 0.05f, 0.05f, 22.5f);
                // A flag carried in ctf or protect shows for the first half of every second, while
                // in hold the blip stays and changes colour instead. Dropped flags blink faster,
                // 150 ms on and 150 off, and those without a floor are not shown.
                if(f.owner) { if(!hold && blinkhalf) continue; }
                else if(f.droptime && (f.droppos.x < 0 || lastmillis % 300 >= 150)) continue;
                const char *tex;
                if(hold) tex = f.owner && blinkhalf ? (ctfteamflag(f.owner->team) == localteam() ? "packages/hud/blip_blue_flag.png" : "packages/hud/blip_red_flag.png") : "packages/hud/blip_neutral_flag.png";
                else tex = f.team == localteam() ? "packages/hud/blip_blue_flag.png" : "packages/hud/blip_red_flag.png";
                flagblip(tex, d, flagplace(f), s, x0, 0.9f, 0.01875f, 0.18125f, 45);
            }
            if(!m_protect(gamemode) || m_efficiency(gamemode)) drawrespawnwait(d, w, h);
        }

        static bool athomebase(const flag &f, const vec &feet)
        {
            return insidebase(f.spawnpos, feet);
        }

        void rendergame() override
        {
            bool hold = m_hold(gamemode), blinkhalf = lastmillis % 1000 >= 500;
            loopv(flags)
            {
                flag &f = flags[i];
                if(f.droptime && f.droppos.x < 0) continue;
                if(hold && f.spawnindex < 0) continue;
                const char *model;
                if(hold) model = f.owner && blinkhalf ? (ctfteamflag(f.owner->team) == localteam() ? "flags/blue" : "flags/red") : "flags/neutral";
                else model = f.team == localteam() ? "flags/blue" : "flags/red";
                float yaw;
                vec pos = interpflagpos(f, yaw);
                bool home = !f.owner && !f.droptime;
                if(hold)
                {
                    float frac = lastmillis / 1000.0f - floorf(lastmillis / 1000.0f);
                    rendermodel(home ? &f.light : NULL, model, ANIM_MAPMODEL | ANIMF_LOOP, pos, yaw, 0,
                                home ? MDL_CULL_VIEW | MDL_GHOST : MDL_CULL_VIEW | MDL_LIGHT_WORLD | MDL_GHOST, NULL, NULL, 0, 0, 0.5f + fabsf(frac - 0.5f));
                }
                float trans = 1;
                // A hidden flag is drawn at 0.3. Once visible it grows to full strength within a
                // second: after 250 ms it stands at 0.3 + 0.7 * 0.25 = 0.475.
                if(!f.vistime) trans = 0.3f;
                else if(lastmillis - f.vistime < 1000) trans = 0.3f + 0.7f * (lastmillis - f.vistime) / 1000.0f;
                int mdlflags = MDL_CULL_VIEW | MDL_CULL_OCCLUDED | MDL_BLOBSHADOW_DYN;
                rendermodel(home ? &f.light : NULL, model, ANIM_MAPMODEL | ANIMF_LOOP, pos, yaw, 0, home ? mdlflags : mdlflags | MDL_LIGHT_WORLD, NULL, NULL, 0, 0, trans);
                // In protect, a carrier inside the flag's own base is joined to its spawn by a
                // flare. lastbase remembers the flag, so the burst of homeeffect comes only on
                // entering and not in every frame.
                if(m_protect(gamemode) && canaddparticles() && f.owner && athomebase(f, f.owner->feetpos()))
                {
                    int own = ctfteamflag(f.owner->team) == localteam();
                    particle_flare(pos, f.spawnpos, 0, PART_LIGHTNING, own ? 0x2222FF : 0xFF2222, 1.0f);
                    if(!flags.inrange(f.owner->lastbase)) homeeffect(pos, own);
                    f.owner->lastbase = i;
                }
            }
            if(m_protect(gamemode) && canaddparticles())
            {
                loopv(players)
                {
                    fpsent *p = players[i];
                    if(!flags.inrange(p->lastbase)) continue;
                    const flag &f = flags[p->lastbase];
                    // The counterpart of the step above: once the player no longer holds that flag
                    // inside its base, lastbase is cleared and a second burst marks the end.
                    // Clearing it is what allows the entry burst to appear again later.
                    if(f.owner == p && athomebase(f, p->feetpos())) continue;
                    p->lastbase = -1;
                    homeeffect(drawnplace(f), ctfteamflag(p->team) == localteam());
                }
            }
        }

        static void homeeffect(const vec &at, bool own)
        {
            int color = own ? 0x2020FF : 0x802020;
            particle_fireball(at, 4.8f, PART_EXPLOSION, 250, color, 4.8f);
            particle_splash(PART_SPARK, 50, 250, at, color, 0.24f, 150, 2);
        }
    };

    extern ctfclientmode ctfmode;

    // the parser's rows of the capture and flag messages: each read in full, then handed to its mode object
    extern void parsemodemessage(int type, ucharbuf &p, char *text, int len);
}

#endif
