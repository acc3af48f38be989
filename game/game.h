// The game's header: the shared tables (modes, guns, items, entity names,
// message sizes), the player record and the game's own interfaces.
#ifndef BRIM_GAME_H
#define BRIM_GAME_H

#include "engine.h"
#include "ragdoll.h"

#ifndef loopv
// loopv and loopvj differ in the index they declare, i or j, so a j loop can nest inside an i loop
// without hiding its index. The guard tests loopv alone, so a header that defines loopv earlier
// has to bring loopvj with it.
#define loopv(v) loopi((v).length())
#define loopvj(v) loopj((v).length())
#endif
// This one stands outside the guard and is defined in every case, so an earlier definition
// elsewhere would have to be identical. Walking from the last index down lets the body remove
// element i without skipping an element that has yet to be visited.
#define loopvrev(v) loopirev((v).length())

// kill lines, beside the engine's message types
enum { CONMSG_FRAG_SELF = 1 << 11, CONMSG_FRAG_OTHER = 1 << 12, CONMSG_TEAMKILL = 1 << 13 };

// A forward declaration is enough because this header uses packetbuf by reference alone. Code that
// writes into one needs the full type.
struct packetbuf;

// ---- entity types ------------------------------------------------------------

enum
{
    // The order carries meaning. The first six types are ammunition in the same order as guns 1 to
    // 6, from GUN_SHOTGUN to GUN_PISTOL, and the run from ET_SHELLS to ET_QUADDAMAGE sets the size
    // of itemstats. A new type put inside that run needs a matching row in the table and shifts
    // every type after it.
    ET_SHELLS = ET_GAMESPECIFIC, ET_BULLETS, ET_ROCKETS, ET_RIFLEROUNDS, ET_GRENADES, ET_CARTRIDGES,
    ET_HEALTH, ET_HEALTHBOOST, ET_GREENARMOUR, ET_YELLOWARMOUR, ET_QUADDAMAGE,
    ET_TELEPORT, ET_TELEDEST, ET_MONSTER, ET_CARROT, ET_JUMPPAD, ET_BASE, ET_RESPAWNPOINT,
    ET_BOX, ET_BARREL, ET_PLATFORM, ET_ELEVATOR, ET_FLAG,
    ET_MAXENTTYPES
};

enum
{
    // One bit each, so several properties can be joined with | in a single int and tested one by
    // one.
    TRIGF_COLLIDE = 1 << 0, TRIGF_STAYS = 1 << 1, TRIGF_REPEAT = 1 << 2, TRIGF_VANISH = 1 << 3,
    TRIGF_AUTORESET = 1 << 4, TRIGF_SOUND = 1 << 5, TRIGF_LOCKED = 1 << 6, TRIGF_ENDMISSION = 1 << 7
};
// The table has 32 entries, so an index has to be checked against 0 to 31 before it is used here.
extern const int triggertypes[32];
// TRIGSTATE_RESET is 0, the state a new fpsentity starts in and the state unlocktriggers looks for
// by default.
enum { TRIGSTATE_RESET = 0, TRIGSTATE_TRIGGERING, TRIGSTATE_TRIGGERED, TRIGSTATE_RESETTING, TRIGSTATE_VANISHED };

// the game's record of a map entity: a trigger's state and when it last changed
struct fpsentity : extentity
{
    // These two belong to the game and do not exist in extentity, so code that holds an extentity
    // must know it is really an fpsentity before it casts and reads them.
    int trigstate, lasttrigger;

    fpsentity() : trigstate(TRIGSTATE_RESET), lasttrigger(0) {}
};

// ---- game modes ---------------------------------------------------------------

enum
{
    // One bit each, so a mode is a sum of traits. m_check asks whether at least one of the given
    // bits is set and m_checkall whether the whole set is. Some bits refine another one: MF_REGEN
    // is tested together with MF_CAPTURE, and MF_PROTECT and MF_HOLD together with MF_CTF.
    MF_TEAMMODE = 1 << 0, MF_NOITEMS = 1 << 1, MF_NOAMMO = 1 << 2, MF_INSTA = 1 << 3, MF_EFFICIENCY = 1 << 4,
    MF_TACTICS = 1 << 5, MF_CAPTURE = 1 << 6, MF_REGEN = 1 << 7, MF_CTF = 1 << 8, MF_PROTECT = 1 << 9,
    MF_HOLD = 1 << 10, MF_LONGGAME = 1 << 11, MF_EDIT = 1 << 12, MF_DEMO = 1 << 13, MF_LOCAL = 1 << 14,
    MF_LOBBY = 1 << 15, MF_DMSP = 1 << 16, MF_CLASSICSP = 1 << 17
};

// A row does not store its mode number. The number follows from the row's position in gamemodes,
// so inserting or moving a row renumbers the modes behind it.
struct gamemodeinfo
{
    const char *name;
    int flags;
    const char *description;
};

// Mode numbers start below zero. With 23 rows from -3 on, the valid modes are -3 to 19, and mode 0
// sits in row 3 because m_flags subtracts STARTGAMEMODE to get the row.
enum { STARTGAMEMODE = -3, NUMGAMEMODES = 23 };
extern const gamemodeinfo gamemodes[NUMGAMEMODES];

// The upper bound is exclusive: -3 + 23 is 20, so 19 is the last valid mode. Code that indexes
// gamemodes itself has to ask this first, as m_flags does.
static inline bool m_valid(int mode) { return mode >= STARTGAMEMODE && mode < STARTGAMEMODE + NUMGAMEMODES; }
// the mode's flags, none for a number without a row
static inline int m_flags(int mode) { return m_valid(mode) ? gamemodes[mode - STARTGAMEMODE].flags : 0; }
// True when at least one of the given flags is set. A mode without a row has no flags, so the
// answer for it is false, and a predicate that negates this result must test m_valid as well.
static inline bool m_check(int mode, int flags) { return (m_flags(mode) & flags) != 0; }
// True when the whole set is present. For MF_CAPTURE | MF_REGEN, a mode with MF_CAPTURE alone
// gives MF_CAPTURE, which differs from the wanted set, so the result is false.
static inline bool m_checkall(int mode, int flags) { return (m_flags(mode) & flags) == flags; }

static inline bool m_teammode(int mode) { return m_check(mode, MF_TEAMMODE); }
// A number without a row counts as local, unlike in the plain flag tests, which answer false for
// it. This makes m_local the exact opposite of m_multiplayer for every int.
static inline bool m_local(int mode) { return !m_valid(mode) || m_check(mode, MF_LOCAL); }
// Either single player flag is enough. Use m_dmsp or m_classicsp where the two kinds must be told
// apart.
static inline bool m_sp(int mode) { return m_check(mode, MF_DMSP | MF_CLASSICSP); }
static inline bool m_classicsp(int mode) { return m_check(mode, MF_CLASSICSP); }
static inline bool m_dmsp(int mode) { return m_check(mode, MF_DMSP); }
static inline bool m_noitems(int mode) { return m_check(mode, MF_NOITEMS); }
// A mode without items also counts as one without ammunition pickups, so m_noitems implies
// m_noammo but not the other way round.
static inline bool m_noammo(int mode) { return m_check(mode, MF_NOITEMS | MF_NOAMMO); }
static inline bool m_insta(int mode) { return m_check(mode, MF_INSTA); }
static inline bool m_efficiency(int mode) { return m_check(mode, MF_EFFICIENCY); }
static inline bool m_tactics(int mode) { return m_check(mode, MF_TACTICS); }
static inline bool m_capture(int mode) { return m_check(mode, MF_CAPTURE); }
// Needs both bits. MF_REGEN on a mode that is not a capture mode has no effect on this test.
static inline bool m_regencapture(int mode) { return m_checkall(mode, MF_CAPTURE | MF_REGEN); }
static inline bool m_ctf(int mode) { return m_check(mode, MF_CTF); }
// MF_PROTECT counts only beside MF_CTF. A protect or hold mode therefore also answers true to
// m_ctf, so code that branches on the variant has to test it before the general case.
static inline bool m_protect(int mode) { return m_checkall(mode, MF_CTF | MF_PROTECT); }
static inline bool m_hold(int mode) { return m_checkall(mode, MF_CTF | MF_HOLD); }
static inline bool m_edit(int mode) { return m_check(mode, MF_EDIT); }
static inline bool m_demo(int mode) { return m_check(mode, MF_DEMO); }
static inline bool m_lobby(int mode) { return m_check(mode, MF_LOBBY); }
// The m_valid test is needed because m_check is false for a number without a row, and its negation
// alone would make such a mode timed.
static inline bool m_timed(int mode) { return m_valid(mode) && !m_check(mode, MF_EDIT | MF_DEMO | MF_LOCAL); }
static inline bool m_minimap(int mode) { return m_check(mode, MF_CAPTURE | MF_CTF); }
// a mode played against a server: it has a row and the row is not local
static inline bool m_multiplayer(int mode) { return m_valid(mode) && !m_check(mode, MF_LOCAL); }

// The values run from -1 to 4. That makes six, the size of the mastermodeicons and
// mastermodecolors tables, but MASTERMODE_AUTH is negative, so a mode cannot be used as an array
// index unshifted.
enum { MASTERMODE_AUTH = -1, MASTERMODE_OPEN, MASTERMODE_VETO, MASTERMODE_LOCKED, MASTERMODE_PRIVATE, MASTERMODE_PASSWORD };
// The values rise with the rank, and PRIVILEGE_NONE is 0, so a plain truth test on a privilege
// separates clients with some rank from those with none.
enum { PRIVILEGE_NONE = 0, PRIVILEGE_MASTER, PRIVILEGE_ADMIN };

// ---- sounds, guns, items -------------------------------------------------------

enum
{
    // A sound's number is its place in this list, so inserting a name shifts the ones behind it,
    // and whatever is laid out by sound number has to follow.
    SND_JUMP = 0, SND_LAND, SND_RIFLE, SND_PUNCH, SND_SHOTGUN, SND_CHAINGUN, SND_ROCKETLAUNCH, SND_EXPLODE,
    SND_WEAPONLOAD, SND_ITEMAMMO, SND_ITEMHEALTH, SND_ITEMARMOUR, SND_ITEMQUAD, SND_ITEMSPAWN, SND_TELEPORT,
    SND_NOAMMO, SND_QUADEND, SND_PAIN1, SND_PAIN2, SND_PAIN3, SND_PAIN4, SND_PAIN5, SND_PAINSELF,
    SND_DIE1, SND_DIE2, SND_GRENADELAUNCH, SND_PROJSPLASH, SND_SPLASHOUT, SND_SPLASHIN,
    SND_MONSTERALERT1, SND_MONSTERALERT2, SND_TRIGGER,
    // The jump reserves a block: SND_MONSTERPAIN1 is 32 and SND_MONSTERDIE1 is 46, which leaves 33
    // to 45 without names of their own. Counting then goes on from 46, so SND_BITE is 47. A name
    // placed between these two would not move SND_MONSTERDIE1 and would share a number with the
    // reserved block.
    SND_MONSTERPAIN1, SND_MONSTERDIE1 = SND_MONSTERPAIN1 + 14,
    SND_BITE, SND_ICEBALL, SND_SLIMEBALL, SND_JUMPPAD, SND_PISTOL,
    SND_BASECAPTURED, SND_BASELOST, SND_INVASION, SND_BOOSTGOT, SND_BOOSTSOON, SND_QUADGOT, SND_QUADSOON,
    SND_RESPAWNPOINT, SND_FLAGPICKUP, SND_FLAGDROP, SND_FLAGRETURN, SND_FLAGSCORE, SND_FLAGRESET,
    SND_LAVAIN, SND_CHAINSAW, SND_CHAINSAWIDLE, SND_HIT,
    NUMGAMESOUNDS
};

enum
{
    // GUN_FIST to GUN_PISTOL, 0 to 6, is the range clampgun allows, and 1 to 6 is the range whose
    // ammunition putstate sends. The five kinds from GUN_FIREBALL on lie outside both, so a new
    // gun for players must go before GUN_FIREBALL, and the state record then changes its length.
    GUN_FIST = 0, GUN_SHOTGUN, GUN_CHAINGUN, GUN_ROCKETLAUNCHER, GUN_RIFLE, GUN_GRENADELAUNCHER, GUN_PISTOL,
    GUN_FIREBALL, GUN_ICEBALL, GUN_SLIMEBALL, GUN_BITE, GUN_BARREL,
    NUMGUNS
};

struct guninfo
{
    // These are shorts, so a delay, speed or range in the table cannot exceed 32767. Rows written
    // as plain initialiser lists depend on this field order.
    short sound, attackdelay, damage, projectilespeed, particle, kick, range;
    const char *name, *modeldir;
};
extern const guninfo guns[NUMGUNS];

struct itemstat
{
    int amount, maximum, sound;
    const char *name;
    int icon, kind;
};
// The size works out to 11, one row for each type from ET_SHELLS to ET_QUADDAMAGE. The types start
// at ET_GAMESPECIFIC and not at 0, so a type has to have ET_SHELLS subtracted first: ET_HEALTH
// lands in row 6. Types from ET_TELEPORT on have no row.
extern const itemstat itemstats[ET_QUADDAMAGE - ET_SHELLS + 1];

// Six entries for the six master modes, of which the lowest is -1.
extern const char * const mastermodeicons[6];
extern const char * const mastermodecolors[6];

// ---- network vocabulary ----------------------------------------------------------

enum { PROTOCOL_VERSION = 258 };
// The channel is part of what a demo keeps, since recordpacket and writedemo take it along with
// the bytes. Renumbering the channels would change the meaning of recordings made before.
enum { CHAN_POSITIONS = 0, CHAN_MESSAGES, CHAN_FILES };

// Who may send a message: server only marks the codes of `servtypes`.
enum { MSGDIR_TOSERVER = 1, MSGDIR_TOCLIENTS = 2, MSGDIR_BOTH = 3, MSGDIR_SERVERONLY = 4 | MSGDIR_TOCLIENTS };
// A size counts the ints of a message including its code; 0 is variable
// length, and a code without a size cannot be relayed.
enum { MSGSIZE_VAR = 0, MSGSIZE_NONE = -1 };

// The one list of message codes in code order: name, size, direction.
#define MSGTYPES(X) \
    X(MSG_INTRO, MSGSIZE_VAR, MSGDIR_TOSERVER) \
    X(MSG_CONNECT_INFO, MSGSIZE_VAR, MSGDIR_SERVERONLY) \
    X(MSG_WELCOME, 2, MSGDIR_SERVERONLY) \
    X(MSG_INIT_CLIENT, MSGSIZE_VAR, MSGDIR_SERVERONLY) \
    X(MSG_POSITION, MSGSIZE_VAR, MSGDIR_BOTH) \
    X(MSG_CHAT, MSGSIZE_VAR, MSGDIR_BOTH) \
    X(MSG_SOUND, 2, MSGDIR_BOTH) \
    X(MSG_CLIENT_DISCONNECTED, 2, MSGDIR_SERVERONLY) \
    X(MSG_SHOOT, MSGSIZE_VAR, MSGDIR_TOSERVER) \
    X(MSG_EXPLODE, MSGSIZE_VAR, MSGDIR_TOSERVER) \
    X(MSG_SUICIDE, 1, MSGDIR_TOSERVER) \
    X(MSG_DIED, 4, MSGDIR_SERVERONLY) \
    X(MSG_DAMAGE, 6, MSGDIR_SERVERONLY) \
    X(MSG_HIT_PUSH, 7, MSGDIR_SERVERONLY) \
    X(MSG_SHOT_EFFECTS, 10, MSGDIR_SERVERONLY) \
    X(MSG_EXPLODE_EFFECTS, 4, MSGDIR_SERVERONLY) \
    X(MSG_TRY_SPAWN, 1, MSGDIR_TOSERVER) \
    X(MSG_SPAWN_STATE, 14, MSGDIR_SERVERONLY) \
    X(MSG_SPAWN, 3, MSGDIR_BOTH) \
    X(MSG_FORCE_DEATH, 2, MSGDIR_SERVERONLY) \
    X(MSG_GUN_SELECT, 2, MSGDIR_BOTH) \
    X(MSG_TAUNT, 1, MSGDIR_BOTH) \
    X(MSG_MAP_CHANGE, MSGSIZE_VAR, MSGDIR_BOTH) \
    X(MSG_MAP_VOTE, MSGSIZE_VAR, MSGDIR_TOSERVER) \
    X(MSG_ITEM_SPAWN, 2, MSGDIR_SERVERONLY) \
    X(MSG_ITEM_PICKUP, 2, MSGDIR_TOSERVER) \
    X(MSG_ITEM_TAKEN, 3, MSGDIR_SERVERONLY) \
    X(MSG_TELEPORT, MSGSIZE_NONE, MSGDIR_BOTH) \
    X(MSG_JUMP_PAD, MSGSIZE_NONE, MSGDIR_BOTH) \
    X(MSG_PING, 2, MSGDIR_TOSERVER) \
    X(MSG_PONG, 2, MSGDIR_SERVERONLY) \
    X(MSG_CLIENT_PING, 2, MSGDIR_BOTH) \
    X(MSG_TIME_LEFT, 2, MSGDIR_SERVERONLY) \
    X(MSG_MAP_RELOAD, 1, MSGDIR_SERVERONLY) \
    X(MSG_FORCE_INTERMISSION, 1, MSGDIR_TOSERVER) \
    X(MSG_SERVER_MESSAGE, MSGSIZE_VAR, MSGDIR_SERVERONLY) \
    X(MSG_ITEM_LIST, MSGSIZE_VAR, MSGDIR_BOTH) \
    X(MSG_RESUME, MSGSIZE_VAR, MSGDIR_SERVERONLY) \
    X(MSG_EDIT_MODE, 2, MSGDIR_BOTH) \
    X(MSG_EDIT_ENTITY, 11, MSGDIR_BOTH) \
    X(MSG_EDIT_FACE, 16, MSGDIR_BOTH) \
    X(MSG_EDIT_TEXTURE, 16, MSGDIR_BOTH) \
    X(MSG_EDIT_MATERIAL, 16, MSGDIR_BOTH) \
    X(MSG_EDIT_FLIP, 14, MSGDIR_BOTH) \
    X(MSG_EDIT_COPY, 14, MSGDIR_BOTH) \
    X(MSG_EDIT_PASTE, 14, MSGDIR_BOTH) \
    X(MSG_EDIT_ROTATE, 15, MSGDIR_BOTH) \
    X(MSG_EDIT_REPLACE, 17, MSGDIR_BOTH) \
    X(MSG_EDIT_DELETE_CUBE, 14, MSGDIR_BOTH) \
    X(MSG_EDIT_REMIP, 1, MSGDIR_BOTH) \
    X(MSG_NEW_MAP, 2, MSGDIR_BOTH) \
    X(MSG_GET_MAP, 1, MSGDIR_TOSERVER) \
    X(MSG_MAP_DATA, MSGSIZE_VAR, MSGDIR_SERVERONLY) \
    X(MSG_CLIPBOARD, MSGSIZE_NONE, MSGDIR_BOTH) \
    X(MSG_EDIT_VAR, MSGSIZE_VAR, MSGDIR_BOTH) \
    X(MSG_MASTER_MODE, 2, MSGDIR_BOTH) \
    X(MSG_KICK, 2, MSGDIR_TOSERVER) \
    X(MSG_CLEAR_BANS, 1, MSGDIR_TOSERVER) \
    X(MSG_CURRENT_MASTER, 4, MSGDIR_SERVERONLY) \
    X(MSG_SPECTATOR, 3, MSGDIR_BOTH) \
    X(MSG_SET_MASTER, MSGSIZE_VAR, MSGDIR_TOSERVER) \
    X(MSG_SET_TEAM, MSGSIZE_VAR, MSGDIR_BOTH) \
    X(MSG_CAPTURE_BASES, MSGSIZE_VAR, MSGDIR_BOTH) \
    X(MSG_BASE_INFO, MSGSIZE_VAR, MSGDIR_SERVERONLY) \
    X(MSG_BASE_SCORE, MSGSIZE_VAR, MSGDIR_SERVERONLY) \
    X(MSG_REPLENISH_AMMO, 1, MSGDIR_BOTH) \
    X(MSG_BASE_REGEN, 6, MSGDIR_SERVERONLY) \
    X(MSG_ITEM_ANNOUNCE, 2, MSGDIR_SERVERONLY) \
    X(MSG_LIST_DEMOS, 1, MSGDIR_TOSERVER) \
    X(MSG_DEMO_LIST, MSGSIZE_VAR, MSGDIR_SERVERONLY) \
    X(MSG_GET_DEMO, 2, MSGDIR_TOSERVER) \
    X(MSG_DEMO_DATA, MSGSIZE_VAR, MSGDIR_SERVERONLY) \
    X(MSG_DEMO_PLAYBACK, 3, MSGDIR_SERVERONLY) \
    X(MSG_RECORD_DEMO, 2, MSGDIR_TOSERVER) \
    X(MSG_STOP_DEMO, 1, MSGDIR_TOSERVER) \
    X(MSG_CLEAR_DEMOS, 2, MSGDIR_TOSERVER) \
    X(MSG_TAKE_FLAG, 3, MSGDIR_BOTH) \
    X(MSG_RETURN_FLAG, 4, MSGDIR_SERVERONLY) \
    X(MSG_RESET_FLAG, 6, MSGDIR_SERVERONLY) \
    X(MSG_FLAG_VISIBILITY, 3, MSGDIR_SERVERONLY) \
    X(MSG_TRY_DROP_FLAG, 1, MSGDIR_TOSERVER) \
    X(MSG_DROP_FLAG, 7, MSGDIR_SERVERONLY) \
    X(MSG_SCORE_FLAG, 10, MSGDIR_SERVERONLY) \
    X(MSG_INIT_FLAGS, MSGSIZE_VAR, MSGDIR_BOTH) \
    X(MSG_TEAM_CHAT, MSGSIZE_VAR, MSGDIR_BOTH) \
    X(MSG_CLIENT_MESSAGES, MSGSIZE_VAR, MSGDIR_SERVERONLY) \
    X(MSG_AUTH_TRY, MSGSIZE_VAR, MSGDIR_TOSERVER) \
    X(MSG_AUTH_CHALLENGE, MSGSIZE_VAR, MSGDIR_SERVERONLY) \
    X(MSG_AUTH_ANSWER, MSGSIZE_VAR, MSGDIR_TOSERVER) \
    X(MSG_AUTH_REQUEST, MSGSIZE_VAR, MSGDIR_TOCLIENTS) \
    X(MSG_PAUSE_GAME, 2, MSGDIR_BOTH) \
    X(MSG_ADD_BOT, 2, MSGDIR_TOSERVER) \
    X(MSG_DELETE_BOT, 1, MSGDIR_TOSERVER) \
    X(MSG_INIT_BOT, MSGSIZE_VAR, MSGDIR_SERVERONLY) \
    X(MSG_FROM_BOT, 2, MSGDIR_TOSERVER) \
    X(MSG_BOT_LIMIT, 2, MSGDIR_TOSERVER) \
    X(MSG_BOT_BALANCE, 2, MSGDIR_TOSERVER) \
    X(MSG_MAP_CRC, MSGSIZE_VAR, MSGDIR_TOSERVER) \
    X(MSG_CHECK_MAPS, 1, MSGDIR_TOSERVER) \
    X(MSG_SWITCH_NAME, MSGSIZE_VAR, MSGDIR_BOTH) \
    X(MSG_SWITCH_MODEL, 2, MSGDIR_BOTH) \
    X(MSG_SWITCH_TEAM, MSGSIZE_VAR, MSGDIR_TOSERVER)

// The message codes are generated from MSGTYPES, so the first entry is 0 and NUMMSG is their
// count. Position matters twice. Both ends of a connection must agree on the numbers, and
// MSG_EDIT_FIRST to MSG_EDIT_LAST is a plain range: a code listed between MSG_EDIT_ENTITY and
// MSG_EDIT_VAR is inside it whatever its name, as MSG_NEW_MAP and MSG_CLIPBOARD are.
enum
{
// Keeps the name and drops the size and direction. The macro is undefined again right after use,
// so the list can be expanded elsewhere with another one.
#define MSGENUM(name, size, dir) name,
    MSGTYPES(MSGENUM)
#undef MSGENUM
    NUMMSG
};

// A fixed size includes the code itself, so the 4 of MSG_DIED means the code and three ints. Code
// that adds an int to such a message must raise its size in MSGTYPES too.
struct msgtype { const char *name; int size, dir; };
// Thirty-five entries of MSGTYPES are marked MSGDIR_SERVERONLY, which is the size servtypes is
// declared with. Marking one more means raising that size as well.
extern const msgtype msgtypes[NUMMSG];

// (code, size) pairs of the codes that have a size, ended by -1
extern const int *const msgsizes;

// the codes a remote client may never send
extern const int servtypes[35];

// codes accepted from remote clients only in coop edit
enum { MSG_EDIT_FIRST = MSG_EDIT_ENTITY, MSG_EDIT_LAST = MSG_EDIT_VAR };

namespace server
{
    // The server's own mode, separate from game::gamemode. The two may differ for a while in a
    // process that runs both, so server code must read this one.
    extern int gamemode;
    extern int msgsizelookup(int msg);
    extern const char *modename(int n, const char *unknown = "unknown");
    extern const char *mastermodename(int n, const char *unknown = "unknown");
}

// ---- the game server's records ------------------------------------------------

namespace server
{
    struct clientinfo;

    // a shot, explosion, suicide or pickup of a client, processed in time order by the server update
    struct gameevent
    {
        // Events are queued as gameevent pointers in clientinfo::events, and shotevent and
        // explodeevent own a vector of hits. Without a virtual destructor, deleting one through
        // the base pointer would be undefined behaviour.
        virtual ~gameevent() {}
        // Virtual because timedevent carries a time stamp and replaces it. Events derived straight
        // from gameevent, such as suicideevent and pickupevent, use this base version.
        virtual bool flush(clientinfo *ci, int fired);
        // An event that does not override this has no effect when it is processed.
        virtual void process(clientinfo *ci) { (void)ci; }
        // Of the events declared here, explodeevent alone answers true. A new kind of event is not
        // keepable unless it says so.
        virtual bool keepable() const { return false; }
    };

    // events stamped on the server's game clock
    struct timedevent : gameevent
    {
        // millis is the stamp that flush can compare with the time it is given. Code that creates
        // a timed event must fill in both fields, since there is no constructor to do it.
        int millis, id;
        bool flush(clientinfo *ci, int fired) override;
    };

    // A hit names its target together with a life sequence, so a hit meant for an earlier life can
    // be told from one on the life the target has now.
    struct hitinfo
    {
        int target, lifesequence, rays;
        float dist;
        vec dir;
    };

    // Carries the line of the shot and the hits claimed for it. The vector is held by value, so
    // the hits go away with the event.
    struct shotevent : timedevent
    {
        int gun;
        vec from, to;
        vector<hitinfo> hits;
        void process(clientinfo *ci) override;
    };

    // Unlike a shot it has no line from the gun. The inherited id stands for the explosion, and
    // projectilestate is where the ids of projectiles in flight are kept.
    struct explodeevent : timedevent
    {
        int gun;
        vector<hitinfo> hits;
        bool keepable() const override { return true; }
        void process(clientinfo *ci) override;
    };

    // Has no time stamp, because it derives from gameevent and not from timedevent. The same holds
    // for pickupevent.
    struct suicideevent : gameevent
    {
        void process(clientinfo *ci) override;
    };

    struct pickupevent : gameevent
    {
        int ent;
        void process(clientinfo *ci) override;
    };

    // ids of a player's projectiles in flight
    template<int N> struct projectilestate
    {
        // Only the first numprojs entries hold ids. The constructor and reset leave the array
        // itself untouched, so the rest is leftover or uninitialised data and must not be read.
        int projs[N];
        int numprojs;

        projectilestate() : numprojs(0) {}
        void reset() { numprojs = 0; }
        // a full list starts afresh, so the new id is its only entry
        void add(int val)
        {
            // This test keeps the write below inside the array. With N at 8, the ninth add finds
            // numprojs at 8, sets it to 0, stores the new id in projs[0] and leaves the count at
            // 1. A later remove of one of the eight earlier ids then returns false.
            if(numprojs >= N) numprojs = 0;
            projs[numprojs++] = val;
        }
        // The result tells whether the id was in the list, so one stored id can be used up once: a
        // second remove with the same value returns false. If an id was added twice, one call
        // takes out one copy.
        bool remove(int val)
        {
            loopi(numprojs) if(projs[i] == val)
            {
                // The last id fills the gap, so nothing is shifted but the order is not kept.
                // Removing 5 from 5, 7, 9 leaves 9, 7 with numprojs at 2. If the match is the last
                // entry it is copied onto itself and drops out through the count.
                projs[i] = projs[--numprojs];
                return true;
            }
            return false;
        }
    };

    // The server's view of a player in the match. Many fields have a namesake in fpsent, and
    // putstate takes loose values instead of a record, so that either side can pass its own.
    struct gamestate
    {
        int health, maxhealth, armour, armourtype, quadmillis;
        int gunselect, gunwait;
        // Indexed by gun number from GUN_FIST on. The array covers all NUMGUNS guns although a
        // state record carries entries 1 to 6 alone.
        int ammo[NUMGUNS];
        int aitype, skill;
        vec o;
        int state, editstate;
        // lifesequence identifies one life of the player. Messages and hits carry it so that those
        // from an earlier life can be recognised.
        int lastdeath, lastspawn, lifesequence;
        int lastshot;
        // Rockets and grenades have separate lists of eight, so a full list of one kind does not
        // discard ids of the other.
        projectilestate<8> rockets, grenades;
        // Together with maxhealth, timeplayed and effectiveness these are what savedscore keeps
        // for a rejoin. A new counter that should survive a reconnect has to be added there and to
        // its save and restore.
        int frags, flags, deaths, teamkills, shotdamage, damage;
        int lasttimeplayed, timeplayed;
        float effectiveness;

        gamestate();
        void respawn();
    };

    struct clientinfo
    {
        // ownernum is the number of the client a bot belongs to, while clientnum is the record's
        // own number. Do not mix them when sending: the bot's messages go through its owner's
        // connection.
        int clientnum, ownernum, connectmillis, sessionid, overflow;
        fixedstring name, team, mapvote;
        int playermodel, modevote, privilege;
        bool connected, local, timesync;
        int gameoffset, lastevent, pushed, exceeded;
        gamestate state;
        // Raw pointers to events of different kinds. An event that is dropped from this list has
        // to be deleted as well, because the vector frees its own storage and not what the
        // pointers refer to.
        vector<gameevent *> events;
        vector<uchar> position, messages;
        int posoff, poslen, msgoff, msglen;
        // Pointers to the bots this client owns. shiftai moves a bot between owners, and then this
        // list and the bot's ownernum have to change together.
        vector<clientinfo *> bots;
        uint authreq;
        fixedstring authname;
        int ping, aireinit;
        fixedstring clientmap;
        int mapcrc;
        bool warned, gameclip;
        // An ENet packet carries a reference count, so one packet can be handed to several
        // connections. It must be released by ENet's rules and not with delete while a send may
        // still hold it.
        ENetPacket *clipboard;
        int lastclipboard, needclipboard;
        // one bit per connection (numbered below 128) whose stored clipboard was sent here since the needs-clipboard time
        uint clipboardsheld[4];
        int lastpasscheck;

        clientinfo();
        ~clientinfo();
        void addevent(gameevent *e);
        void setpushed();
        void scheduleexceeded();
        // Copying is barred because a copy would share the raw event, bot and packet pointers with
        // the original, and two records would then believe they hold the same objects. Pass
        // clientinfo by pointer.
        clientinfo(const clientinfo &) = delete;
        clientinfo &operator=(const clientinfo &) = delete;
    };

    // the score of a player who left, for a rejoin in the same match
    struct savedscore
    {
        // The address and the name together identify the returning player, since several players
        // can share one address.
        uint ip;
        fixedstring name;
        int maxhealth, frags, flags, deaths, teamkills, shotdamage, damage, timeplayed;
        float effectiveness;

        // save and restore are a pair and must cover the same fields. restore is const, so reading
        // a record back does not change it. Health, ammunition and position have no place here, so
        // a rejoin brings back the score and not the life.
        void save(const gamestate &gs);
        void restore(gamestate &gs) const;
    };

    // Holds one exact address. Ranges of addresses are the business of gbaninfo, which has a mask.
    struct ban
    {
        int time;
        uint ip;
    };

    extern vector<clientinfo *> connects, clients, bots;
    // The records are held by value, so a pointer into this vector, such as one from findscore,
    // may go stale when another score is added. Use it at once and do not store it.
    extern vector<savedscore> scores;
    extern vector<ban> bannedips;
    extern char *serverdesc, *serverpass, *adminpass, *servermotd;
    extern int publicserver, serverbotlimit, serverbotbalance, mastermask;
    extern fixedstring smapname;

    extern int checktype(int type, clientinfo *ci);
    extern clientinfo *getinfo(int n);
    extern void noclients();
    // With the defaults, spectators and bots are left out of the count. The value -1 for exclude
    // matches no client.
    extern int numclients(int exclude = -1, bool nospec = true, bool noai = true, bool priv = false);
    extern savedscore *findscore(clientinfo *ci, bool insert);
    extern void savescore(clientinfo *ci);
    extern bool restorescore(clientinfo *ci);
    // Gives two results: the client through the return value and its rank through the reference,
    // so the caller must supply a variable for it.
    extern clientinfo *choosebestclient(float &rank);
    extern bool duplicatename(clientinfo *ci, const char *name = NULL);
    extern const char *colorname(clientinfo *ci, const char *name = NULL);
    extern void sendservinfo(clientinfo *ci);

    // a global ban matches the addresses whose masked bytes equal its own
    struct gbaninfo
    {
        // An address matches when (address & mask) == ip, so ip must have no bits set outside the
        // mask or the entry matches nothing. A mask with three full bytes and a zero last byte
        // covers 256 addresses, and a full mask covers one.
        uint ip, mask;
    };
    extern vector<gbaninfo> gbans;
    extern vector<uint> allowedips;
    extern int mastermode, gamemillis, gamelimit, interm, nextexceeded;
    extern bool notgotitems, mapreload, reliablemessages, gamepaused;

    // The client number and session id go in beside the password, so the text to compare belongs
    // to one connection. The caller owns result, and maxlen is the room it has there.
    extern void hashpassword(int cn, int sessionid, const char *pwd, char *result, int maxlen);
    extern bool checkpassword(clientinfo *ci, const char *wanted, const char *given);
    extern bool checkgban(uint ip);
    extern void addgban(const char *text);
    extern void cleargbans();
    extern int allowconnect(clientinfo *ci, const char *pwd);
    extern const char *chooseworstteam(const char *suggest, clientinfo *exclude);
    extern void spawnstate(clientinfo *ci);
    extern void sendspawn(clientinfo *ci);
    // Appends to a packet the caller has already begun, so the data of several clients can share
    // one packet. sendinitclient is the form for callers without a packet.
    extern void putinitclient(clientinfo *ci, packetbuf &p);
    extern void welcomeinitclient(packetbuf &p, int exclude);
    extern void sendinitclient(clientinfo *ci);
    extern int welcomepacket(packetbuf &p, clientinfo *ci);
    extern void sendwelcome(clientinfo *ci);
    extern void sendresume(clientinfo *ci);
    extern void changemap(const char *map, int mode);
    extern void forcemap(const char *map, int mode);
    extern void vote(const char *map, int mode, int sender);
    extern void checkvotes(bool force = false);
    // demos: recordings of the broadcast traffic, kept in memory, and their playback
    enum { DEMO_FILE_VERSION = 1, MAXDEMOS = 5 };
    // a recording ends at this many bytes before compression, so its file stays below
    // MAXDEMOFILE and fits one ENet packet; a record may not claim more than MAXDEMOFILE
    enum { MAXDEMOBYTES = 15 << 20, MAXDEMOFILE = 16 << 20 };
    // There is no destructor, so removing an entry from demos does not free data. Whoever drops an
    // entry must release the bytes first. The absence also means the vector can move entries about
    // without freeing them.
    struct demofile
    {
        char info[260];
        uchar *data;
        int len;
    };
    extern vector<demofile> demos;
    extern stream *demotmp, *demorecord, *demoplayback;
    extern int demomillis, nextplayback;
    extern bool demonextmatch;
    extern bool demorecording();
    // Writes into the caller's buffer without being told its length, so info should have the room
    // of demofile::info, 260 bytes.
    extern void demoinfo(char *info, const char *when, int mode, const char *map, int len);
    extern void setupdemorecord();
    extern void recordpacket(int chan, void *data, int len);
    extern void writedemo(int chan, void *data, int len);
    extern void enddemorecord();
    extern void listdemos(int cn);
    extern void senddemo(int cn, int num);
    extern void cleardemos(int num);
    extern bool startdemoplayback(stream *f, const char *file);
    extern void setupdemoplayback();
    extern void readdemo();
    extern void enddemoplayback();
    extern void stopdemo();
    extern void demomessage(int type, clientinfo *ci, packetbuf &p);
    extern bool serveroption(const char *arg);

    extern int currentmaster;
    extern uint nextauthreq;
    extern const char *privname(int type);
    extern void pausegame(bool val);
    extern void revokemaster(clientinfo *ci);
    extern void setmaster(clientinfo *ci, bool val, const char *pass, const char *authname);
    // Replies about a login come back later and carry an id instead of a client pointer, because
    // the client may have left by then. The id is matched with clientinfo::authreq, and the caller
    // must be ready for no match.
    extern clientinfo *findauth(uint id);
    extern void tryauth(clientinfo *ci, const char *user);
    // answer is not const, so it has to be a writable buffer and not a string literal.
    extern void answerchallenge(clientinfo *ci, uint id, char *answer);
    extern void authchallenged(uint id, const char *challenge);
    extern void authsucceeded(uint id);
    extern void authfailed(uint id);
    extern bool validmapname(const char *name);
    extern void checkmaps(int req = -1);
    extern void receivefile(int sender, uchar *data, int len);
    extern void sendclipboard(clientinfo *ci);

    namespace aiman
    {
        extern bool dorefresh;
        extern clientinfo *findaiclient(clientinfo *exclude = NULL);
        extern bool addai(int skill, int limit);
        extern void deleteai(clientinfo *ci);
        // This overload takes no client and reports through its result whether a bot was removed.
        // The other one removes the client it is given.
        extern bool deleteai();
        extern void clearai();
        extern void shiftai(clientinfo *ci, clientinfo *owner);
        extern void removeai(clientinfo *ci);
        extern void checkai();
        // Unlike addai and deleteai, the request functions take the client who asks.
        extern void reqadd(clientinfo *ci, int skill);
        extern void reqdel(clientinfo *ci);
        extern void setbotlimit(clientinfo *ci, int limit);
        extern void setbotbalance(clientinfo *ci, bool on);
        extern void addclient(clientinfo *ci);
        extern void changeteam(clientinfo *ci);
        extern void changemap();
    }
    extern bool servercompatible(char *name, char *desc, char *map, int ping, const vector<int> &attr, int np);

    // fighting: the event queue, damage and death
    extern int lagallowance(clientinfo *ci);
    extern void flushevents(clientinfo *ci, int millis);
    extern void processevents();
    extern void clearevent(clientinfo *ci);
    extern void cleartimedevents(clientinfo *ci);
    // Without a hitpush argument the push is the zero vector. The default is a temporary bound to
    // a const reference, so it lives until the call has ended and must not be kept by address.
    extern void dodamage(clientinfo *target, clientinfo *actor, int damage, int gun, const vec &hitpush = vec(0, 0, 0));
    extern void suicide(clientinfo *ci);
    extern void checkspeed(clientinfo *cp, const vec &vel);

    // the map's items as the server keeps them
    struct server_entity
    {
        // A slot is addressed by its index in sents, the number that pickup, edititem and the item
        // messages use. Deleting a slot would shift the ones behind it, so an item that is gone is
        // marked by spawned and its slot stays.
        int type, spawntime;
        bool spawned;
    };
    enum { MAXSENTS = 10000 };
    extern vector<server_entity> sents;
    extern void resetitems();
    extern bool canspawnitem(int type);
    extern bool delayspawn(int type);
    // Takes an item type and is a different thing from server_entity::spawntime, the field of one
    // item.
    extern int spawntime(int type);
    extern bool pickup(int i, int sender);
    extern void receiveitems(clientinfo *ci, ucharbuf &p);
    extern void putspawneditems(packetbuf &p);
    extern void edititem(int i, int type);
    extern void updateitems(int curtime);

    // the match
    extern void serverupdate();
    extern void checkintermission();
    extern void startintermission();
    extern void pausegame(bool val);
    extern bool ispaused();
    extern void autoteam();
}

// ---- the game server's objective modes ------------------------------------------

struct teamscore;

namespace server
{
    // an objective mode as the server drives it; null smode is a plain frag mode
    struct servmode
    {
        // The hooks have bodies that do nothing or allow the action, so a mode overrides just what
        // it cares about. fragvalue is the exception whose default is defined elsewhere. The casts
        // to void in the bodies keep the compiler quiet about unused parameters.
        virtual ~servmode() {}
        virtual void entergame(clientinfo *ci) { (void)ci; }
        virtual void leavegame(clientinfo *ci, bool disconnecting = false) { (void)ci; (void)disconnecting; }
        virtual void moved(clientinfo *ci, const vec &oldpos, bool oldclip, const vec &newpos, bool newclip)
        {
            (void)ci; (void)oldpos; (void)oldclip; (void)newpos; (void)newclip;
        }
        // The default lets everyone spawn, and neither of the two modes below changes that.
        virtual bool canspawn(clientinfo *ci, bool connecting = false) { (void)ci; (void)connecting; return true; }
        virtual void spawned(clientinfo *ci) { (void)ci; }
        virtual int fragvalue(clientinfo *victim, clientinfo *actor);
        virtual void died(clientinfo *victim, clientinfo *actor) { (void)victim; (void)actor; }
        // This one asks and changeteam tells. A refusal has to come before the team is changed, so
        // the question must be put while the client still carries oldteam. ctfservmode answers it
        // itself.
        virtual bool canchangeteam(clientinfo *ci, const char *oldteam, const char *newteam) { (void)ci; (void)oldteam; (void)newteam; return true; }
        virtual void changeteam(clientinfo *ci, const char *oldteam, const char *newteam) { (void)ci; (void)oldteam; (void)newteam; }
        virtual void initclient(clientinfo *ci, packetbuf &p, bool connecting) { (void)ci; (void)p; (void)connecting; }
        virtual void update() {}
        virtual void reset(bool empty) { (void)empty; }
        virtual void intermission() {}
        virtual bool hidefrags() { return false; }
        virtual int getteamscore(const char *team) { (void)team; return 0; }
        virtual void getteamscores(vector<teamscore> &scores) { (void)scores; }
        // false means the mode has added nothing about the team to p. captureservmode overrides
        // this and ctfservmode keeps the default.
        virtual bool extinfoteam(const char *team, ucharbuf &p) { (void)team; (void)p; return false; }
    };

    struct captureservmode : servmode
    {
        enum { MAXBASES = 100, CAPTURESCORE = 10000, MAXBASEAMMO = 5, OWNEDCONVERT = 28, NEUTRALCONVERT = 14 };

        struct baseinfo
        {
            // The team names are copied into the record, so a base keeps its owner when the
            // players of that team have left. owner and enemy are names, while the similarly spelt
            // owners and enemies are ints.
            vec o;
            fixedstring owner, enemy;
            int ammogroup, ammotype, ammo, owners, enemies, converted, capturetime;
        };
        struct score
        {
            fixedstring team;
            int total;
        };

        vector<baseinfo> bases;
        vector<score> scores;
        // The bases arrive in a message that parsebases reads. Until then the list is empty and
        // this flag marks it as still awaited, a state that differs from a map without bases.
        bool notgotbases = false;

        // A reference cannot say that a team is missing, so a team without a record must be given
        // one. Records sit by value in scores, so adding a team may move them: do not hold one
        // result across a call for another team.
        score &scoreof(const char *team);
        void sendbaseinfo(int i);
        // Takes a team name and not a client, so the same step can be used for the old and the new
        // team when a player switches.
        void movebases(const char *team, const vec &oldpos, bool oldclip, const vec &newpos, bool newclip);
        void enterbase(int i, const char *team);
        void parsebases(clientinfo *ci, ucharbuf &p);
        void replenish(clientinfo *ci);

        void entergame(clientinfo *ci) override;
        void leavegame(clientinfo *ci, bool disconnecting = false) override;
        void moved(clientinfo *ci, const vec &oldpos, bool oldclip, const vec &newpos, bool newclip) override;
        void spawned(clientinfo *ci) override;
        void died(clientinfo *victim, clientinfo *actor) override;
        void changeteam(clientinfo *ci, const char *oldteam, const char *newteam) override;
        void initclient(clientinfo *ci, packetbuf &p, bool connecting) override;
        void update() override;
        void reset(bool empty) override;
        bool hidefrags() override { return true; }
        int getteamscore(const char *team) override;
        void getteamscores(vector<teamscore> &scores) override;
        bool extinfoteam(const char *team, ucharbuf &p) override;
    };

    struct ctfservmode : servmode
    {
        enum { MAXFLAGS = 20, MAXHOLDSPAWNS = 100, FLAGLIMIT = 10, RESETFLAGTIME = 10000, INVISFLAGTIME = 20000, HOLDTIME = 20000 };

        struct flag
        {
            // version tells one state of the flag from the next. takeflag is given the version the
            // client saw, so a request made before the flag changed hands can be recognised as out
            // of date.
            int id, version, spawnindex;
            vec droploc, spawnloc;
            int team, droptime, owntime, owner, dropper, invistime;
        };

        vector<vec> holdspawns;
        vector<flag> flags;
        // Two counters, so this mode knows two teams. captureservmode instead keeps a growing list
        // of named teams.
        int scores[2] = { 0, 0 };
        bool notgotflags = false;

        bool addflag(int i, const vec &o, int team, int invistime = 0);
        void spawnflag(int i);
        void returnflag(int i, int invistime = 0);
        void takeflag(clientinfo *ci, int i, int version);
        void dropflag(clientinfo *ci);
        // goal and relay are indices of flags. A relay of -1 is not an index and stands for
        // scoring without a second flag.
        void scoreflag(clientinfo *ci, int goal, int relay = -1);
        void parseflags(clientinfo *ci, ucharbuf &p);

        void leavegame(clientinfo *ci, bool disconnecting = false) override;
        void died(clientinfo *victim, clientinfo *actor) override;
        bool canchangeteam(clientinfo *ci, const char *oldteam, const char *newteam) override;
        void changeteam(clientinfo *ci, const char *oldteam, const char *newteam) override;
        void initclient(clientinfo *ci, packetbuf &p, bool connecting) override;
        void update() override;
        void reset(bool empty) override;
        bool hidefrags() override { return true; }
        int getteamscore(const char *team) override;
        void getteamscores(vector<teamscore> &scores) override;
    };

    // Points at a mode object it does not own, so it must not be deleted. Those objects outlive a
    // match and keep their scores and lists, so reset has to run before one is used for a new
    // match.
    extern servmode *smode;
    extern captureservmode capturemode;
    extern ctfservmode ctfmode;
}

// ---- the player record -------------------------------------------------------------

struct editinfo;
#include "ai.h"

// The client's record of a player, which adds animation, sound and view data to the fields it
// shares with gamestate. It owns or refers to other objects through raw pointers, so it is handled
// by pointer and a plain copy would share them.
struct fpsent : dynent
{
    int health, maxhealth, armour, armourtype, quadmillis;
    int gunselect, gunwait;
    int ammo[NUMGUNS];
    int aitype, skill, weight;
    int clientnum, privilege, lastupdate, lag, ping;
    int lifesequence, respawned, suicided;
    int lastpain, lastaction, lastattackgun;
    bool attacking;
    // These come in pairs, a sound number and the channel it plays on. Both are needed to stop or
    // continue the right sound, so update them together.
    int attacksound, attackchan, idlesound, idlechan;
    int lasttaunt, lastpickup, lastpickupmillis, lastbase, lastrepammo, flagpickup;
    int frags, flags, deaths, totaldamage, totalshots;
    // editinfo is only declared at this point, and deleting an incomplete type would not run its
    // destructor. Code that frees it needs the full definition, so the destructor of fpsent cannot
    // simply be written inline here.
    editinfo *edit;
    float deltayaw, deltapitch, newyaw, newpitch;
    int smoothmillis;
    fixedstring name, team, info;
    int playermodel;
    ai::aiinfo *ai;
    int ownernum, lastnode;
    vec muzzle;

    fpsent();
    ~fpsent();
    void respawn();
};

// ---- the mode interface ----------------------------------------------------------------

struct teamscore
{
    // The name is borrowed and not copied, so the string must live as long as the entry. Collect,
    // sort and use these lists at once instead of storing them.
    const char *team;
    int score;

    // higher score first, then by team name
    static bool compare(const teamscore &x, const teamscore &y)
    {
        // The name decides only between equal scores: 5 for evil, 5 for good and 7 for blue sort
        // as blue, evil, good. Two equal entries compare false in both directions, which sorting
        // requires, so do not turn either comparison into one that accepts equality.
        if(x.score != y.score) return x.score > y.score;
        return strcmp(x.team, y.team) < 0;
    }
};

namespace game
{
    // The client's counterpart of servmode. hidefrags and getteamscore exist on both sides and
    // should give matching answers for a mode, or the scoreboard and the server would disagree.
    struct clientmode
    {
        virtual ~clientmode() {}
        virtual void preload() {}
        virtual int clipconsole(int w, int h) { (void)w; (void)h; return 0; }
        virtual void drawhud(fpsent *d, int w, int h) { (void)d; (void)w; (void)h; }
        virtual void rendergame() {}
        virtual void respawned(fpsent *d) { (void)d; }
        virtual void setup() {}
        virtual void checkitems(fpsent *d) { (void)d; }
        // 0 means the player may respawn without waiting.
        virtual int respawnwait(fpsent *d) { (void)d; return 0; }
        virtual void pickspawn(fpsent *d) { findplayerspawn(d, -1, 0); }
        virtual void senditems(packetbuf &p) { (void)p; }
        virtual const char *prefixnextmap() { return ""; }
        virtual void removeplayer(fpsent *d) { (void)d; }
        virtual void gameover() {}
        virtual bool hidefrags() { return false; }
        virtual int getteamscore(const char *team) { (void)team; return 0; }
        virtual void getteamscores(vector<teamscore> &scores) { (void)scores; }
        // A mode adds the goals it can offer a bot to interests, which other goals may share, so
        // append to the list and do not clear it. The three functions after this one return false
        // when the mode has nothing for the bot to do.
        virtual void aifind(fpsent *d, ai::aistate &b, vector<ai::interest> &interests) { (void)d; (void)b; (void)interests; }
        virtual bool aicheck(fpsent *d, ai::aistate &b) { (void)d; (void)b; return false; }
        virtual bool aidefend(fpsent *d, ai::aistate &b) { (void)d; (void)b; return false; }
        virtual bool aipursue(fpsent *d, ai::aistate &b) { (void)d; (void)b; return false; }
    };

    extern clientmode *cmode;
    extern int minradarscale, maxradarscale;
    extern float minimapalpha;
    extern void drawradar(fpsent *d, int w, int h);
    extern void drawrespawnwait(fpsent *d, int w, int h);

    // fps
    extern fpsent *player1;
    extern vector<fpsent *> players, clients;
    extern int maptime, maprealtime, maplimit, gamemode, nextmode;
    extern bool intermission;
    extern int respawnent, lastspawnattempt, lasthit, following, followdir;
    extern int savedammo[NUMGUNS];
    extern int smoothmove, smoothdist, slowmosp, spawnwait, hitsound, deathscore, showmodeinfo, deadpush;

    extern fpsent *spawnstate(fpsent *d);
    extern void spawnplayer(fpsent *d);
    extern void respawnself();
    extern void respawn();
    extern fpsent *newclient(int cn);
    extern fpsent *getclient(int cn);
    extern int parseplayer(const char *arg);
    extern void clientdisconnected(int cn, bool notify = true);
    extern void clearclients(bool notify = true);
    extern void otherplayers(int curtime);
    extern void predictplayer(fpsent *d, bool move);
    extern void checkslowmo();
    extern void startgame();
    extern void timeupdate(int secs);
    extern void resetgamestate();
    extern void damaged(int damage, fpsent *d, fpsent *actor, bool local = true);
    extern void killed(fpsent *d, fpsent *actor);
    extern void deathstate(fpsent *d, bool restore = false);
    extern const char *colorname(fpsent *d, const char *name = NULL, const char *prefix = "");
    extern bool duplicatename(fpsent *d, const char *name = NULL);
    extern void msgsound(int n, physent *d = NULL);
    extern void taunt();
    extern fpsent *followingplayer();
    extern fpsent *hudplayer();
    extern void stopfollowing();
    extern void nextfollow(int dir);
    extern int ammohudup[3], ammohuddown[3], ammohudcycle[7];
    extern fpsent *pointatplayer();
    extern void drawicon(int icon, float x, float y, float sz);
    extern void drawammohud(fpsent *d);
    extern void drawhudicons(fpsent *d);
    extern bool clientoption(const char *arg);

    // client: the mode objects and the browser
    extern void setclientmode();
    extern bool serverinfostartcolumn(g3d_gui *g, int i);
    extern void serverinfoendcolumn(g3d_gui *g, int i);
    extern bool serverinfoentry(g3d_gui *g, int i, const char *name, int port, const char *sdesc, const char *map, int ping, const vector<int> &attr, int np);
    extern const char *mastermodeicon(int n, const char *unknown);
    extern const char *mastermodecolor(int n, const char *unknown);
    extern void changemap(const char *name, int mode);
    extern bool setmode(int mode);
    extern void switchteam(const char *team);
    extern void gotoplayer(const char *who);
    extern const char *getclientname(int cn);
    extern const char *getclientteam(int cn);
    extern int getclientmodel(int cn);
    extern const char *getclienticon(int cn);
    extern bool ismaster(int cn);
    extern bool isadmin(int cn);
    extern bool isspectator(int cn);
    extern bool isai(int cn, int type);
    extern void sendmapinfo();
    extern void c2sinfo(bool force = false);
    extern void clearclientmap();
    extern void changemapserv(const char *name, int mode);
    // coop edit
    extern int needclipboard;
    extern void sendclipboard();
    extern void printvar(fpsent *d, ident *id);
    extern void sendmap();
    extern void getmap();
    extern void gotosel();
    extern void receivefileclient(uchar *data, int len);
    // demos: requests to the server; a received demo is kept only while a getdemo waits for it
    extern int demosrequested;
    extern void recorddemo(int val);
    extern void stopdemo();
    extern void cleardemos(int val);
    extern void listdemos();
    extern void getdemo(int num);
    extern void sendintro();
    extern void sendmessages();
    extern void parsemessages(int cn, fpsent *d, ucharbuf &p);
    extern bool connected, remote, gamepaused, senditemstoserver;
    extern char servinfo[260];
    extern vector<uchar> messages;
    extern int sessionid;
    extern void switchplayermodel(int playermodel);
    extern int playermodel;

    // what addmsg queued for the server, as the tests read it back
    struct sentmsg
    {
        // from sits beside the payload so that a message sent for a bot can be told from the
        // player's own.
        int type;
        vector<int> ints;
        fixedstring text;
        int from;
    };
    extern vector<sentmsg> sentmsgs;
    // fmt is the only thing that tells how the further arguments are to be read, and the compiler
    // does not check them against it. Floats arrive as double, and class types such as vec should
    // be passed as separate numbers. A message without payload leaves fmt out.
    extern bool addmsg(int type, const char *fmt = NULL, ...);

    // authentication keys, kept in "auth.cfg"
    struct authkey
    {
        // Raw strings in a struct without a destructor, so code that removes a key must free them
        // itself.
        char *name, *key, *desc;
        int lastauth;
    };
    extern vector<authkey *> authkeys;
    extern int autoauth;
    extern void addauthkey(const char *name, const char *key, const char *desc);
    extern bool hasauthkey(const char *name, const char *desc);
    extern authkey *findauthkey(const char *desc);
    extern bool tryauth(const char *desc);
    extern void genauthkey(const char *secret);
    extern void saveauthkeys();

    // weapon
    struct hitmsg
    {
        // dist and dir are integers here, while hitinfo on the server has a float and a vec.
        // Values are converted on the way out and back, so both ends must agree on the scale.
        int target, lifesequence, dist, rays;
        ivec dir;
    };
    // sg is one shared array, so each call of createrays replaces the rays of the shot before. The
    // rays have to be used before the next shot is worked out. SGRAYS also bounds a loop over sg.
    enum { SGRAYS = 20 };
    extern vec sg[SGRAYS];
    extern vector<hitmsg> hits;
    extern int blood, muzzleflash, muzzlelight;
    extern void shoot(fpsent *d, const vec &targ);
    extern void raydamage(vec &from, vec &to, fpsent *d);
    extern void hit(int damage, dynent *d, fpsent *at, const vec &vel, int gun, float info1, int info2 = 1);
    extern void hitpush(int damage, dynent *d, fpsent *at, vec &from, vec &to, int gun, int rays);
    extern void offsetray(const vec &from, const vec &to, int spread, float range, vec &dest);
    extern void createrays(const vec &from, const vec &to);
    // The distance comes back through dist, which has meaning only when the result is true.
    extern bool intersect(dynent *d, const vec &from, const vec &to, float &dist);
    extern dynent *intersectclosest(const vec &from, const vec &to, fpsent *at, float &bestdist);
    extern void updateweapons(int curtime);
    extern void gunselect(int gun, fpsent *d);
    extern void weaponswitch(fpsent *d);
    extern void nextweapon(int dir, bool force = false);
    extern int getweapon(const char *name);
    extern void setweapon(const char *name, bool force = false);
    extern void cycleweapon(int numguns, int *guns, bool force = false);
    extern void shoteffects(int gun, const vec &from, const vec &to, fpsent *d, bool local, int id, int prevaction);
    extern void damageeffect(int damage, fpsent *d, bool thirdperson = true);
    extern void checkattacksound(fpsent *d, bool local);
    extern void checkidlesound(fpsent *d, bool local);
    // o and d are changed in place, so pass copies if the original position is still needed.
    extern void particletrack(physent *owner, vec &o, vec &d);
    extern void dynlighttrack(physent *owner, vec &o);

    // projectiles, bouncers and gibs
    enum { BNC_GRENADE = 0, BNC_GIBS, BNC_DEBRIS, BNC_BARRELDEBRIS };

    struct projectile
    {
        // offset and offsetmillis describe a shift for drawing, so that the shot seems to leave
        // the visible gun while o follows the real path. Use o for hits.
        vec dir, o, to, offset;
        float speed;
        fpsent *owner;
        int gun;
        bool local;
        int offsetmillis;
        int id;
        entitylight light;
    };
    extern vector<projectile> projs;

    struct bouncer : physent
    {
        int lifetime, bounces;
        float lastyaw, roll;
        bool local;
        fpsent *owner;
        // variant picks a model within the kind given by bouncetype. The tables differ in length,
        // 3 for gibs and 4 for each kind of debris, so its range depends on the kind.
        int bouncetype, variant;
        vec offset;
        int offsetmillis;
        int id;
        entitylight light;

        bouncer() : lifetime(0), bounces(0), lastyaw(0), roll(0), local(false), owner(NULL), bouncetype(BNC_GRENADE),
            variant(0), offset(0, 0, 0), offsetmillis(0), id(0) {}
    };
    // Held by pointer, unlike projs, which stores its entries by value. A bouncer must be deleted
    // when it is taken out of this list, and a pointer to a projectile must not be kept across a
    // change to projs.
    extern vector<bouncer *> bouncers;
    extern const char * const gibnames[3];
    extern const char * const debrisnames[4];
    extern const char * const barreldebrisnames[4];
    extern int maxdebris, maxbarreldebris;
    extern float intersectdist;

    extern void updateprojectiles(int curtime);
    extern void updatebouncers(int curtime);
    extern void newprojectile(const vec &from, const vec &to, float speed, bool local, int id, fpsent *owner, int gun);
    extern bool projdamage(dynent *o, projectile &p, vec &v, int qdam);
    // safe is left out of the splash because it has already taken the direct hit. Without it the
    // same player would be damaged twice by one projectile.
    extern void projsplash(projectile &p, vec &v, dynent *safe, int qdam);
    extern float projdist(dynent *o, vec &dir, const vec &v);
    extern void newbouncer(const vec &from, const vec &to, bool local, int id, fpsent *owner, int type, int lifetime, int speed, entitylight *light = NULL);
    extern void spawnbouncer(const vec &p, const vec &vel, fpsent *d, int type, entitylight *light = NULL);
    extern void explode(bool local, fpsent *owner, const vec &v, dynent *safe, int damage, int gun);
    extern void radialeffect(dynent *o, const vec &v, int qdam, fpsent *at, int gun);
    extern void explodeeffects(int gun, fpsent *d, bool local, int id);
    extern void renderprojectiles();
    extern void renderbouncers();
    extern void adddynlights();
    // flying rockets and grenades, for the bots' routes to steer round
    extern void avoidweapons(ai::avoidset &obstacles, float radius);
    extern void preloadbouncers();
    // projectile and bouncer keep their owner as a raw pointer. These removals must run before an
    // owner is deleted, or the next update would follow a dangling pointer.
    extern void removeprojectiles(fpsent *owner);
    extern void removebouncers(fpsent *owner);
    extern void removeweapons(fpsent *owner);
    extern void clearprojectiles();
    extern void clearbouncers();
    extern void gibeffect(int damage, const vec &vel, fpsent *d);

    // render
    extern int hudgun, hudgunsway, teamhudguns, chainsawhudgun, teamskins, ragdoll, testquad, testarmour, testteam, testhudgun;
    extern char *hudgunsdir;
    // Seven entries, one for each gun from GUN_FIST to GUN_PISTOL. A monster's gun has no entry,
    // so check the gun before indexing.
    extern const char * const vweps[GUN_PISTOL - GUN_FIST + 1];
    // the chainsaw HUD gun's animation record
    struct hudent : dynent
    {
        hudent() { type = DYN_CAMERA; }
        // Class scope is searched first, so ragdoll is the member inherited from dynent and not
        // the setting of that name declared above. The test skips the cleanup when no ragdoll was
        // made.
        ~hudent() { if(ragdoll) cleanragdoll(this); }
    };
    extern hudent guninterp;
    extern vector<fpsent *> bestplayers;
    extern vector<const char *> bestteams;
    extern void drawhudgun();
    extern void drawhudmodel(fpsent *d, int anim, float speed = 0, int base = 0);
    extern void changedplayermodel();
    extern void preloadweapons();
    extern void preloadplayermodel();
    extern vec hudgunorigin(int gun, const vec &from, const vec &to, fpsent *d);
    extern void swayhudgun(int curtime);
    extern void moveragdolls();
    extern void clearragdolls();
    extern void saveragdoll(fpsent *d);

    // player models
    struct playermodelinfo
    {
        const char *ffamodel, *bluemodel, *redmodel, *hudgundir,
                   *vwepmodel, *powerupmodel, *armourmodels[3],
                   *ffaicon, *blueicon, *redicon;
        bool ragdollok, selectable;
    };
    enum { NUMPLAYERMODELS = 5 };
    extern const playermodelinfo playermodels[NUMPLAYERMODELS];
    extern int forceplayermodels, allplayermodels;
    extern const playermodelinfo *getplayermodelinfo(int n);
    // Returns a reference, so the caller always gets a row and need not test for one. The overload
    // that takes a number returns a pointer and leaves the check to its caller.
    extern const playermodelinfo &getplayermodelinfo(fpsent *d);
    extern void renderplayer(fpsent *d, const playermodelinfo &mdl, int team, float fade, bool mainpass);
    extern int chooserandomplayermodel(int seed);
    extern vec swaydir;
    extern float swaydist, swayspeed, swayfade;
    extern int ragdollmillis, ragdollfade, swaystep;
    extern float swayside, swayup;
    extern vector<fpsent *> ragdolls;
    extern float ragdollopacity(const fpsent *d);

    // scoreboard
    struct scoreboardgui : g3d_callback
    {
        bool showing;
        vec menupos;
        int menustart;

        scoreboardgui() : showing(false), menupos(0, 0, 0), menustart(0) {}
        void show(bool on);
        void gui(g3d_gui &g, bool firstpass) override;
    };
    extern scoreboardgui scoreboard;

    struct scoregroup
    {
        // The team name is borrowed, and players holds pointers to records owned elsewhere. A
        // group must be rebuilt after a player leaves, before it is drawn again.
        const char *team;
        int score;
        vector<fpsent *> players;
    };
    extern vector<scoregroup *> groups;
    extern vector<fpsent *> spectators;
    extern int scoreboard2d, showservinfo, showclientnum, showpj, showping, showspectators, highlightscore, showconnecting;

    extern void showscores(bool on);
    // Both comparisons are for sorting pointers. They must give a strict order, so two equal
    // entries have to compare false either way round.
    extern bool playersort(const fpsent *a, const fpsent *b);
    extern bool scoregroupcmp(const scoregroup *a, const scoregroup *b);
    extern int groupplayers();
    extern void sortteams(vector<teamscore> &teams);
    extern void getbestteams(vector<const char *> &best);
    extern void getbestplayers(vector<fpsent *> &best);
    extern void renderscoreboard(g3d_gui &g, bool firstpass);

    // monsters and movables
    extern void updatemonsters(int curtime);
    extern void clearmonsters();
    extern void stackmonster(fpsent *d, physent *o);
    extern void hitmonster(int damage, fpsent *m, fpsent *at, const vec &vel, int gun);
    extern void suicidemonster(fpsent *m);
    extern void endsp(bool allkilled);
    extern void spsummary(int accuracy);
    extern int nummonsters();
    // Pairs with nummonsters: i runs from 0 to one less than that count. getmovable and
    // nummovables work in the same way.
    extern dynent *getmonster(int i);
    extern void updatemovables(int curtime);
    extern void clearmovables();
    extern void stackmovable(dynent *d, physent *o);
    extern void hitmovable(int damage, dynent *m, fpsent *at, const vec &vel, int gun);
    extern void suicidemovable(dynent *m);
    extern int nummovables();
    extern dynent *getmovable(int i);
}

// ---- position and state records ------------------------------------------------------

// One position record as it travels after MSG_POSITION: the feet position,
// the view, the movement keys and the velocities. Both ends read it with
// getposition; the server keeps and forwards the client's own bytes.
struct positionrecord
{
    // Only the parity of the life sequence is carried, 0 for life 6 and 1 for life 7. That is
    // enough to tell a life from the one right before it, but not from one two lives back.
    int clientnum, physstate, lifeparity, move, strafe;
    bool gameclip;
    vec o;
    float yaw, pitch, roll;
    vec vel, falling;
};

enum
{
    // The eight flags take bits 0 to 7, as many as one byte holds, so a ninth would not fit beside
    // them. putposition and getposition must agree on their meaning.
    PF_XHIGH = 1 << 0, PF_YHIGH = 1 << 1, PF_ZHIGH = 1 << 2, PF_SPEEDHIGH = 1 << 3,
    PF_FALLING = 1 << 4, PF_FALLHIGH = 1 << 5, PF_FALLDIR = 1 << 6, PF_GAMECLIP = 1 << 7
};

// the ints of a state record: life sequence, health, maximum health, armour,
// armour type, selected gun and the ammunition of guns 1 to 6
enum { STATERECORDINTS = 12 };

namespace game
{
    extern void makeposition(const fpsent *d, positionrecord &r);
    extern void putposition(packetbuf &p, const positionrecord &r);
    // reads a record after its code; false when the packet ended inside it
    extern bool getposition(ucharbuf &p, positionrecord &r);
    // This overload writes into a packet the caller holds. The one with a bool sends by itself and
    // lets the caller choose reliable delivery.
    extern void sendposition(fpsent *d, packetbuf &p);
    extern void sendposition(fpsent *d, bool reliable);
    extern void sendpositions();
    extern void parsepositions(ucharbuf &p);
    extern void updatepos(fpsent *d);

    // the guns a state record may select
    static inline int clampgun(int gun) { return clamp(gun, int(GUN_FIST), int(GUN_PISTOL)); }
    // A template, so it works with whichever buffer type putint accepts. It writes six single
    // values and six ammunition counts, 12 ints in all, which is STATERECORDINTS. The reader
    // relies on this order, so a change here must be matched in parsestate and in that constant.
    template<class T> static inline void putstate(T &p, int lifesequence, int health, int maxhealth, int armour, int armourtype, int gunselect, const int *ammo)
    {
        putint(p, lifesequence);
        putint(p, health);
        putint(p, maxhealth);
        putint(p, armour);
        putint(p, armourtype);
        putint(p, gunselect);
        // ammo is indexed by gun number, so it must have at least 7 entries, and entry 0, the
        // fist, is not sent. The loop runs from 1 to 6.
        for(int i = GUN_SHOTGUN; i <= GUN_PISTOL; i++) putint(p, ammo[i]);
    }
    extern void parsestate(fpsent *d, ucharbuf &p, bool resume = false);
}

namespace entities
{
    // The declaration further down in this namespace adds the default local = true. C++ allows a
    // default to be given once in a scope, so it must not be repeated here, and code between the
    // two has to pass local itself. jumppadeffects is declared in the same two steps.
    extern void teleporteffects(fpsent *d, int tp, int td, bool local);
    extern void jumppadeffects(fpsent *d, int jp, bool local);
}

namespace entities
{
    extern const char *entmdlname(int type);
    extern const char *entmodel(const entity &e);
    extern void editent(int i, bool local);
    extern void fixentity(extentity &e);
    extern void entradius(extentity &e, bool color);
    // The caller supplies the buffer and its length, and the text must fit in len together with
    // its terminating zero.
    extern const char *printent(extentity &e, char *buf, int len);
    extern const char *entnameinfo(entity &e);
    extern void renderentities();
    extern void preloadentities();

    extern const char *itemname(int i);
    extern int itemicon(int i);
    extern void spawnitems(bool force);
    extern void putitems(packetbuf &p);
    extern void resetspawns();
    extern void setspawn(int i, bool on);
    extern void checkitems(fpsent *d);
    extern void trypickup(int n, fpsent *d);
    extern void pickupeffects(int n, fpsent *d);
    extern void checkquad(int time, fpsent *d);
    // v is changed in place, so pass the ammunition counter itself and not a copy.
    extern void addammo(int type, int &v, bool local = false);
    extern void repammo(fpsent *d, int type, bool local = false);

    extern void teleport(int n, fpsent *d);
    extern void teleporteffects(fpsent *d, int tp, int td, bool local = true);
    extern void jumppadeffects(fpsent *d, int jp, bool local = true);

    extern int triggerstate;
    extern void checktriggers();
    extern void resettriggers();
    // With the defaults, triggers with this tag go from TRIGSTATE_RESET to TRIGSTATE_TRIGGERING.
    // Passing oldstate limits the change to triggers in that state, so one that is already running
    // is not started again.
    extern void unlocktriggers(int tag, int oldstate = TRIGSTATE_RESET, int newstate = TRIGSTATE_TRIGGERING);
    extern void doleveltrigger(int tag, int state);
    // Takes an fpsentity because the trigger state is stored there and not in extentity.
    extern void setuptriggerflags(fpsentity &e);
}

#endif
