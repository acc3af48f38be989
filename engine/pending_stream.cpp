// Placeholder for streams and the file search until they land: plain stdio files.
#include "engine.h"

stream::offset stream::size() { return -1; }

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
        bool failed;
        stdiostream(FILE *file) : file(file), failed(false) {}
        ~stdiostream() { close(); }
        bool close()
        {
            if(file) { if(fclose(file)) failed = true; file = NULL; }
            return !failed;
        }
        bool end() { return !file || feof(file); }
        int read(void *buf, int len) { return file ? int(fread(buf, 1, size_t(len), file)) : 0; }
        int write(const void *buf, int len)
        {
            int n = file ? int(fwrite(buf, 1, size_t(len), file)) : 0;
            if(n != len) failed = true;
            return n;
        }
        int printf(const char *fmt, ...)
        {
            if(!file) return -1;
            va_list args;
            va_start(args, fmt);
            int n = vfprintf(file, fmt, args);
            va_end(args);
            if(n < 0) failed = true;
            return n;
        }
    };
}

char *path(char *s) { return s; }

stream *openfile(const char *filename, const char *mode)
{
    FILE *f = fopen(filename, mode);
    return f ? new stdiostream(f) : NULL;
}

char *loadfile(const char *fn, int *size)
{
    FILE *f = fopen(fn, "rb");
    if(!f) return NULL;
    vector<char> buf;
    char chunk[4096];
    for(size_t n; (n = fread(chunk, 1, sizeof(chunk), f)) > 0;) buf.put(chunk, int(n));
    fclose(f);
    if(size) *size = buf.length();
    char *s = new char[buf.length() + 1];
    if(buf.length()) memcpy(s, buf.getbuf(), size_t(buf.length()));
    s[buf.length()] = '\0';
    return s;
}

int listfiles(const char *dir, const char *ext, vector<char *> &files) { (void)dir; (void)ext; (void)files; return 0; }
