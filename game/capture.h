// The capture modes on the client: the bases the server converts, the ammunition
// they hold, their blips and labels, and where a team spawns. The object, its
// settings and its command live in client.cpp; tests read the records here.
#ifndef BRIM_CAPTURE_H
#define BRIM_CAPTURE_H

#include "game.h"

namespace game
{
    // capturetether switches the lightning between players and bases, autorepammo the automatic
    // ammunition request, and basenumbers turns radar dots into numbers and adds the number to
    // named bases.
    extern int capturetether, autorepammo, basenumbers;

    static inline float radarscale()
    {
        // A third of the map's larger half-extent: radii of 1536 and 900 give 512. The lower limit
        // is applied last, so it wins if the two limits ever cross.
        float s = max(minimapradius.x, minimapradius.y) / 3;
        if(s > maxradarscale) s = float(maxradarscale);
        if(s < minradarscale) s = float(minradarscale);
        return s;
    }

    // feet within 64 in the plane and 24 in height
    static inline bool insidebase(const vec &base, const vec &p)
    {
        // Squares are compared to save a root, 4096 being 64 squared. Offsets of 40 and 50 give
        // 4100, just outside. Both limits are inclusive, and height is tested apart, making the
        // zone a flat cylinder.
        float dx = base.x - p.x, dy = base.y - p.y;
        return dx * dx + dy * dy <= 4096 && fabsf(base.z - p.z) <= 24;
    }

    // a textured quad in HUD units
    static inline void drawhudquad(float x, float y, float w, float h)
    {
        // The corners go in a zigzag, left to right and then the next row, as a strip needs to
        // fill the quad. The caller binds the texture first.
        glBegin(GL_TRIANGLE_STRIP);
        glTexCoord2f(0, 0); glVertex2f(x, y);
        glTexCoord2f(1, 0); glVertex2f(x + w, y);
        glTexCoord2f(0, 1); glVertex2f(x, y + h);
        glTexCoord2f(1, 1); glVertex2f(x + w, y + h);
        glEnd();
    }

    // the radar offset of a point: toward the viewer, shortened to maxlen, turned by the camera
    static inline void radarblip(const vec &viewer, const vec &p, float s, float maxlen, float &x, float &y)
    {
        // viewer is copied because sub and div work in place. After the division a distance of s
        // is 1 on the radar.
        vec q = vec(viewer).sub(p).div(s);
        float len = sqrtf(q.x * q.x + q.y * q.y);
        // A far base slides to the rim but keeps its direction: with maxlen 0.85, an offset of 3,
        // 4 has length 5 and becomes 0.51, 0.68. The second test avoids dividing by zero when
        // maxlen is 0.
        if(len >= maxlen && len > 0) { q.x *= maxlen / len; q.y *= maxlen / len; }
        // Turning by the negative yaw cancels the camera's own turn, so the blips move round as
        // the player looks about.
        float yaw = -camera1->yaw * RAD, c = cosf(yaw), sn = sinf(yaw);
        x = c * q.x - sn * q.y;
        y = c * q.y + sn * q.x;
    }

    // Keeps the client's picture of the bases. setup() builds the list from the map, the server's
    // messages then change owners, attackers, progress and ammunition, and the drawing and bot
    // methods read the result. A base's index is its name everywhere: in messages, in a player's
    // lastbase and lastrepammo, and as a bot's target; on screen it is shown as index plus one.
    // The order of bases must therefore not change after setup().
    struct captureclientmode : clientmode
    {
        struct baseinfo
        {
            vec pos;
            // An empty owner means a neutral base, and an empty enemy means nobody is converting
            // it. These are team names, compared as strings.
            fixedstring owner, enemy;
            // Where ammunition and effects are shown, above the model; distances to the base are
            // measured from pos instead.
            vec ammopos;
            fixedstring name, info;
            entitylight light;
            // ammotype is used with three offsets: type 3 is itemstats[2], the player's ammo[3]
            // and entity type 10.
            int ammotype, ammo, converted;

            baseinfo() : pos(0, 0, 0), ammopos(0, 0, 0), ammotype(0), ammo(0), converted(0) { owner[0] = enemy[0] = name[0] = info[0] = '\0'; }
            // The type comes unchecked from the map and the server, so ask this before item(),
            // which would otherwise index outside the six ammunition entries.
            bool valid() const { return ammotype >= 1 && ammotype <= 6; }
            const itemstat &item() const { return itemstats[ammotype - 1]; }
        };

        struct score
        {
            fixedstring team;
            int total;
        };

        vector<baseinfo> bases;
        vector<score> scores;

        void preload() override
        {
            // The same three names are chosen in rendergame(), so a model changed there must be
            // changed here too. Blue is the local player's team and red any other, whatever the
            // teams are called.
            static const char * const models[] = { "base/neutral", "base/red", "base/blue" };
            for(const char *m : models) preloadmodel(m);
        }

        // Three tenths of the height, so 1000 gives 300. The product comes first because 12 / 40
        // in integers would be 0.
        int clipconsole(int w, int h) override { (void)w; return 12 * h / 40; }

        void setup() override
        {
            // Emptied first, so that a second setup does not append the new map's bases to the old
            // ones.
            bases.shrink(0);
            scores.shrink(0);
            const vector<extentity *> &ents = entities::getents();
            loopv(ents)
            {
                const extentity &e = *ents[i];
                // Skipping other entities means a base's index counts bases only and differs from
                // its entity index.
                if(e.type != ET_BASE) continue;
                baseinfo &b = bases.add();
                b.pos = e.o;
                b.ammopos = b.pos;
                // Lifts the point to the top of the model; the neutral model's height serves for
                // bases of each colour.
                abovemodel(b.ammopos, "base/neutral");
                b.ammopos.z += 3;
                b.ammotype = e.attr1;
                fixedstring alias;
                formatstring(alias, "base_%d", e.attr2);
                // A map can name a base by defining an alias such as base_2 for attr2 2. Without
                // one the name stays empty and labels fall back to the number.
                const char *name = getalias(alias);
                copystring(b.name, name ? name : "", 260);
                b.light = e.light;
            }
        }

        int respawnwait(fpsent *d) override
        {
            if(m_regencapture(gamemode)) return -1;
            // Whole seconds left of five, counted from the last pain: 2300 ms after it, 2300 /
            // 1000 is 2 and the wait is 3. From 5000 ms on it is 0.
            return max(0, 5 - (lastmillis - d->lastpain) / 1000);
        }

        const char *prefixnextmap() override { return "capture_"; }
        bool hidefrags() override { return true; }

        // Returns NULL for a team the server has sent no score for. The pointer goes into scores,
        // so do not hold it while entries are added.
        score *findscore(const char *team)
        {
            loopv(scores) if(!strcmp(scores[i].team, team)) return &scores[i];
            return NULL;
        }

        int getteamscore(const char *team) override
        {
            const score *s = findscore(team);
            return s ? s->total : 0;
        }

        void getteamscores(vector<teamscore> &list) override
        {
            // Adds to the caller's list without emptying it. Teams with no score yet are left out
            // rather than listed with 0.
            loopv(scores)
            {
                teamscore &t = list.add();
                t.team = scores[i].team;
                t.score = scores[i].total;
            }
        }

        void senditems(packetbuf &p) override
        {
            putint(p, MSG_CAPTURE_BASES);
            // The count goes first, then four integers for each base, so the reader knows where
            // the list ends. The sending order fixes the indices used in later messages.
            putint(p, bases.length());
            loopv(bases)
            {
                const baseinfo &b = bases[i];
                putint(p, b.ammotype);
                // Coordinates travel in sixteenths of a unit, so 100.5 is sent as 1608 and
                // anything finer is cut off.
                putint(p, int(b.pos.x * 16));
                putint(p, int(b.pos.y * 16));
                putint(p, int(b.pos.z * 16));
            }
        }

        void checkitems(fpsent *d) override
        {
            // Only the living local player asks for himself; regeneration capture has its own
            // message for giving ammunition, handled by regen().
            if(m_regencapture(gamemode) || !autorepammo || d != player1 || d->state != ES_ALIVE) return;
            vec f = d->feetpos();
            loopv(bases)
            {
                const baseinfo &b = bases[i];
                // The 12 units make automatic requests need a place close to the base's centre,
                // much tighter than the zone itself. valid() has to come before item() is used
                // below.
                if(!b.valid() || !insidebase(b.pos, f) || strcmp(b.owner, d->team) || b.pos.dist(f) >= 12) continue;
                // Without this memory a request would go out on each call while the player stands
                // there.
                if(d->lastrepammo == i) return;
                if(b.ammo > 0 && player1->ammo[b.ammotype] < b.item().maximum) addmsg(MSG_REPLENISH_AMMO, "rc", d);
                // Noted even if nothing was asked for, so a base that was empty on arrival is not
                // asked again until the player has stepped away.
                d->lastrepammo = i;
                return;
            }
            // Reached only when no base is close enough, which arms the next visit.
            d->lastrepammo = -1;
        }

        // the repammo command: the server checks ownership and distance
        void replenishammo()
        {
            if(!m_capture(gamemode) || m_regencapture(gamemode)) return;
            vec f = player1->feetpos();
            loopv(bases)
            {
                const baseinfo &b = bases[i];
                // Being full at a base the player stands in cancels the request. Outside any base
                // the message is still sent, and the server decides.
                if(b.valid() && insidebase(b.pos, f) && player1->ammo[b.ammotype] >= b.item().maximum) return;
            }
            addmsg(MSG_REPLENISH_AMMO, "rc", player1);
        }

        // how far a base is from the nearest base held by another team
        float enemydist(int j)
        {
            // Doubles as the answer for "no other team holds a base", which pickbase() tests for.
            float best = 1e10f;
            const baseinfo &b = bases[j];
            loopv(bases)
            {
                const baseinfo &o = bases[i];
                // Neutral bases are passed over, and so is base j itself, since its owner equals
                // its own.
                if(o.owner[0] && strcmp(o.owner, b.owner)) best = min(best, b.pos.dist(o.pos));
            }
            return best;
        }

        // Picks the base a player should spawn near, or -1. With owned bases 400 and 900 units
        // from the enemy, regeneration capture takes the one at 900 and plain capture the one at
        // 400, nearer the front.
        int pickbase(fpsent *d)
        {
            int best = -1;
            float bestdist = 0;
            if(m_regencapture(gamemode))
            {
                loopv(bases) if(!strcmp(bases[i].owner, d->team) && !bases[i].enemy[0])
                {
                    float dist = enemydist(i);
                    // Here a base with no enemy base on the map counts as the farthest, so it can
                    // be chosen. Contested bases are not considered at all.
                    if(best < 0 || dist > bestdist) { best = i; bestdist = dist; }
                }
                return best;
            }
            // The first round takes uncontested bases only; the second admits contested ones and
            // runs only if the first found none.
            loopk(2)
            {
                loopv(bases) if(!strcmp(bases[i].owner, d->team) && (k || !bases[i].enemy[0]))
                {
                    float dist = enemydist(i);
                    // The 1e10 test drops bases with no enemy to measure against, and best < 0 is
                    // what lets the first candidate in, as bestdist starts at 0.
                    if(dist < 1e10f && (best < 0 || dist < bestdist)) { best = i; bestdist = dist; }
                }
                if(best >= 0) return best;
            }
            // Reached when no other team holds a base: a contested base of our own then still
            // draws spawns. Otherwise -1 leaves the place open.
            loopv(bases) if(!strcmp(bases[i].owner, d->team) && bases[i].enemy[0]) return i;
            return -1;
        }

        void pickspawn(fpsent *d) override
        {
            int j = pickbase(d);
            // With no suitable base, -1 in place of a start's index leaves the choice to
            // findplayerspawn().
            if(j < 0) { findplayerspawn(d, -1, 0); return; }
            const vec &pos = bases[j].pos;
            const vector<extentity *> &ents = entities::getents();
            int nearest = -1, second = -1;
            float nearestdist = 0, seconddist = 0;
            loopv(ents)
            {
                const extentity &e = *ents[i];
                // Only player starts with tag 0 take part, matching the 0 handed to
                // findplayerspawn().
                if(e.type != ET_PLAYERSTART || e.attr2 != 0) continue;
                float dist = e.o.dist(pos);
                if(nearest < 0 || dist < nearestdist)
                {
                    // The old nearest moves down before it is replaced. Distances 300, 100, 200
                    // leave 100 as nearest and 200 as second.
                    second = nearest; seconddist = nearestdist;
                    nearest = i; nearestdist = dist;
                }
                else if(second < 0 || dist < seconddist) { second = i; seconddist = dist; }
            }
            // A random bit spreads team mates over the two closest starts. If there is just one,
            // second is still -1, the same value as in the case without a base.
            findplayerspawn(d, (randomMT() & 1) ? nearest : second, 0);
        }

        // ---- the bots' goals ----

        // bots of d's team already defending base j, and alive human team mates within reach of it
        int basedefenders(fpsent *d, int j, float reach, vector<int> &defenders)
        {
            // Bots are found by their declared goal, so one still on its way counts. The call
            // fills a list that the callers have emptied beforehand.
            ai::checkothers(defenders, d, ai::BOTSTATE_DEFEND, ai::BOTTARGET_AFFINITY, j, true);
            if(m_teammode(gamemode)) loopv(players)
            {
                fpsent *o = players[i];
                // Humans have no such goal and are counted by position instead. Bots are skipped
                // here because the call above has dealt with them, and the find() keeps a client
                // from being listed twice.
                if(o == d || o->ai || o->state != ES_ALIVE || strcmp(o->team, d->team) || defenders.find(o->clientnum) >= 0) continue;
                if(o->feetpos().squaredist(bases[j].pos) <= reach * reach) defenders.add(o->clientnum);
            }
            return defenders.length();
        }

        // valid() stands before item() so that a bad type ends the test before the table is
        // indexed.
        bool canrefill(fpsent *d, const baseinfo &b) const { return b.ammo > 0 && b.valid() && d->ammo[b.ammotype] < b.item().maximum; }

        void aifind(fpsent *d, ai::aistate &b, vector<ai::interest> &interests) override
        {
            (void)b;
            vec f = d->feetpos();
            // Static to reuse its memory between calls, so it holds the last base's defenders
            // until it is emptied again.
            static vector<int> defenders;
            loopv(bases)
            {
                const baseinfo &base = bases[i];
                defenders.setsize(0);
                int guards = basedefenders(d, i, 64, defenders);
                int need = 0;
                // Only regeneration capture gives a need: 2 if the base can refill ammunition, 1
                // if only health is short.
                if(m_regencapture(gamemode)) need = canrefill(d, base) ? 2 : (d->health < 100 ? 1 : 0);
                bool own = !strcmp(base.owner, d->team);
                // Two reasons to go: one of our bases can serve a need, or nobody guards a base
                // that is not ours or is under attack. A quiet base of our own with no need is
                // ignored.
                if(!((need > 0 && own) || (!guards && (!own || base.enemy[0])))) continue;
                float score = f.squaredist(base.pos);
                // Lower scores win, so need pulls strongly: a base 1000 units off scores 1000000,
                // but 5000 with need 2, as if it were about 71 units away.
                if(need > 0) score /= need * 100;
                interests.add(ai::interest(ai::BOTSTATE_DEFEND, ai::closestwaypoint(base.pos, 64, false), i, ai::BOTTARGET_AFFINITY, score));
            }
        }

        bool aidefend(fpsent *d, ai::aistate &b) override
        {
            // The target was stored earlier and may no longer fit the list. The ai pointer is
            // tested because it is written through further down.
            if(!bases.inrange(b.target) || !d->ai) return false;
            const baseinfo &base = bases[b.target];
            // In plain capture this is true at once; in regeneration capture the bot must be at
            // 100 health or more with nothing to refill.
            bool settled = !m_regencapture(gamemode) || (d->health >= 100 && !canrefill(d, base));
            // Work is left at this base, so the bot stays close with walk 0 and the narrowest
            // wander.
            if(strcmp(base.owner, d->team) || base.enemy[0] || !settled) return ai::defend(d, b, base.pos, 64, 128, 0);
            static vector<int> defenders;
            defenders.setsize(0);
            int walk = 0;
            // The reach is 128 here against 64 in aifind(), so a team mate just outside the base
            // still counts as cover.
            if(!basedefenders(d, b.target, 128, defenders))
            {
                walk = 1;
                b.since = lastmillis;
            }
            else if(lastmillis - b.since >= (201 - d->skill) * 33)
            {
                d->ai->wipepending = true;
                return true;
            }
            else
            {
                walk = 2;
                b.since = lastmillis;
            }
            // Wander grows with walk: 1 gives 256 units and 2 gives 384, so a bot with company
            // roams farther.
            return ai::defend(d, b, base.pos, 64, (walk + 1) * 128, walk);
        }

        bool aipursue(fpsent *d, ai::aistate &b) override
        {
            // Bases do not move, so pursuing one is defending it. The kind is rewritten in the
            // bot's own state, and the change outlasts this call.
            b.kind = ai::BOTSTATE_DEFEND;
            return aidefend(d, b);
        }

        // ---- the server's base messages, each read in full by the parser first ----

        void setbase(int i, int ammotype, const char *owner, const char *enemy, int converted, int ammo)
        {
            // The index comes from the server. Unlike updatebase() this sets the state silently,
            // with no sound or console line, and it also sets the ammunition type.
            if(!bases.inrange(i)) return;
            baseinfo &b = bases[i];
            b.ammotype = ammotype;
            copystring(b.owner, owner, 260);
            copystring(b.enemy, enemy, 260);
            b.converted = converted;
            b.ammo = ammo;
        }

        void baselabel(char *out, const char *verb, const char *team, const baseinfo &b, int n)
        {
            // n counts from 1. With team red and verb captured the forms are "red captured base
            // 3", "red captured bridge (3)" and "red captured bridge".
            if(!b.name[0]) formatstring(out, "%s %s base %d", team, verb, n);
            else if(basenumbers) formatstring(out, "%s %s %s (%d)", team, verb, b.name, n);
            else formatstring(out, "%s %s %s", team, verb, b.name);
        }

        void updatebase(int i, const char *owner, const char *enemy, int converted, int ammo)
        {
            if(!m_capture(gamemode) || !bases.inrange(i)) return;
            baseinfo &b = bases[i];
            fixedstring msg;
            // The stored owner is still the old one here; the new values are copied only after the
            // comparisons, or no change would be noticed. A base passing straight from one team to
            // another is reported as captured, not as lost.
            if(!owner[0] && b.owner[0])
            {
                baselabel(msg, "lost", b.owner, b, i + 1);
                conoutf(CONMSG_GAMEINFO, "%s", msg);
                if(!strcmp(b.owner, player1->team)) playsound(SND_BASELOST);
            }
            else if(owner[0] && strcmp(b.owner, owner))
            {
                baselabel(msg, "captured", owner, b, i + 1);
                conoutf(CONMSG_GAMEINFO, "%s", msg);
                if(!strcmp(owner, player1->team)) playsound(SND_BASECAPTURED);
            }
            // Any change of owner throws sparks: green for neutral, blue for the local team, red
            // for others.
            if(strcmp(b.owner, owner))
                particle_splash(PART_SPARK, 200, 250, b.ammopos, !owner[0] ? 0x208020 : (!strcmp(owner, player1->team) ? 0x2020FF : 0x802020), 0.24f, 150, 2);
            copystring(b.owner, owner, 260);
            copystring(b.enemy, enemy, 260);
            b.converted = converted;
            // Only a rise is announced, so using up ammunition stays quiet. The old count is
            // needed here and is replaced at the end.
            if(ammo > b.ammo)
            {
                playsound(SND_ITEMSPAWN, &b.pos);
                int icon = b.valid() ? b.item().icon : -1;
                // The icon number is split into its low two bits and the rest, so 6 is passed as 2
                // and 1. ammopos is copied first because add() changes its vector.
                if(icon >= 0) particle_icon(vec(b.ammopos).add(vec(0, 0, 5 + 1)), icon & 3, icon >> 2, PART_HUD_ICON, 2000, 0xFFFFFF, 2.0f, -8);
            }
            b.ammo = ammo;
        }

        void setscore(int base, const char *team, int total)
        {
            if(!m_capture(gamemode)) return;
            // A team's entry is made when its first score arrives.
            score *s = findscore(team);
            if(!s)
            {
                s = &scores.add();
                copystring(s->team, team, 260);
            }
            // The server sends the new total, not an increase, so a repeated message does no harm
            // to the score.
            s->total = total;
            // A total of 10000 or more is the signal for holding all bases, so it is announced in
            // words and never drawn as a number.
            if(total >= 10000)
            {
                conoutf(CONMSG_GAMEINFO, "team %s captured all bases", team);
                return;
            }
            // The number rises over the base only if the index exists and the scoring team is its
            // owner.
            if(bases.inrange(base) && !strcmp(bases[base].owner, team))
            {
                fixedstring text;
                formatstring(text, "%d", total);
                int color = m_teammode(gamemode) && !strcmp(team, player1->team) ? 0x6496FF : 0xFF4B19;
                // text is a local buffer, hence the copying variant; label() can pass its text
                // directly because that lives in the base.
                particle_textcopy(vec(bases[base].ammopos).add(vec(0, 0, 6)), text, PART_TEXT, 2000, color, 4.0f, -8);
            }
        }

        void replenished(fpsent *d, int type)
        {
            // type indexes itemstats below, so a value outside 1 to 6 must stop here. Adding 7
            // turns it into the entity type: 3 becomes 10.
            if(!d || !m_capture(gamemode) || type < 1 || type > 6) return;
            entities::repammo(d, type + 7, d == player1);
            int icon = itemstats[type - 1].icon;
            if(icon >= 0) particle_icon(vec(d->abovehead()), icon & 3, icon >> 2, PART_HUD_ICON_GREY, 2000, 0xFFFFFF, 2.0f, -8);
        }

        void regen(fpsent *d, int health, int armour, int type, int ammo)
        {
            if(!d || !m_capture(gamemode)) return;
            // These are new absolute values, not amounts to add. An unknown ammunition type skips
            // only the ammunition.
            d->health = health;
            d->armour = armour;
            if(type >= 1 && type <= 6) d->ammo[type] = ammo;
        }

        // ---- drawing ----

        int teamcolor(const char *team, int own, int other) const { return !strcmp(team, player1->team) ? own : other; }

        // Draws one group of bases: 0 for our own, 1 for neutral, 2 for those of others, 3 for
        // those being converted by another team.
        void drawblips(fpsent *d, float s, int type, bool skipenemy)
        {
            const float blipsize = basenumbers ? 0.1f : 0.05f;
            float fw = 1, fh = 1;
            if(basenumbers)
            {
                int w, h;
                text_bounds(" ", w, h);
                fw = float(w); fh = float(h);
            }
            loopv(bases)
            {
                const baseinfo &b = bases[i];
                if(skipenemy && b.enemy[0]) continue;
                switch(type)
                {
                    // The continue goes on to the next base, since a switch catches only break.
                    case 0: if(!b.owner[0] || strcmp(b.owner, player1->team)) continue; break;
                    case 1: if(b.owner[0]) continue; break;
                    case 2: if(!b.owner[0] || !strcmp(b.owner, player1->team)) continue; break;
                    case 3: if(!b.enemy[0] || !strcmp(b.enemy, player1->team)) continue; break;
                }
                float x, y;
                // Taking the blip's size off the radius keeps it inside the rim: 0.85 for numbers
                // and 0.9 for dots.
                radarblip(d->pos, b.pos, s, 0.95f - blipsize, x, y);
                if(basenumbers)
                {
                    fixedstring num;
                    formatstring(num, "%d", i + 1);
                    int tw, th;
                    text_bounds(num, tw, th);
                    // Works in blip units, which drawhud() scales: 0.85 / 0.1 / 2 is 4.25 blips,
                    // and at 45 each that is 191.25, the same as 0.85 of the radar's 225.
                    // Subtracting the text's size centres the number.
                    draw_text(num, int((fw * x / blipsize - tw) / 2), int((fh * y / blipsize - th) / 2));
                }
                else drawhudquad((fw * x / blipsize - fw) / 2, (fh * y / blipsize - fh) / 2, fw, fh);
            }
        }

        void drawhud(fpsent *d, int w, int h) override
        {
            drawradar(d, w, h);
            // The HUD is 1800 units high, so 1920 by 1080 is 3200 wide and x0 is 2705. The radar's
            // centre is then 225 further right, at 2930.
            float s = radarscale(), x0 = float(w * 1800 / h - 495);
            bool blink = lastmillis % 1000 >= 500;
            // Tied to blipsize in drawblips(): both are 450 times that size, so change them
            // together.
            const float g = basenumbers ? 45 : 22.5f;
            static const char * const blips[3] = { "packages/hud/blip_blue.png", "packages/hud/blip_grey.png", "packages/hud/blip_red.png" };
            static const char * const digits[3] = { "digit_blue", "digit_grey", "digit_red" };
            float fw = 1, fh = 1;
            if(basenumbers)
            {
                pushfont();
                // Set before measuring, because the bounds depend on the current font. The grey
                // digits give the scale for all three colours.
                setfont(digits[1]);
                int tw, th;
                text_bounds(" ", tw, th);
                fw = float(tw); fh = float(th);
            }
            glPushMatrix();
            glTranslatef(x0 + 225, 270, 0);
            glScalef(g / fw, g / fh, 1);
            // In one half second contested bases show in their owner's colour; in the other they
            // are left out of the first three passes, and those attacked by another team appear in
            // red. This makes them flash.
            loopk(4)
            {
                if(k == 3 && !blink) break;
                int colour = k < 3 ? k : 2;
                if(basenumbers) setfont(digits[colour]);
                else settexture(blips[colour], 3);
                drawblips(d, s, k, k < 3 && blink);
            }
            glPopMatrix();
            if(basenumbers) popfont();
            drawrespawnwait(d, w, h);
        }

        void tether(fpsent *p)
        {
            // The old base is kept for comparison, as lastbase is worked out afresh on each call.
            int old = p->lastbase;
            p->lastbase = -1;
            // The middle of the body: eyes at 100 with 14 below and 1 above give 93.5.
            vec pos(p->pos.x, p->pos.y, p->pos.z + (p->aboveeye - p->eyeheight) / 2);
            if(p->state == ES_ALIVE)
            {
                vec f = p->feetpos();
                loopv(bases)
                {
                    baseinfo &b = bases[i];
                    // A tether is for a player who holds the base or is converting it; others in
                    // the zone get none.
                    if(!insidebase(b.pos, f) || (strcmp(b.owner, p->team) && strcmp(b.enemy, p->team))) continue;
                    // Feet in game-clip material end the search, unless a base has already been
                    // found.
                    if(p->lastbase < 0 && (lookupmaterial(f) & MATF_CLIP) == MAT_GAMECLIP) break;
                    particle_flare(pos, vec(b.ammopos.x, b.ammopos.y, b.ammopos.z - 5 - 4.4f), 0, PART_LIGHTNING, teamcolor(p->team, 0x2222FF, 0xFF2222), 1.0f);
                    // Played only on arrival, when the last call found no base.
                    if(old < 0) arrivaleffect(pos, p->team);
                    p->lastbase = i;
                }
            }
            // Covers leaving and dying alike, since a dead player skips the search and keeps -1.
            if(p->lastbase < 0 && old >= 0) arrivaleffect(pos, p->team);
        }

        void arrivaleffect(const vec &pos, const char *team)
        {
            int color = teamcolor(team, 0x2020FF, 0x802020);
            particle_fireball(pos, 4.8f, PART_EXPLOSION, 250, color, 4.8f);
            particle_splash(PART_SPARK, 50, 250, pos, color, 0.24f, 150, 2);
        }

        void rendergame() override
        {
            if(capturetether && canaddparticles())
            {
                // The local player is left out here and handled once below, whether or not the
                // list contains him.
                loopv(players) if(players[i] != player1) tether(players[i]);
                tether(player1);
            }
            bool regen = m_regencapture(gamemode);
            loopv(bases)
            {
                baseinfo &b = bases[i];
                const char *model = !b.owner[0] ? "base/neutral" : (!strcmp(b.owner, player1->team) ? "base/blue" : "base/red");
                const int flags = MDL_CULL_VIEW | MDL_CULL_OCCLUDED | MDL_BLOBSHADOW;
                rendermodel(&b.light, model, ANIM_MAPMODEL | ANIMF_LOOP, b.pos, 0, 0, flags, NULL, NULL, 0, 0, 1.0f);
                int color = !b.owner[0] ? 0x208020 : teamcolor(b.owner, 0x2020FF, 0x802020);
                regular_particle_flame(PART_FLAME, vec(b.ammopos).sub(vec(0, 0, 4.5f)), 1.0f, 0.5f, color, 3, 2.0f, 200, 600, -15);
                if(b.valid())
                {
                    const char *ammo = entities::entmdlname(b.ammotype + 7);
                    if(ammo && regen)
                    {
                        vec p = b.ammopos, top(0, 0, 0);
                        abovemodel(top, ammo);
                        // top started at zero, so top.z is the model's height: half of it centres
                        // the model on the point, and the sine adds a slight bob of 0.05.
                        p.z -= top.z / 2 - sinf(lastmillis / 100.0f) / 20;
                        rendermodel(&b.light, ammo, ANIM_MAPMODEL | ANIMF_LOOP, p, lastmillis / 10.0f, 0, flags, NULL, NULL, 0, 0, 1.0f);
                    }
                    // the server gives at most 5; a hostile count must not stall the frame
                    else if(ammo) loopj(min(b.ammo, 5))
                    {
                        // Five fixed places 72 degrees apart, going round once in 4 seconds. Two
                        // pieces sit in neighbouring places rather than opposite each other.
                        float angle = 2 * M_PI * (lastmillis / 4000.0f + j / 5.0f);
                        vec p = vec(b.pos).add(vec(10 * cosf(angle), 10 * sinf(angle), 4));
                        rendermodel(&b.light, ammo, ANIM_MAPMODEL | ANIMF_LOOP, p, 0, 0, flags, NULL, NULL, 0, 0, 1.0f);
                    }
                }
                label(b, i + 1);
            }
        }

        void label(baseinfo &b, int n)
        {
            int textcolor = 0x1EC850, meter = -1, c1 = 0, c2 = 0;
            // A neutral base under conversion is labelled with the converting team, so team is
            // empty only when there is neither owner nor attacker.
            const char *team = b.owner[0] ? b.owner : b.enemy;
            if(!team[0])
            {
                if(!b.name[0]) formatstring(b.info, "base %d", n);
                else if(basenumbers) formatstring(b.info, "%s (%d)", b.name, n);
                else copystring(b.info, b.name, 260);
            }
            else
            {
                if(!b.name[0]) formatstring(b.info, "base %d: %s", n, team);
                else if(basenumbers) formatstring(b.info, "%s (%d): %s", b.name, n, team);
                else formatstring(b.info, "%s: %s", b.name, team);
                bool own = !strcmp(team, player1->team);
                textcolor = own ? 0x6496FF : 0xFF4B19;
                // A neutral base gets a one-coloured meter; an owned one under attack gets a
                // two-coloured one, with the attacker's colour first. A quiet base keeps -1 and
                // shows none.
                if(!b.owner[0]) { meter = PART_METER; c1 = own ? 0x3219FF : 0xFF1932; }
                else if(b.enemy[0]) { meter = PART_METER_VS; c1 = own ? 0xFF1932 : 0x3219FF; c2 = own ? 0x3219FF : 0xFF1932; }
            }
            if(b.info[0]) particle_text(vec(b.ammopos).add(vec(0, 0, 5)), b.info, PART_TEXT, 1, textcolor, 2.0f, 0);
            // An owned base has twice as far to go: 7 fills half the meter on a neutral base and a
            // quarter on an owned one.
            if(meter >= 0) particle_meter(vec(b.ammopos).add(vec(0, 0, 8)), b.converted / (b.owner[0] ? 28.0f : 14.0f), meter, 1, c1, c2, 2.0f);
        }
    };

    extern captureclientmode capturemode;
}

#endif
