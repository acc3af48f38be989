// The game's tables, the player record and spawning, the game frame with the
// engine hooks, damage, death and scores, and the camera, spectating and
// the gameplay HUD.
#include "game.h"

// ---- tables ------------------------------------------------------------------

const gamemodeinfo gamemodes[NUMGAMEMODES] =
{
    { "SP", MF_LOCAL | MF_CLASSICSP, NULL },
    { "DMSP", MF_LOCAL | MF_DMSP, NULL },
    { "demo", MF_DEMO | MF_LOCAL, NULL },
    { "ffa", MF_LOBBY, "Free For All: Collect items for ammo. Frag everyone to score points." },
    { "coop edit", MF_EDIT, "Cooperative Editing: Edit maps with multiple players simultaneously." },
    { "teamplay", MF_TEAMMODE | MF_LONGGAME, "Teamplay: Collect items for ammo. Frag \fs\f3the enemy team\fr to score points for \fs\f1your team\fr." },
    { "instagib", MF_NOITEMS | MF_INSTA, "Instagib: You spawn with full rifle ammo and die instantly from one shot. There are no items. Frag everyone to score points." },
    { "instagib team", MF_TEAMMODE | MF_NOITEMS | MF_INSTA | MF_LONGGAME, "Instagib Team: You spawn with full rifle ammo and die instantly from one shot. There are no items. Frag \fs\f3the enemy team\fr to score points for \fs\f1your team\fr." },
    { "efficiency", MF_NOITEMS | MF_EFFICIENCY, "Efficiency: You spawn with all weapons and armour. There are no items. Frag everyone to score points." },
    { "efficiency team", MF_TEAMMODE | MF_NOITEMS | MF_EFFICIENCY | MF_LONGGAME, "Efficiency Team: You spawn with all weapons and armour. There are no items. Frag \fs\f3the enemy team\fr to score points for \fs\f1your team\fr." },
    { "tactics", MF_NOITEMS | MF_TACTICS, "Tactics: You spawn with two random weapons and armour. There are no items. Frag everyone to score points." },
    { "tactics team", MF_TEAMMODE | MF_NOITEMS | MF_TACTICS | MF_LONGGAME, "Tactics Team: You spawn with two random weapons and armour. There are no items. Frag \fs\f3the enemy team\fr to score points for \fs\f1your team\fr." },
    { "capture", MF_TEAMMODE | MF_NOAMMO | MF_TACTICS | MF_CAPTURE | MF_LONGGAME, "Capture: Capture neutral bases or steal \fs\f3enemy bases\fr by standing next to them.  \fs\f1Your team\fr scores points for every 10 seconds it holds a base. You spawn with two random weapons and armour. Collect extra ammo that spawns at \fs\f1your bases\fr. There are no ammo items." },
    { "regen capture", MF_TEAMMODE | MF_NOITEMS | MF_CAPTURE | MF_REGEN | MF_LONGGAME, "Regen Capture: Capture neutral bases or steal \fs\f3enemy bases\fr by standing next to them. \fs\f1Your team\fr scores points for every 10 seconds it holds a base. Regenerate health and ammo by standing next to \fs\f1your bases\fr. There are no items." },
    { "ctf", MF_TEAMMODE | MF_CTF, "Capture The Flag: Capture \fs\f3the enemy flag\fr and bring it back to \fs\f1your flag\fr to score points for \fs\f1your team\fr. Collect items for ammo." },
    { "insta ctf", MF_TEAMMODE | MF_NOITEMS | MF_INSTA | MF_CTF, "Instagib Capture The Flag: Capture \fs\f3the enemy flag\fr and bring it back to \fs\f1your flag\fr to score points for \fs\f1your team\fr. You spawn with full rifle ammo and die instantly from one shot. There are no items." },
    { "protect", MF_TEAMMODE | MF_CTF | MF_PROTECT, "Protect The Flag: Touch \fs\f3the enemy flag\fr to score points for \fs\f1your team\fr. Pick up \fs\f1your flag\fr to protect it. \fs\f1Your team\fr loses points if a dropped flag resets. Collect items for ammo." },
    { "insta protect", MF_TEAMMODE | MF_NOITEMS | MF_INSTA | MF_CTF | MF_PROTECT, "Instagib Protect The Flag: Touch \fs\f3the enemy flag\fr to score points for \fs\f1your team\fr. Pick up \fs\f1your flag\fr to protect it. \fs\f1Your team\fr loses points if a dropped flag resets. You spawn with full rifle ammo and die instantly from one shot. There are no items." },
    { "hold", MF_TEAMMODE | MF_CTF | MF_HOLD, "Hold The Flag: Hold \fs\f7the flag\fr for 20 seconds to score points for \fs\f1your team\fr. Collect items for ammo." },
    { "insta hold", MF_TEAMMODE | MF_NOITEMS | MF_INSTA | MF_CTF | MF_HOLD, "Instagib Hold The Flag: Hold \fs\f7the flag\fr for 20 seconds to score points for \fs\f1your team\fr. You spawn with full rifle ammo and die instantly from one shot. There are no items." },
    { "efficiency ctf", MF_TEAMMODE | MF_NOITEMS | MF_EFFICIENCY | MF_CTF, "Efficiency Capture The Flag: Capture \fs\f3the enemy flag\fr and bring it back to \fs\f1your flag\fr to score points for \fs\f1your team\fr. You spawn with all weapons and armour. There are no items." },
    { "efficiency protect", MF_TEAMMODE | MF_NOITEMS | MF_EFFICIENCY | MF_CTF | MF_PROTECT, "Efficiency Protect The Flag: Touch \fs\f3the enemy flag\fr to score points for \fs\f1your team\fr. Pick up \fs\f1your flag\fr to protect it. \fs\f1Your team\fr loses points if a dropped flag resets. You spawn with all weapons and armour. There are no items." },
    { "efficiency hold", MF_TEAMMODE | MF_NOITEMS | MF_EFFICIENCY | MF_CTF | MF_HOLD, "Efficiency Hold The Flag: Hold \fs\f7the flag\fr for 20 seconds to score points for \fs\f1your team\fr. You spawn with all weapons and armour. There are no items." },
};

// Rows follow the gun numbers. The seven from fist to pistol come first, the range that ammoshown
// accepts. A row put in between would shift those after it away from their constants.
const guninfo guns[NUMGUNS] =
{
    { SND_PUNCH, 250, 50, 0, 0, 0, 14, "fist", "fist" },
    { SND_SHOTGUN, 1400, 10, 0, 0, 20, 1024, "shotgun", "shotg" },
    { SND_CHAINGUN, 100, 30, 0, 0, 7, 1024, "chaingun", "chaing" },
    { SND_ROCKETLAUNCH, 800, 120, 80, 0, 10, 1024, "rocketlauncher", "rocket" },
    { SND_RIFLE, 1500, 100, 0, 0, 30, 2048, "rifle", "rifle" },
    { SND_GRENADELAUNCH, 500, 75, 80, 0, 10, 1024, "grenadelauncher", "gl" },
    { SND_PISTOL, 500, 25, 0, 0, 7, 1024, "pistol", "pistol" },
    { SND_GRENADELAUNCH, 200, 20, 50, PART_BALL1, 1, 1024, "fireball", NULL },
    { SND_ICEBALL, 200, 40, 30, PART_BALL2, 1, 1024, "iceball", NULL },
    { SND_SLIMEBALL, 200, 30, 160, PART_BALL3, 1, 1024, "slimeball", NULL },
    { SND_BITE, 250, 50, 0, 0, 1, 12, "bite", NULL },
    { -1, 0, 120, 0, 0, 0, 0, "barrel", NULL },
};

// The columns are amount, maximum, sound, name, icon and kind, with one row per item type from
// ET_SHELLS on. The first six rows also follow the guns from GUN_SHOTGUN, so the spawn kits index
// them by gun. kind is the gun for ammunition and the armourtype for armour. The quad counts in
// milliseconds: 20 seconds a time, 30 at most.
const itemstat itemstats[ET_QUADDAMAGE - ET_SHELLS + 1] =
{
    { 10, 30, SND_ITEMAMMO, "SG", 5, GUN_SHOTGUN },
    { 20, 60, SND_ITEMAMMO, "CG", 6, GUN_CHAINGUN },
    { 5, 15, SND_ITEMAMMO, "RL", 7, GUN_ROCKETLAUNCHER },
    { 5, 15, SND_ITEMAMMO, "RI", 8, GUN_RIFLE },
    { 10, 30, SND_ITEMAMMO, "GL", 9, GUN_GRENADELAUNCHER },
    { 30, 120, SND_ITEMAMMO, "PI", 10, GUN_PISTOL },
    { 25, 100, SND_ITEMHEALTH, "H", 3, 0 },
    { 10, 1000, SND_ITEMHEALTH, "MH", 3, 0 },
    { 100, 100, SND_ITEMARMOUR, "GA", 1, 1 },
    { 200, 200, SND_ITEMARMOUR, "YA", 2, 2 },
    { 20000, 30000, SND_ITEMQUAD, "Q", 11, 0 },
};

// Each entry is a set of TRIGF_ bits, and 0 means the map model is no trigger. Maps store the
// index in attr3, so moving an entry changes what existing maps do.
const int triggertypes[32] =
{
    0, 0, 0x20, 0x02, 0x22, 0x04, 0x24, 0x06, 0x26, 0x23, 0x33, 0x63, 0x08, 0x28, 0x49, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xA8, 0, 0,
};

const char * const mastermodeicons[6] = { "server", "server", "serverlock", "serverlock", "serverpriv", "serverpriv" };
const char * const mastermodecolors[6] = { "", "\f0", "\f2", "\f2", "\f3", "\f3" };

// ---- the player record ---------------------------------------------------------

fpsent::fpsent() : weight(100), clientnum(-1), privilege(PRIVILEGE_NONE), lastupdate(0), lag(0), ping(0),
    lifesequence(0), lastpain(0), attacksound(-1), attackchan(-1), idlesound(-1), idlechan(-1),
    frags(0), flags(0), deaths(0), totaldamage(0), totalshots(0), edit(NULL), smoothmillis(-1),
    playermodel(-1), ai(NULL), ownernum(-1), lastnode(-1), muzzle(-1, -1, -1)
{
    // respawn at the end copies maxhealth into health and tests attackchan, so both must have
    // their values before it runs.
    maxhealth = 100;
    aitype = skill = 0;
    deltayaw = deltapitch = newyaw = newpitch = 0;
    name[0] = team[0] = info[0] = '\0';
    respawn();
}

fpsent::~fpsent()
{
    // The record owns its edit data, its brain and its ragdoll. A sound still on one of the two
    // channels has to be stopped here, since nothing else would know the channel afterwards.
    freeeditinfo(edit);
    if(attackchan >= 0) stopsound(attacksound, attackchan);
    if(idlechan >= 0) stopsound(idlesound, idlechan);
    delete ai;
    if(ragdoll) cleanragdoll(this);
}

void fpsent::respawn()
{
    dynent::reset();
    // maxhealth is not reset, so health boosts outlast a death; startgame puts it back to 100.
    health = maxhealth;
    armour = armourtype = quadmillis = 0;
    gunselect = GUN_PISTOL;
    gunwait = 0;
    loopi(NUMGUNS) ammo[i] = 0;
    // One round makes the fist count as loaded, for example in ammoshown.
    ammo[GUN_FIST] = 1;
    respawned = suicided = -1;
    lastaction = 0;
    lastattackgun = gunselect;
    attacking = false;
    lasttaunt = 0;
    lastpickup = -1;
    lastpickupmillis = 0;
    lastbase = lastrepammo = -1;
    flagpickup = 0;
    if(attackchan >= 0) stopsound(attacksound, attackchan, 250);
    attacksound = attackchan = -1;
    lastnode = -1;
}

namespace game
{
    VARP(smoothmove, 0, 75, 100);
    VARP(smoothdist, 0, 32, 64);
    // Turning it off during a single player game puts the speed back to 100, because checkslowmo,
    // which changes it, no longer runs.
    VARFP(slowmosp, 0, 0, 1, { if(m_sp(gamemode) && !slowmosp) setvar("gamespeed", 100); });
    VARP(spawnwait, 0, 0, 1000);
    VARP(hitsound, 0, 0, 1);
    VARP(deathscore, 0, 1, 1);
    VARP(showmodeinfo, 0, 1, 1);
    // how much harder a corpse is pushed by a reported hit
    VARP(deadpush, 1, 2, 20);

    fpsent *player1 = NULL;
    // players is a list without gaps that includes player1. clients is indexed by client number,
    // may hold NULL slots and leaves player1 out, which is why getclient tests his number first.
    vector<fpsent *> players, clients;
    int maptime = 0, maprealtime = 0, maplimit = -1;
    bool intermission = false;
    static fixedstring clientmap = "";
    int respawnent = -1, lastspawnattempt = 0, lasthit = 0, following = -1;
    // What player1 carried when he died. deathstate fills it because spawning clears ammo, and
    // respawn gives part of it back in classic single player.
    int savedammo[NUMGUNS];

    // ---- spawning ----------------------------------------------------------------

    // the two random guns of the tactics kit, each with its item's amount
    static void tacticskit(fpsent *d)
    {
        bool noitems = m_noitems(gamemode);
        // Picks from shotgun to grenade launcher, so the pistol is not drawn, and repeats the
        // second draw until it differs. Without items the helpings double, 10 rockets instead of
        // 5, and a grenade is added on top, so a drawn grenade launcher ends up with 21.
        int g1 = GUN_SHOTGUN + rnd(5), g2;
        d->gunselect = g1;
        d->ammo[g1] = itemstats[g1 - GUN_SHOTGUN].amount * (noitems ? 2 : 1);
        do g2 = GUN_SHOTGUN + rnd(5); while(g2 == g1);
        d->ammo[g2] = itemstats[g2 - GUN_SHOTGUN].amount * (noitems ? 2 : 1);
        if(noitems) d->ammo[GUN_GRENADELAUNCHER]++;
    }

    fpsent *spawnstate(fpsent *d)
    {
        d->respawn();
        int mode = gamemode;
        // The first match wins, and a mode can carry several flags, so the order of the tests
        // counts: insta ctf has both the insta and the ctf flag and has to get the insta kit.
        if(m_demo(mode)) d->gunselect = GUN_FIST;
        else if(m_insta(mode))
        {
            d->health = 1;
            d->gunselect = GUN_RIFLE;
            d->ammo[GUN_RIFLE] = 100;
        }
        else if(m_regencapture(mode))
        {
            d->armourtype = 1;
            d->ammo[GUN_PISTOL] = 40;
            d->ammo[GUN_GRENADELAUNCHER] = 1;
        }
        else if(m_tactics(mode))
        {
            d->armourtype = 1;
            d->armour = 100;
            d->ammo[GUN_PISTOL] = 40;
            tacticskit(d);
        }
        else if(m_efficiency(mode))
        {
            d->armourtype = 1;
            d->armour = 100;
            // Double helpings except for the chaingun: 20 shells, 20 bullets, 10 rockets, 10 rifle
            // rounds and 20 grenades. The loop stops short of the pistol, which is left at 0.
            for(int g = GUN_SHOTGUN; g <= GUN_GRENADELAUNCHER; g++) d->ammo[g] = itemstats[g - GUN_SHOTGUN].amount * (g == GUN_CHAINGUN ? 1 : 2);
            d->gunselect = GUN_CHAINGUN;
        }
        else if(m_ctf(mode))
        {
            // armourtype stays 0, the blue kind, which takes a quarter of the damage until its
            // points run out.
            d->armour = 50;
            d->ammo[GUN_PISTOL] = 40;
            d->ammo[GUN_GRENADELAUNCHER] = 1;
        }
        else if(m_sp(mode))
        {
            d->ammo[GUN_PISTOL] = 80;
            d->ammo[GUN_GRENADELAUNCHER] = 1;
        }
        else
        {
            d->ammo[GUN_PISTOL] = 40;
            d->ammo[GUN_GRENADELAUNCHER] = 1;
        }
        return d;
    }

    static void spawnedstate(fpsent *d)
    {
        if(d == player1)
        {
            // Editing and spectating are kept through a spawn; they are not ended by getting a new
            // kit.
            if(editmode) d->state = ES_EDITING;
            else if(d->state != ES_SPECTATOR) d->state = ES_ALIVE;
        }
        else d->state = ES_ALIVE;
    }

    void spawnplayer(fpsent *d)
    {
        // A mode object chooses the place itself. Otherwise player1 goes to the respawn point he
        // touched last, and -1 stands for no such point.
        if(cmode) cmode->pickspawn(d);
        else findplayerspawn(d, d == player1 && respawnent >= 0 ? respawnent : -1, 0);
        spawnstate(d);
        spawnedstate(d);
    }

    void respawnself()
    {
        if(ispaused()) return;
        // A local game spawns on the spot. Elsewhere the server has to answer, and one request
        // goes out per life: respawned takes the number of the life asked for, and while it equals
        // lifesequence further calls send nothing.
        if(m_local(gamemode))
        {
            spawnplayer(player1);
            showscores(false);
            lasthit = 0;
            if(cmode) cmode->respawned(player1);
        }
        else if(player1->respawned != player1->lifesequence)
        {
            addmsg(MSG_TRY_SPAWN, "rc", player1);
            player1->respawned = player1->lifesequence;
        }
    }

    void respawn()
    {
        if(player1->state != ES_DEAD) return;
        player1->attacking = false;
        if(cmode && cmode->respawnwait(player1) > 0)
        {
            lastspawnattempt = lastmillis;
            return;
        }
        // lastpain holds the time of death, set by deathstate, so spawnwait counts from there.
        if(lastmillis < player1->lastpain + spawnwait) return;
        // This mode gives no second life; the map starts over.
        if(m_dmsp(gamemode)) { changemap(clientmap, gamemode); return; }
        respawnself();
        if(m_classicsp(gamemode))
        {
            conoutf(CONMSG_GAMEINFO, "\f2You wasted another life! The monsters stole your armour and some ammo...");
            // Gives back a third of each gun's rounds but at least 5, and leaves 5 or fewer whole:
            // 30 become 10, 12 become 5, 4 stay 4. It has to follow respawnself, which resets
            // ammo. The pistol is spared and keeps its fresh 80.
            loopi(NUMGUNS) if(i != GUN_PISTOL && (player1->ammo[i] = savedammo[i]) > 5) player1->ammo[i] = max(player1->ammo[i] / 3, 5);
        }
    }

    // ---- players and clients ----------------------------------------------------------

    void initclient()
    {
        player1 = spawnstate(new fpsent);
        // the name the server and the others give a player who never chose one
        copystring(player1->name, "unnamed");
        players.add(player1);
    }

    bool clientoption(const char *arg) { (void)arg; return false; }

    fpsent *newclient(int cn)
    {
        // A number outside 0 to 255 is reported as a network error, and the caller gets NULL.
        if(cn < 0 || cn > 255)
        {
            neterr("clientnum", false);
            return NULL;
        }
        // player1 has no slot in clients, so his own number must not create a second record.
        if(cn == player1->clientnum) return player1;
        while(cn >= clients.length()) clients.add(NULL);
        if(!clients[cn])
        {
            fpsent *d = new fpsent;
            d->clientnum = cn;
            clients[cn] = d;
            players.add(d);
        }
        return clients[cn];
    }

    fpsent *getclient(int cn)
    {
        if(cn == player1->clientnum) return player1;
        // An empty slot gives NULL just as a number out of range does, so callers have one case to
        // test.
        return clients.inrange(cn) ? clients[cn] : NULL;
    }

    void clientdisconnected(int cn, bool notify)
    {
        if(!clients.inrange(cn)) return;
        // If the player who leaves is being watched, the view goes on in the direction nextfollow
        // last used. followdir 0 means he was picked with follow, and then following ends.
        if(following == cn)
        {
            if(followdir) nextfollow(followdir);
            else stopfollowing();
        }
        fpsent *d = clients[cn];
        if(!d) return;
        if(notify && d->name[0]) conoutf(CONMSG_INFO, "player %s disconnected", colorname(d));
        // Whatever may still point at the record is cleared before it is deleted. Its slot becomes
        // NULL instead of being removed, so the other client numbers stay valid as indices.
        removeweapons(d);
        removetrackedparticles(d);
        removetrackeddynlights(d);
        if(cmode) cmode->removeplayer(d);
        players.removeobj(d);
        DELETEP(clients[cn]);
        cleardynentcache();
    }

    void clearclients(bool notify)
    {
        loopv(clients) if(clients[i]) clientdisconnected(i, notify);
    }

    // ---- the frame -------------------------------------------------------------------------

    void predictplayer(fpsent *d, bool move)
    {
        // Physics runs from the unsmoothed newpos and is stored back before the offset is added.
        // Smoothing is thus for display and does not build up from frame to frame.
        d->pos = d->newpos;
        d->yaw = d->newyaw;
        d->pitch = d->newpitch;
        if(move)
        {
            moveplayer(d, 1, false);
            d->newpos = d->pos;
        }
        // k is the share of the last correction still to be shown: with smoothmove at 75 and 30
        // milliseconds gone it is 0.6, and at 75 or more nothing is added. smoothmove must not be
        // 0 here, which otherplayers checks before calling.
        float k = 1.0f - float(lastmillis - d->smoothmillis) / smoothmove;
        if(k > 0)
        {
            d->pos.add(vec(d->deltapos).mul(k));
            d->yaw += d->deltayaw * k;
            if(d->yaw < 0) d->yaw += 360;
            else if(d->yaw >= 360) d->yaw -= 360;
            d->pitch += d->deltapitch * k;
        }
    }

    void otherplayers(int curtime)
    {
        loopv(players)
        {
            fpsent *d = players[i];
            if(d == player1) continue;
            // a bot run here moves and shoots through its brain, but its quad runs out like anyone's
            if(d->ai)
            {
                if(d->state == ES_ALIVE) entities::checkquad(curtime, d);
                continue;
            }
            if(d->state == ES_ALIVE)
            {
                // The wait counts from lastaction. Clearing it when it is over also lets
                // selectcrosshair stop dimming the crosshair for a watched player.
                if(lastmillis - d->lastaction >= d->gunwait) d->gunwait = 0;
                if(d->quadmillis) entities::checkquad(curtime, d);
            }
            else if(d->state == ES_DEAD && d->ragdoll) moveragdoll(d);
            // A record updated in this very frame is already where it belongs, and at intermission
            // everybody stands still.
            if(lastmillis == d->lastupdate || intermission) continue;
            const int lagtime = lastmillis - d->lastupdate;
            // After a second without news the player is marked lagged and no longer moved on by
            // guesswork.
            if(d->state == ES_ALIVE && lagtime > 1000)
            {
                d->state = ES_LAGGED;
                continue;
            }
            if(d->state == ES_ALIVE || d->state == ES_EDITING)
            {
                if(smoothmove && d->smoothmillis > 0) predictplayer(d, true);
                else moveplayer(d, 1, false);
            }
            else if(d->state == ES_DEAD && !d->ragdoll && lastmillis - d->lastpain < 2000) moveplayer(d, 1, true);
        }
    }

    void checkslowmo()
    {
        static int lastslowmillis = 0;
        // The game runs at player1's health in percent, held between 25 and 200, so 40 health
        // means 40 percent speed. Intermission goes at the normal pace.
        setvar("gamespeed", intermission ? 100 : clamp(player1->health, 25, 200), true, false);
        // One point returns after health * health / 2 milliseconds, 200 at health 20 and 1250 at
        // health 50. The max with maptime keeps a lastslowmillis from an earlier map from giving a
        // point right at the start.
        if(player1->health < player1->maxhealth && lastmillis - max(maptime, lastslowmillis) > player1->health * player1->health / 2)
        {
            lastslowmillis = lastmillis;
            player1->health++;
        }
    }

    void updateworld()
    {
        // startgame leaves maptime at 0, so the first frame after it notes the two start times and
        // moves nothing.
        if(!maptime) { maptime = lastmillis; maprealtime = totalmillis; return; }
        // No game time passes, as in a pause, but messages are still read.
        if(!curtime) gets2c();
        else
        {
            physicsframe();
            ai::navigate();
            entities::checkquad(curtime, player1);
            updateweapons(curtime);
            otherplayers(curtime);
            ai::update();
            moveragdolls();
            gets2c();
            updatemovables(curtime);
            updatemonsters(curtime);
            if(player1->state == ES_DEAD)
            {
                if(player1->ragdoll) moveragdoll(player1);
                else if(lastmillis - player1->lastpain < 2000)
                {
                    // A body without a ragdoll keeps moving for two seconds after death. The input
                    // is cleared so that it falls and does not walk.
                    player1->move = player1->strafe = 0;
                    moveplayer(player1, 10, true);
                }
            }
            else if(!intermission)
            {
                if(player1->ragdoll) cleanragdoll(player1);
                // Movement comes before the item and trigger checks, so they test the position of
                // this frame.
                moveplayer(player1, 10, true);
                swayhudgun(curtime);
                entities::checkitems(player1);
                if(m_sp(gamemode))
                {
                    if(slowmosp) checkslowmo();
                    if(m_classicsp(gamemode)) entities::checktriggers();
                }
                else if(cmode) cmode->checkitems(player1);
            }
        }
        // Sent last, so it carries the state after this frame's moves. Without a client number
        // there is nobody to send to.
        if(player1->clientnum >= 0) c2sinfo();
    }

    // The players this client runs go to the new map's starts: a map the
    // server announces is followed by its spawn states, but after one made
    // here (imported into a running match, or new in coop edit) nothing else
    // would move them out of where the old map's geometry was, or raise the dead.
    static void enternewmap(bool madehere)
    {
        clearragdolls();
        loopv(players)
        {
            fpsent *d = players[i];
            // Remote players are left alone; just player1 and the bots run by this client are
            // moved.
            if(d != player1 && !d->ai) continue;
            if(d->ragdoll) cleanragdoll(d);
            findplayerspawn(d, -1, 0);
            // the old map's waypoints are gone
            d->lastnode = -1;
            ai::spawned(d);
        }
        // respawn returns at once unless player1 is dead, so a living one keeps his kit.
        if(madehere && !intermission) respawn();
    }

    void startmap(const char *name)
    {
        // The old waypoints have to be saved before they are cleared. The new ones are loaded
        // further down, when clientmap already holds the new name.
        ai::savewaypoints();
        ai::clearwaypoints(true);
        respawnent = -1;
        if(m_local(gamemode))
        {
            // the mode object is still the last match's until startgame: a flag mode's
            // would look for team starts a local map does not have
            setclientmode();
            if(cmode) cmode->pickspawn(player1);
            else findplayerspawn(player1, -1, 0);
            // A local game gets no spawn state from a server, so player1 is given his here.
            spawnstate(player1);
            spawnedstate(player1);
        }
        else enternewmap(!name);
        entities::resetspawns();
        copystring(clientmap, name ? name : "");
        ai::loadwaypoints();
        sendmapinfo();
    }

    const char *getclientmap() { return clientmap; }
    void clearclientmap() { clientmap[0] = '\0'; }

    const char *getmapinfo()
    {
        // Mode numbers begin at STARTGAMEMODE and the table at 0, hence the subtraction. The first
        // three modes carry no text, so NULL comes back for them as well.
        return showmodeinfo && m_valid(gamemode) ? gamemodes[gamemode - STARTGAMEMODE].description : NULL;
    }

    void startgame()
    {
        clearmovables();
        clearmonsters();
        clearprojectiles();
        clearbouncers();
        clearragdolls();
        loopv(players)
        {
            fpsent *d = players[i];
            d->frags = d->flags = d->deaths = d->totaldamage = d->totalshots = 0;
            d->maxhealth = 100;
            // The life number and the two marks must differ, or respawnself and suicide would take
            // their request for this life as already sent. With -1 and -2 the first request goes
            // out.
            d->lifesequence = -1;
            d->respawned = d->suicided = -2;
        }
        // From here on cmode belongs to the new mode, so the preload and setup below reach the
        // right object.
        setclientmode();
        intermission = false;
        // 0 makes updateworld note the start time on its next frame, and maplimit stays -1 until
        // timeupdate brings an end time.
        maptime = maprealtime = 0;
        maplimit = -1;
        if(cmode)
        {
            cmode->preload();
            cmode->setup();
        }
        conoutf(CONMSG_GAMEINFO, "\f2game mode is %s", server::modename(gamemode));
        if(m_sp(gamemode))
        {
            fixedstring scorename;
            formatstring(scorename, "bestscore_%s", clientmap);
            const char *best = getalias(scorename);
            if(*best) conoutf(CONMSG_GAMEINFO, "\f2try to beat your best score so far: %s", best);
        }
        else
        {
            const char *info = m_valid(gamemode) ? gamemodes[gamemode - STARTGAMEMODE].description : NULL;
            if(showmodeinfo && info) conoutf(CONMSG_GAMEINFO, "\f0%s", info);
        }
        if(player1->playermodel != playermodel) switchplayermodel(playermodel);
        showscores(false);
        disablezoom();
        lasthit = 0;
        if(identexists("mapstart")) execute("mapstart");
    }

    // Above 0 sets the end of the match, and 0 or less starts the intermission. maplimit is on the
    // clock of lastmillis: 60 seconds received at 5000 give 65000.
    void timeupdate(int secs)
    {
        if(secs > 0)
        {
            // a server may send any number: keep the end time inside an int
            long long limit = (long long)lastmillis + (long long)secs * 1000;
            maplimit = int(min(limit, (long long)INT_MAX));
            return;
        }
        intermission = true;
        player1->attacking = false;
        if(cmode) cmode->gameover();
        conoutf(CONMSG_GAMEINFO, "\f2intermission:");
        conoutf(CONMSG_GAMEINFO, "\f2game has ended!");
        if(m_ctf(gamemode)) conoutf(CONMSG_GAMEINFO, "\f2player frags: %d, flags: %d, deaths: %d", player1->frags, player1->flags, player1->deaths);
        else conoutf(CONMSG_GAMEINFO, "\f2player frags: %d, deaths: %d", player1->frags, player1->deaths);
        // totalshots adds up the damage the shots could have done, not their number: 300 dealt out
        // of 1200 is 25 percent, with 900 wasted. max avoids dividing by 0 for a player who has
        // not fired.
        int accuracy = player1->totaldamage * 100 / max(player1->totalshots, 1);
        conoutf(CONMSG_GAMEINFO, "\f2player total damage dealt: %d, damage wasted: %d, accuracy(%%): %d", player1->totaldamage, player1->totalshots - player1->totaldamage, accuracy);
        if(m_sp(gamemode)) spsummary(accuracy);
        showscores(true);
        disablezoom();
        if(identexists("intermission")) execute("intermission");
    }

    void resetgamestate()
    {
        if(m_classicsp(gamemode))
        {
            clearmovables();
            clearmonsters();
            entities::resettriggers();
        }
        clearprojectiles();
        clearbouncers();
    }

    // ---- engine hooks ---------------------------------------------------------------

    int numdynents() { return players.length() + nummonsters() + nummovables(); }

    // Players, monsters and movables are laid end to end in the order numdynents adds them, so the
    // two have to change together. With 3 players and 5 monsters, index 6 is monster 3 and index 8
    // the first movable. Past the end comes NULL.
    dynent *iterdynents(int i)
    {
        if(i < players.length()) return players[i];
        i -= players.length();
        if(i < nummonsters()) return getmonster(i);
        i -= nummonsters();
        if(i < nummovables()) return getmovable(i);
        return NULL;
    }

    bool allowmove(physent *d)
    {
        if(d->type != DYN_PLAYER) return true;
        const fpsent *p = (const fpsent *)d;
        // A taunt holds the player in place for a second, and lasttaunt 0 means none since the
        // spawn. taunt tests the same 1000, so a new one cannot begin while the old one still
        // holds him.
        return !p->lasttaunt || lastmillis - p->lasttaunt >= 1000;
    }

    bool canjump()
    {
        // The jump key also brings a dead player back. In a local game he may be alive by the next
        // line and jump at once; otherwise he is still dead and the answer is false.
        if(!intermission) respawn();
        return player1->state != ES_DEAD && !intermission;
    }

    void doattack(bool on)
    {
        if(intermission) return;
        // The condition stores the value as well as testing it, and a press also tries to respawn.
        // For a dead player respawn clears attacking again, so the press that brings him back does
        // not fire a shot.
        if((player1->attacking = on)) respawn();
    }

    void physicstrigger(physent *d, bool local, int floorlevel, int waterlevel, int material)
    {
        (void)local;
        if(d->type == DYN_MOVABLE) return;
        const vec *at = d == player1 ? NULL : &d->pos;
        // Above 0 is leaving a liquid, below 0 entering it. Lava has its own sound going in and is
        // silent coming out.
        if(waterlevel > 0) { if((material & MATF_VOLUME) != MAT_LAVA) playsound(SND_SPLASHOUT, at); }
        else if(waterlevel < 0) playsound((material & MATF_VOLUME) == MAT_LAVA ? SND_LAVAIN : SND_SPLASHIN, at);
        bool bot = floorlevel && d->type == DYN_PLAYER && ((fpsent *)d)->ai;
        if(floorlevel > 0)
        {
            // player1 and the bots run here also tell the others of the jump. A monster is heard
            // on this machine alone, and a remote player's jump makes no sound from here.
            if(d == player1 || bot)
            {
                addmsg(MSG_SOUND, "ci", (fpsent *)d, SND_JUMP);
                playsound(SND_JUMP, at);
            }
            else if(d->type == DYN_MONSTER) playsound(SND_JUMP, &d->pos);
        }
        else if(floorlevel < 0)
        {
            if(d == player1 || bot || d->type != DYN_PLAYER) msgsound(SND_LAND, d);
        }
    }

    void dynentcollide(physent *d, physent *o, const vec &dir)
    {
        // Contacts from the side or downwards do not matter. An upward one records that the
        // monster or movable is stacked with o.
        if(dir.z <= 0) return;
        if(d->type == DYN_MONSTER) stackmonster((fpsent *)d, o);
        else if(d->type == DYN_MOVABLE) stackmovable((dynent *)d, o);
    }

    void lighteffects(dynent *d, vec &color, vec &dir) { (void)d; (void)color; (void)dir; }

    const char *gameident() { return "fps"; }
    const char *savedconfig() { return "config.cfg"; }
    const char *restoreconfig() { return "restore.cfg"; }
    const char *defaultconfig() { return "data/defaults.cfg"; }
    const char *autoexec() { return "autoexec.cfg"; }
    const char *savedservers() { return "servers.cfg"; }
    void loadconfigs() { execfile("auth.cfg", false); }
    void writegamedata(vector<char> &extras) { (void)extras; }
    void readgamedata(vector<char> &extras) { (void)extras; }

    // ---- damage and death ---------------------------------------------------------

    void damaged(int damage, fpsent *d, fpsent *actor, bool local)
    {
        if(d->state != ES_ALIVE || intermission) return;
        // With local the damage is worked out here. Otherwise armour and health are left alone and
        // the hit is just shown, apart from player1's own hits, which end at the return below.
        if(local)
        {
            // Armour takes 25 percent when blue, 50 when green and 75 when yellow, but no more
            // than its points left. 100 damage on green with 30 points takes min(50, 30) = 30 from
            // the armour and 70 from the health.
            int ad = min(damage * (25 * d->armourtype + 25) / 100, d->armour);
            d->armour -= ad;
            damage -= ad;
            d->health -= damage;
        }
        else if(actor == player1) return;
        fpsent *h = hudplayer();
        if(h != player1 && actor == h && d != actor)
        {
            // Covers hits by a player who is being watched. Comparing with lastmillis makes
            // several hits in one frame sound once, and lasthit then drives the hit crosshair.
            if(hitsound && lasthit != lastmillis) playsound(SND_HIT);
            lasthit = lastmillis;
        }
        if(d == h)
        {
            damageblend(damage);
            damagecompass(damage, actor->pos);
        }
        damageeffect(damage, d, d != h);
        ai::damaged(d, actor);
        // With slow motion on, damage cannot kill player1: his health stops at 1 and checkslowmo
        // builds it up again.
        if(m_sp(gamemode) && slowmosp && d == player1 && d->health < 1) d->health = 1;
        // Without local a death is not carried out here; it takes a separate call of killed.
        if(d->health <= 0) { if(local) killed(d, actor); }
        else if(d == h) playsound(SND_PAINSELF);
        else playsound(SND_PAIN1 + rnd(5), &d->pos);
    }

    // restore sets up the dead state without the event: no gibs, no death counted for player1 and
    // savedammo left as it was.
    void deathstate(fpsent *d, bool restore)
    {
        d->state = ES_DEAD;
        // From here count spawnwait in respawn and the two seconds a body without a ragdoll keeps
        // moving.
        d->lastpain = lastmillis;
        // The effect grows with the damage beyond death: health of -30 gives 30, and health above
        // 0 gives 0.
        if(!restore) gibeffect(max(-d->health, 0), d->vel, d);
        if(d == player1)
        {
            if(deathscore) showscores(true);
            disablezoom();
            d->attacking = false;
            if(!restore)
            {
                loopi(NUMGUNS) savedammo[i] = player1->ammo[i];
                d->deaths++;
            }
            d->roll = 0;
            playsound(SND_DIE1 + (randomMT() & 1));
        }
        else
        {
            d->move = d->strafe = 0;
            // Ends the smoothing, so no leftover offset is carried into death or the next life.
            d->newpos = d->pos;
            d->deltapos = vec(0, 0, 0);
            d->smoothmillis = 0;
            playsound(SND_DIE1 + (randomMT() & 1), &d->pos);
        }
    }

    void killed(fpsent *d, fpsent *actor)
    {
        if(d->state == ES_EDITING)
        {
            // A player in edit mode keeps editing; the death is noted in editstate, not in state.
            d->editstate = ES_DEAD;
            if(d == player1) d->deaths++;
            else
            {
                d->newpos = d->pos;
                d->deltapos = vec(0, 0, 0);
            }
            return;
        }
        if(d->state != ES_ALIVE || intermission) return;
        fpsent *h = followingplayer();
        if(!h) h = player1;
        // Lines about the watched player, or about player1 if nobody is watched, go to the self
        // filter.
        int contype = d == h || actor == h ? CONMSG_FRAG_SELF : CONMSG_FRAG_OTHER;
        fixedstring dname, aname;
        // Copied, because colorname may hand out one of its rotating buffers.
        copystring(dname, d == player1 ? "you" : colorname(d));
        copystring(aname, actor == player1 ? "you" : colorname(actor));
        if(actor->type == DYN_MONSTER) conoutf(contype, "\f2%s got killed by %s!", dname, aname);
        else if(d == actor || actor->type == DYN_MOVABLE) conoutf(contype, "\f2%s suicided%s", dname, d == player1 ? "!" : "");
        else if(m_teammode(gamemode) && !strcmp(d->team, actor->team))
        {
            contype |= CONMSG_TEAMKILL;
            if(actor == player1) conoutf(contype, "\f3you fragged a teammate (%s)", dname);
            else if(d == player1) conoutf(contype, "\f3you got fragged by a teammate (%s)", aname);
            else conoutf(contype, "\f2%s fragged a teammate (%s)", aname, dname);
        }
        else if(d == player1) conoutf(contype, "\f2you got fragged by %s", aname);
        else conoutf(contype, "\f2%s fragged %s", aname, dname);
        deathstate(d);
        ai::killed(d, actor);
    }

    void suicide(physent *p)
    {
        if(p != player1)
        {
            if(p->type == DYN_MONSTER) { suicidemonster((fpsent *)p); return; }
            if(p->type == DYN_MOVABLE) { suicidemovable((dynent *)p); return; }
            // Of the players, just player1 and the bots run here can be killed through this call.
            if(p->type != DYN_PLAYER || !((fpsent *)p)->ai) return;
        }
        fpsent *d = (fpsent *)p;
        if(d->state != ES_ALIVE) return;
        // A local game kills at once. Elsewhere the server is asked once per life, with suicided
        // as the mark, in the way respawnself uses respawned.
        if(m_local(gamemode)) killed(d, d);
        else if(d->suicided != d->lifesequence)
        {
            addmsg(MSG_SUICIDE, "rc", d);
            d->suicided = d->lifesequence;
        }
    }
    ICOMMAND(kill, "", (), suicide(player1));

    bool duplicatename(fpsent *d, const char *name)
    {
        if(!name) name = d->name;
        loopv(players) if(players[i] != d && !strcmp(name, players[i]->name)) return true;
        return false;
    }

    const char *colorname(fpsent *d, const char *name, const char *prefix)
    {
        if(!name) name = d->name;
        // A human's unique name comes back as the pointer itself, without a copy. Other names get
        // the client number added, in round brackets for humans and square ones for bots, such as
        // unnamed (3).
        if(name[0] && !duplicatename(d, name) && d->aitype == 0) return name;
        // Three buffers take turns, so a built name holds through two more built names. One line
        // of output can use several; for longer keeping it has to be copied.
        static fixedstring cname[3];
        static int cidx = 0;
        cidx = (cidx + 1) % 3;
        formatstring(cname[cidx], d->aitype == 0 ? "%s%s \fs\f5(%d)\fr" : "%s%s \fs\f5[%d]\fr", prefix, name, d->clientnum);
        return cname[cidx];
    }

    void msgsound(int n, physent *d)
    {
        // No d means player1, whose sound is sent to the others and played here without a
        // position. A bot's is sent too, but comes from where it stands. Monsters and remote
        // players are heard here alone.
        if(!d || d == player1)
        {
            addmsg(MSG_SOUND, "ci", player1, n);
            playsound(n);
        }
        else if(d->type == DYN_PLAYER && ((fpsent *)d)->ai)
        {
            addmsg(MSG_SOUND, "ci", (fpsent *)d, n);
            playsound(n, &d->pos);
        }
        else playsound(n, &d->pos);
    }

    void taunt()
    {
        if(player1->state != ES_ALIVE || player1->physstate < MS_SLOPE) return;
        if(lastmillis - player1->lasttaunt < 1000) return;
        player1->lasttaunt = lastmillis;
        addmsg(MSG_TAUNT, "rc", player1);
    }
    COMMAND(taunt, "");

    ICOMMAND(getfrags, "", (), intret(player1->frags));
    ICOMMAND(getflags, "", (), intret(player1->flags));
    ICOMMAND(getdeaths, "", (), intret(player1->deaths));
    ICOMMAND(getaccuracy, "", (), intret(player1->totaldamage * 100 / max(player1->totalshots, 1)));
    ICOMMAND(gettotaldamage, "", (), intret(player1->totaldamage));
    ICOMMAND(gettotalshots, "", (), intret(player1->totalshots));

    // ---- camera, spectating and the HUD ------------------------------------------------

    int followdir = 0;
    // Gun numbers for drawammohud, set by the commands of the same names. -1 marks an unused
    // place, as the whole cycle list is at first.
    int ammohudup[3] = { GUN_CHAINGUN, GUN_ROCKETLAUNCHER, GUN_GRENADELAUNCHER },
        ammohuddown[3] = { GUN_RIFLE, GUN_SHOTGUN, GUN_PISTOL },
        ammohudcycle[7] = { -1, -1, -1, -1, -1, -1, -1 };
    VARP(ammohud, 0, 1, 1);
    VARP(teamcrosshair, 0, 1, 1);
    VARP(hitcrosshair, 0, 425, 1000);

    int parseplayer(const char *arg)
    {
        char *end;
        int n = int(strtol(arg, &end, 10));
        // The whole argument must be a number to count as a client number, so 12abc is looked up
        // as a name. A number outside the slots gives -1 without trying the names. Among names an
        // exact match goes before one that differs in case.
        if(*arg && !*end)
        {
            if(n != player1->clientnum && !clients.inrange(n)) return -1;
            return n;
        }
        loopv(players) if(!strcmp(arg, players[i]->name)) return players[i]->clientnum;
        loopv(players) if(!strcasecmp(arg, players[i]->name)) return players[i]->clientnum;
        return -1;
    }

    fpsent *followingplayer()
    {
        // following can outlast its target, so the record is looked up anew on each call. NULL
        // means that nobody is being followed just now, and callers have to allow for it.
        if(player1->state != ES_SPECTATOR || following < 0) return NULL;
        fpsent *target = getclient(following);
        if(target && target->state != ES_SPECTATOR) return target;
        return NULL;
    }

    fpsent *hudplayer()
    {
        if(thirdperson) return player1;
        fpsent *f = followingplayer();
        return f ? f : player1;
    }

    void stopfollowing()
    {
        if(following < 0) return;
        following = -1;
        followdir = 0;
        conoutf(CONMSG_INFO, "follow off");
    }

    void follow(char *arg)
    {
        // With an argument player1 has to be a spectator; without one he has to be following
        // somebody, or there is nothing to turn off.
        if(arg[0] ? player1->state != ES_SPECTATOR : following < 0) return;
        following = arg[0] ? parseplayer(arg) : -1;
        // Following oneself counts as off. The followdir of 0 set below tells clientdisconnected
        // not to move on to another player.
        if(following == player1->clientnum) following = -1;
        followdir = 0;
        conoutf(CONMSG_INFO, "follow %s", following >= 0 ? "on" : "off");
    }
    COMMAND(follow, "s");

    void nextfollow(int dir)
    {
        if(player1->state != ES_SPECTATOR || clients.empty())
        {
            stopfollowing();
            return;
        }
        int cur = following >= 0 ? following : (dir < 0 ? clients.length() - 1 : 0);
        loopv(clients)
        {
            // Needs dir to be 1 or -1. Adding the length keeps the left side of the % from going
            // negative: with 4 slots, one back from 0 is (0 - 1 + 4) % 4 = 3. The loop visits each
            // slot once, with the starting one last.
            cur = (cur + dir + clients.length()) % clients.length();
            if(clients[cur] && clients[cur]->state != ES_SPECTATOR)
            {
                if(following < 0) conoutf(CONMSG_INFO, "follow on");
                following = cur;
                followdir = dir;
                return;
            }
        }
        stopfollowing();
    }
    ICOMMAND(nextfollow, "i", (int *dir), nextfollow(*dir < 0 ? -1 : 1));
    ICOMMAND(getfollow, "", (), { fpsent *f = followingplayer(); intret(f ? f->clientnum : -1); });

    void setupcamera()
    {
        fpsent *target = followingplayer();
        if(!target) return;
        player1->yaw = target->yaw;
        player1->pitch = target->state == ES_DEAD ? 0 : target->pitch;
        // newpos moves along and the offset is cleared, so no old smoothing can pull the view away
        // from the target.
        player1->pos = player1->newpos = target->pos;
        player1->deltapos = vec(0, 0, 0);
    }

    bool detachcamera()
    {
        fpsent *d = hudplayer();
        return d->state == ES_DEAD;
    }

    bool collidecamera()
    {
        switch(player1->state)
        {
            // The camera passes through walls while editing, and also while spectating unless
            // somebody is being followed.
            case ES_EDITING: return false;
            case ES_SPECTATOR: return followingplayer() != NULL;
        }
        return true;
    }

    // the player whose view the HUD shows: the followed one only in first person
    static fpsent *viewedplayer()
    {
        if(player1->state == ES_SPECTATOR && !isthirdperson())
        {
            fpsent *f = followingplayer();
            if(f) return f;
        }
        return player1;
    }

    float abovegameplayhud(int w, int h)
    {
        (void)w; (void)h;
        switch(hudplayer()->state)
        {
            case ES_EDITING:
            case ES_SPECTATOR: return 1;
            // gameplayhud scales the height to 1800 units and draws its row from 1650 on, so about
            // 0.917 of the screen lies above it. Moving that row means changing this value too.
            default: return 1650.0f / 1800.0f;
        }
    }

    fpsent *pointatplayer()
    {
        loopv(players)
        {
            fpsent *o = players[i];
            float dist;
            // The first hit in list order is returned, not the nearest.
            if(o != player1 && intersect(o, player1->pos, worldpos, dist)) return o;
        }
        return NULL;
    }

    const char *defaultcrosshair(int index)
    {
        // The numbers are the ones selectcrosshair returns: 0 plain, 1 teammate, 2 hit.
        switch(index)
        {
            case 2: return "data/hit.png";
            case 1: return "data/teammate.png";
            default: return "data/crosshair.png";
        }
    }

    int selectcrosshair(vec &color)
    {
        fpsent *d = hudplayer();
        if(d->state == ES_SPECTATOR) return -1;
        if(d->state == ES_DEAD) return -1;
        if(d->state != ES_ALIVE) return 0;

        int crosshair = 0;
        // A fresh hit goes before the teammate mark. lasthit 0 means no hit yet, and hitcrosshair
        // 0 turns the mark off, as the time passed is not below 0.
        if(lasthit && lastmillis - lasthit < hitcrosshair) crosshair = 2;
        else if(teamcrosshair)
        {
            float dist;
            dynent *o = intersectclosest(d->pos, worldpos, d, dist);
            if(o && o->type == DYN_PLAYER && m_teammode(gamemode) && !strcmp(((fpsent *)o)->team, d->team))
            {
                crosshair = 1;
                // Keeps the blue part alone. The return below stops the health colours from
                // painting over it.
                color = vec(0, 0, color.z);
                if(d->gunwait) color.mul(0.5f);
                return crosshair;
            }
        }

        // Instagib is left out because players there spawn with 1 health and would see red all the
        // time.
        if(!editmode && !m_insta(gamemode))
        {
            if(d->health <= 25) color = vec(1, 0, 0);
            else if(d->health <= 50) color = vec(1, 0.5f, 0);
        }
        if(d->gunwait) color.mul(0.5f);
        return crosshair;
    }

    void drawicon(int icon, float x, float y, float sz)
    {
        settexture("packages/hud/items.png");
        // The sheet is 4 by 4: icon 6 is column 2, row 1, so tx is 0.5 and ty 0.25. The numbers
        // are those of the icon column in itemstats.
        float tx = 0.25f * (icon % 4), ty = 0.25f * (icon / 4), ts = 0.25f;
        glBegin(GL_TRIANGLE_STRIP);
        glTexCoord2f(tx, ty); glVertex2f(x, y);
        glTexCoord2f(tx + ts, ty); glVertex2f(x + sz, y);
        glTexCoord2f(tx, ty + ts); glVertex2f(x, y + sz);
        glTexCoord2f(tx + ts, ty + ts); glVertex2f(x + sz, y + sz);
        glEnd();
    }

    static bool ammoshown(fpsent *d, int gun)
    {
        // The range test has to stand first: the lists may hold -1 or some other number from a
        // script, and ammo is indexed with it right after.
        return gun >= GUN_FIST && gun <= GUN_PISTOL && gun != d->gunselect && d->ammo[gun] > 0;
    }

    void drawammohud(fpsent *d)
    {
        glPushMatrix();
        glScalef(1 / 3.2f, 1 / 3.2f, 1);
        float xup = 3584, yup = 5292, xdown = 3080, ydown = 5532, xcycle = 3392, ycycle = 5160;
        const int size = 120;
        // drawn counts the icons shown and not the places, so guns without ammunition leave no
        // gap.
        for(int i = 0, drawn = 0; i < 3; i++) if(ammoshown(d, ammohudup[i]))
        {
            drawicon(4 + ammohudup[i], xup, yup + drawn * size, size);
            drawn++;
        }
        // This column is built from the bottom up, so the list is walked from its end and the
        // first entry still comes out on top.
        for(int i = 2, drawn = 0; i >= 0; i--) if(ammoshown(d, ammohuddown[i]))
        {
            drawicon(4 + ammohuddown[i], xdown, ydown - drawn * size, size);
            drawn++;
        }
        int selected = -1, others = 0;
        loopi(7) if(ammohudcycle[i] == d->gunselect) { selected = i; break; }
        loopi(7) if(i != selected && ammoshown(d, ammohudcycle[i])) others++;
        // Centres the row on xcycle. With two guns to show x starts at 3392 + 120 = 3512, and as
        // it steps left before each icon, they cover 3272 to 3512.
        float x = xcycle + others * size / 2;
        for(int k = 1; k <= 7; k++)
        {
            // Begins with the gun after the one in hand and goes round, so the next in the cycle
            // is at the right end. If the gun in hand is not in the list, i runs from 0 to 6.
            int i = selected >= 0 ? (selected + k) % 7 : k - 1;
            if(i == selected || !ammoshown(d, ammohudcycle[i])) continue;
            x -= size;
            drawicon(4 + ammohudcycle[i], x, ycycle, size);
        }
        glPopMatrix();
    }

    void drawhudicons(fpsent *d)
    {
        bool dead = d->state == ES_DEAD;
        glPushMatrix();
        glScalef(2, 2, 1);
        // Text is drawn at double scale, so 822 here is 1644 in the units of the icons at 1650. A
        // dead player shows 0, where his health may be below it.
        draw_textf("%d", 90, 822, dead ? 0 : d->health);
        if(!dead)
        {
            if(d->armour) draw_textf("%d", 335, 822, d->armour);
            draw_textf("%d", 580, 822, d->ammo[d->gunselect]);
        }
        glPopMatrix();

        // The icons are tinted with the current colour, so it is set to white after the text.
        glColor4f(1, 1, 1, 1);
        drawicon(3, 20, 1650, 120);
        if(!dead)
        {
            if(d->armour) drawicon(d->armourtype, 510, 1650, 120);
            // 4 plus the gun number is that gun's icon, from 5 for the shotgun to 10 for the
            // pistol, as in itemstats. The armourtype is likewise its own icon number.
            drawicon(4 + d->gunselect, 1000, 1650, 120);
            if(d->quadmillis) drawicon(11, 1490, 1650, 120);
            if(ammohud) drawammohud(d);
        }
    }

    void gameplayhud(int w, int h)
    {
        glPushMatrix();
        glScalef(h / 1800.0f, h / 1800.0f, 1);
        // The height comes to 1800 units whatever the window, and the width follows from its
        // shape: 1920 by 1080 gives 3200.
        int width = w * 1800 / h;

        if(player1->state == ES_SPECTATOR)
        {
            fpsent *f = followingplayer();
            // A blank stands in for the missing name, so its line still has a height and the word
            // above it is placed as if a name were there.
            const char *name = f ? colorname(f) : " ";
            int pw, ph, tw, th, fw, fh;
            text_bounds("  ", pw, ph);
            text_bounds("SPECTATOR", tw, th);
            th = max(th, ph);
            text_bounds(name, fw, fh);
            fh = max(fh, ph);
            draw_text("SPECTATOR", width - tw - pw, 1650 - th - fh);
            if(f) draw_text(name, width - fw - pw, 1650 - fh);
        }

        fpsent *d = viewedplayer();
        // Nothing is drawn while editing. A spectator without a target gets no health or
        // ammunition, but still the mode's own display.
        if(d->state != ES_EDITING)
        {
            if(d->state != ES_SPECTATOR) drawhudicons(d);
            if(cmode) cmode->drawhud(d, w, h);
        }
        glPopMatrix();
    }

    static void setammolist(int *list, int size, char **args)
    {
        int n = 0;
        // Empty arguments are dropped and the rest move up, with -1 filling the places left: 2,
        // nothing, 5 becomes 2, 5, -1. Base 0 makes strtol accept hexadecimal as well.
        loopi(size) if(args[i][0]) list[n++] = int(strtol(args[i], NULL, 0));
        while(n < size) list[n++] = -1;
    }
    ICOMMAND(ammohudup, "sss", (char *a, char *b, char *c), { char *args[3] = { a, b, c }; setammolist(ammohudup, 3, args); });
    ICOMMAND(ammohuddown, "sss", (char *a, char *b, char *c), { char *args[3] = { a, b, c }; setammolist(ammohuddown, 3, args); });
    ICOMMAND(ammohudcycle, "sssssss", (char *a, char *b, char *c, char *d, char *e, char *f, char *g),
             { char *args[7] = { a, b, c, d, e, f, g }; setammolist(ammohudcycle, 7, args); });

    int clipconsole(int w, int h) { return cmode ? cmode->clipconsole(w, h) : 0; }
    bool needminimap() { return m_minimap(gamemode); }
}
