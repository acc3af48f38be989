// Map files: names, backups, the reader and writer, cube records.
#ifndef BRIM_WORLDIO_H
#define BRIM_WORLDIO_H

// No map holds more blocks of eight cubes: the writer refuses a world past it,
// so every map saved loads again, and the reader refuses a file asking for more
// before it can exhaust memory (a byte of input may ask for a block). Blocks
// alone take 1.3 GB at the limit, room for any world edited in a few GB.
enum { MAXMAPBLOCKS = 1 << 22 };
// The limit both sides apply; tests lower it to reach it with a small world.
extern int mapblocklimit;

enum { CUBECODE_CHILDREN = 0, CUBECODE_EMPTY, CUBECODE_SOLID, CUBECODE_NORMAL, CUBECODE_PARENT, CUBECODE_KIND = 7, CUBECODE_MERGED = 1 << 7 };

extern char ogzname[MAXSTRLEN], bakname[MAXSTRLEN], cfgname[MAXSTRLEN], picname[MAXSTRLEN];
extern int savebak, dbgvars;

extern void cutogz(char *s);
extern void getmapfilenames(const char *fname, const char *cname, char *pakname, char *mapname, char *cfgname);
extern void setmapfilenames(const char *fname, const char *cname = NULL);
extern bool backup(const char *name, const char *backupname);

extern bool save_world(const char *mname, bool nolms = false);
extern bool load_world(const char *mname, const char *cname = NULL);
extern void writeobj(char *name);
// Reads an opened map stream (which it deletes) for the names setmapfilenames was given.
extern bool load_world(stream *gz, const char *mname, const char *cname = NULL);
extern uint getmapcrc();

extern void savec(cube *c, stream *f, bool nolms);
extern void loadc(stream *f, cube &c);
extern cube *loadchildren(stream *f);
extern void swapXZ(cube *c);
extern void fixoversizedcubes(cube *c, int size);

extern void load_zarn_world(const char *mname);
// Imports an opened .zgz stream (which it deletes) as the legacy map mname.
extern void load_zarn_world(stream *f, const char *mname);

#endif
