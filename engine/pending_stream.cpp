// Placeholder for streams and the file search until they are built: plain
// files relative to the working directory, no archives, no home directory.
#include "engine.h"
#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

char *homedir = NULL;
vector<char *> packagedirs;

stream::offset stream::size()
{
    offset pos = tell(), endpos;
    if(pos < 0 || !seek(0, SEEK_END)) return -1;
    endpos = tell();
    return pos == endpos || seek(pos, SEEK_SET) ? endpos : -1;
}

bool stream::getline(char *str, int len)
{
    loopi(len - 1)
    {
        int c = getchar();
        if(c < 0) { str[i] = '\0'; return i > 0; }
        str[i] = char(c);
        if(c == '\n') { str[i + 1] = '\0'; return true; }
    }
    if(len > 0) str[len - 1] = '\0';
    return true;
}

struct filestream : stream
{
    FILE *file;
    bool failed;

    filestream(FILE *f) : file(f), failed(false) {}
    ~filestream() { close(); }

    bool close()
    {
        if(!file) return !failed;
        if(fclose(file)) failed = true;
        file = NULL;
        return !failed;
    }
    bool end() { return !file || feof(file); }
    offset tell() { return file ? offset(ftello(file)) : -1; }
    bool seek(offset pos, int whence) { return file && !fseeko(file, pos, whence); }
    int read(void *buf, int len) { return file ? int(fread(buf, 1, len, file)) : 0; }
    int write(const void *buf, int len)
    {
        int n = file ? int(fwrite(buf, 1, len, file)) : 0;
        if(n != len) failed = true;
        return n;
    }
};

static int rwseek(SDL_RWops *rw, int pos, int whence)
{
    stream *f = (stream *)rw->hidden.unknown.data1;
    if((pos || whence != SEEK_CUR) && !f->seek(pos, whence)) return -1;
    return int(f->tell());
}
static int rwread(SDL_RWops *rw, void *buf, int size, int nmemb)
{
    return size > 0 ? ((stream *)rw->hidden.unknown.data1)->read(buf, size * nmemb) / size : 0;
}
static int rwwrite(SDL_RWops *rw, const void *buf, int size, int nmemb)
{
    return size > 0 ? ((stream *)rw->hidden.unknown.data1)->write(buf, size * nmemb) / size : 0;
}
static int rwclose(SDL_RWops *rw)
{
    SDL_FreeRW(rw);
    return 0;
}

// The adapter does not own the stream: closing it frees only the adapter.
SDL_RWops *stream::rwops()
{
    SDL_RWops *rw = SDL_AllocRW();
    if(!rw) return NULL;
    rw->hidden.unknown.data1 = this;
    rw->seek = rwseek;
    rw->read = rwread;
    rw->write = rwwrite;
    rw->close = rwclose;
    return rw;
}

char *path(char *s)
{
    for(char *c = s; *c; c++) if(*c == '\\') *c = '/';
    if(s[0] == '<') return s;
    for(char *prev = NULL, *cur = s; cur;)
    {
        char *next = strchr(cur, '/');
        if(!next) break;
        if(next - cur == 1 && cur[0] == '.') { memmove(cur, next + 1, strlen(next + 1) + 1); continue; }
        if(next - cur == 2 && cur[0] == '.' && cur[1] == '.' && prev)
        {
            memmove(prev, next + 1, strlen(next + 1) + 1);
            cur = prev;
            prev = NULL;
            continue;
        }
        prev = cur;
        cur = next + 1;
    }
    return s;
}

char *path(const char *s, bool copy)
{
    (void)copy;
    static fixedstring tmp;
    copystring(tmp, s);
    return path(tmp);
}

const char *findfile(const char *filename, const char *mode)
{
    (void)mode;
    return filename;
}

bool fileexists(const char *path, const char *mode)
{
    return access(path, mode[0] == 'w' ? W_OK : R_OK) == 0;
}

bool createdir(const char *path)
{
    fixedstring dir;
    copystring(dir, path);
    size_t len = strlen(dir);
    if(len && dir[len - 1] == '/') dir[len - 1] = '\0';
    return mkdir(dir, 0777) == 0;
}

stream *openrawfile(const char *filename, const char *mode)
{
    FILE *f = fopen(filename, mode);
    return f ? new filestream(f) : NULL;
}

stream *openzipfile(const char *filename, const char *mode)
{
    (void)filename; (void)mode;
    return NULL;
}

stream *openfile(const char *filename, const char *mode)
{
    return openrawfile(findfile(filename, mode), mode);
}
