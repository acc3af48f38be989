// Placeholder for streams and the file search until they land: plain stdio
// files under the home directory or the working directory.
#include "engine.h"
#include <dirent.h>
#include <unistd.h>
#include <sys/stat.h>

// Reads, writes and lists files through stdio, and decides where a relative name is looked up. A
// read tries homedir, then the entries of packagedirs in the order they were added, then the name
// as given; a write goes to homedir when one is set. sethomedir and addpackagedir store
// directories with a trailing slash, so findfile can join by plain concatenation. openfile turns
// backslashes into slashes, asks findfile for the path and wraps the FILE in a new stream that the
// caller has to delete.
char *homedir = NULL;
vector<char *> packagedirs;

stream::offset stream::size() { return -1; }

// Keeps the newline. A line longer than len - 1 characters comes back in pieces over several
// calls, and a last line without a newline still returns true.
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

namespace
{
    struct stdiostream : stream
    {
        FILE *file;
        stdiostream(FILE *file) : file(file) {}
        ~stdiostream() { close(); }
        bool close() { bool ok = !file || !fclose(file); file = NULL; return ok; }
        bool end() { return feof(file) != 0; }
        int read(void *buf, int len) { return int(fread(buf, 1, len, file)); }
        int write(const void *buf, int len) { return int(fwrite(buf, 1, len, file)); }
        int printf(const char *fmt, ...)
        {
            va_list v;
            va_start(v, fmt);
            int n = vfprintf(file, fmt, v);
            va_end(v);
            return n;
        }
    };
}

char *path(char *s)
{
    for(char *p = s; *p; p++) if(*p == '\\') *p = '/';
    return s;
}

const char *sethomedir(const char *dir)
{
    fixedstring d;
    copystring(d, dir);
    size_t len = strlen(d);
    if(len && d[len - 1] != '/') concatstring(d, "/");
    mkdir(d, 0777);
    DELETEA(homedir);
    homedir = newstring(d);
    return homedir;
}

const char *addpackagedir(const char *dir)
{
    fixedstring d;
    copystring(d, dir);
    size_t len = strlen(d);
    if(len && d[len - 1] != '/') concatstring(d, "/");
    packagedirs.add(newstring(d));
    return packagedirs.last();
}

const char *findfile(const char *filename, const char *mode)
{
    // Shared buffer: the returned path holds only until the next call.
    static fixedstring s;
    if(homedir)
    {
        formatstring(s, "%s%s", homedir, filename);
        if(!access(s, F_OK) || mode[0] != 'r') return s;
    }
    if(mode[0] != 'r') return filename;
    loopi(packagedirs.length())
    {
        formatstring(s, "%s%s", packagedirs[i], filename);
        if(!access(s, F_OK)) return s;
    }
    return filename;
}

stream *openfile(const char *filename, const char *mode)
{
    fixedstring name;
    copystring(name, filename);
    FILE *f = fopen(findfile(path(name), mode), mode);
    return f ? new stdiostream(f) : NULL;
}

int listfiles(const char *dir, const char *ext, vector<char *> &files)
{
    int found = 0;
    DIR *d = opendir(dir);
    if(!d) return 0;
    size_t extlen = ext ? strlen(ext) + 1 : 0;
    for(struct dirent *de; (de = readdir(d));)
    {
        size_t len = strlen(de->d_name);
        if(ext)
        {
            // With ext "cfg", "a.cfg" is listed as "a", while ".cfg" is skipped because no stem is
            // left.
            if(len <= extlen || de->d_name[len - extlen] != '.' || strcmp(&de->d_name[len - extlen + 1], ext)) continue;
            len -= extlen;
        }
        files.add(newstring(de->d_name, len));
        found++;
    }
    closedir(d);
    return found;
}
