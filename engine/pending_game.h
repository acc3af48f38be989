// Stand-in for the game client's network path until multiplayer lands.
#ifndef BRIM_PENDING_GAME_H
#define BRIM_PENDING_GAME_H


#endif
