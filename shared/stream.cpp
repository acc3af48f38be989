// Byte streams over plain files and gzip, the SDL adapter, and the file search.
#include "stream.h"
#include "command.h"

#include <zlib.h>
#include <SDL/SDL_rwops.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
#include <dirent.h>
#include <sys/stat.h>

// Finds files in the home and package directories, and reads or writes them through one stream
// interface, either plain or gzip compressed. A name is resolved by the file search, opened as a
// plain stream, and may then be wrapped in a gzip stream that pulls compressed bytes from it or
// pushes them to it. A written file takes its final place, or is removed, only when its stream
// closes, so the result of close matters. The search reads the shared home directory and package
// list, which should be set up before files are looked up. SDL loaders can use a stream through a
// small adapter that does not own it.
VAR(dbggz, 0, 0, 1);

// ---- path text ------------------------------------------------------------

// Collapses "./" and "dir/../" in one forward pass; never looks back.
static void collapsedots(char *part)
{
    // A leading slash is stepped over so that it is never taken for an empty component and an
    // absolute path stays absolute.
    char *comp = part[0] == '/' ? part + 1 : part;
    for(;;)
    {
        char *sep = strchr(comp, '/');
        if(!sep) break;
        size_t len = sep - comp;
        if(len == 1 && comp[0] == '.')
        {
            memmove(comp, sep + 1, strlen(sep + 1) + 1);
            continue;
        }
        // The pair is removed in place and the scan stays at comp, so whatever moved up is
        // examined next: "a/../b" becomes "b". A ".." is never removed as if it were a directory
        // name, which keeps a leading "../" intact. As the pass only moves forward, "a/b/../../c"
        // comes out as "a/../c".
        if(len > 0 && !(len == 2 && comp[0] == '.' && comp[1] == '.') && !strncmp(sep, "/../", 4))
        {
            memmove(comp, sep + 4, strlen(sep + 4) + 1);
            continue;
        }
        comp = sep + 1;
    }
}

// Normalizes a name in place and returns the same pointer. The name may hold several parts joined
// by '&', each with an optional "<...>" command in front that is left untouched: "<x>a\b&c/./d"
// becomes "<x>a/b&c/d". The text never grows, so the caller's buffer is always large enough.
char *path(char *s)
{
    for(char *part = s;;)
    {
        char *next = strchr(part, '&');
        // Ending the part here keeps the searches and the collapsing below from running into the
        // next part; the '&' is put back afterwards.
        if(next) *next = '\0';
        char *file = part;
        if(part[0] == '<')
        {
            char *cmdend = strrchr(part, '>');
            // an unclosed command leaves this part and everything after it alone
            if(!cmdend) { if(next) *next = '&'; return s; }
            file = cmdend + 1;
        }
        for(char *c = file; *c; c++) if(*c == '\\') *c = '/';
        collapsedots(file);
        if(!next) break;
        // collapsing only shortens the part, so the rest moves up behind it
        size_t len = strlen(part);
        if(part + len != next) memmove(part + len + 1, next + 1, strlen(next + 1) + 1);
        part[len] = '&';
        part += len + 1;
    }
    return s;
}

// The copy argument only selects this overload. The result lives in a buffer that the next call on
// the same thread overwrites, so it must be used or copied before then.
char *path(const char *s, bool copy)
{
    (void)copy;
    static thread_local fixedstring tmp;
    copystring(tmp, s);
    return path(tmp);
}

bool validfilename(const char *name)
{
    if(!name || !name[0] || name[0] == '/' || name[0] == '\\' || strchr(name, ':')) return false;
    for(const char *comp = name;;)
    {
        // Whole components are compared, with either slash as separator, so "a..b" passes while
        // "a/../b" and "a\.." are refused.
        size_t len = strcspn(comp, "/\\");
        if(len == 2 && comp[0] == '.' && comp[1] == '.') return false;
        if(!comp[len]) break;
        comp += len + 1;
    }
    return true;
}

// Needs a buffer of MAXSTRLEN bytes, since a slash may be appended; the cut at MAXSTRLEN - 2
// leaves room for it and the terminator. The result is the length before that slash, 4 for "data"
// and 5 for "data/", and 0 means the directory was empty, which the callers treat as an error.
size_t fixpackagedir(char *dir)
{
    path(dir);
    size_t len = strlen(dir);
    if(len > MAXSTRLEN - 2) dir[len = MAXSTRLEN - 2] = '\0';
    if(len && dir[len - 1] != '/') { dir[len] = '/'; dir[len + 1] = '\0'; }
    return len;
}

const char *parentdir(const char *directory)
{
    static thread_local fixedstring parent;
    // The search starts at the second character, so a slash in first place does not count as a
    // separator: "a/b" gives "a", while both "b" and "/b" give an empty string.
    const char *p = directory + (directory[0] ? 1 : 0), *sep = NULL;
    for(; *p; p++) if(*p == '/' || *p == '\\') sep = p;
    size_t len = sep ? min(size_t(sep - directory), size_t(MAXSTRLEN - 1)) : 0;
    memcpy(parent, directory, len);
    parent[len] = '\0';
    return parent;
}

static bool iswrite(const char *mode) { return mode[0] == 'w' || mode[0] == 'a'; }

// For a mode starting with 'w' or 'a' this asks whether the parent directory can be read and
// written, not whether the file exists. "r+" counts as a read here and tests the file itself.
bool fileexists(const char *path, const char *mode)
{
    if(iswrite(mode)) return !access(parentdir(path), R_OK | W_OK);
    return !access(path, R_OK);
}

// One trailing slash is dropped first. The result is also false when the directory already exists,
// which is why makeparents tests for it before calling this.
bool createdir(const char *path)
{
    fixedstring dir;
    copystring(dir, path);
    size_t len = strlen(dir);
    if(len && dir[len - 1] == '/') dir[len - 1] = '\0';
    return !mkdir(dir, 0777);
}

// ---- home and package directories ----------------------------------------

static fixedstring homedirbuf = "";
// An empty string means no home directory is set, so callers test the first character and not the
// pointer. A directory stored here ends in '/', so a file name can be appended directly.
char *homedir = homedirbuf;
vector<char *> packagedirs;

const char *sethomedir(const char *dir)
{
    fixedstring pdir;
    copystring(pdir, dir);
    if(!fixpackagedir(pdir)) return NULL;
    copystring(homedir, pdir);
    return homedir;
}

// The list keeps its own heap copy, ending in '/'. Directories are searched in the order they were
// added, and adding one twice makes listfiles report its files twice.
const char *addpackagedir(const char *dir)
{
    fixedstring pdir;
    copystring(pdir, dir);
    if(!fixpackagedir(pdir)) return NULL;
    return packagedirs.add(newstring(pdir));
}

// Creates the missing directories above a file about to be written.
static void makeparents(const char *file)
{
    fixedstring dirs;
    copystring(dirs, file);
    // The path is cut at each slash in turn, so "home/a/b.txt" tests or creates "home" and then
    // "home/a". The last component is never cut off by a slash and so is never made a directory.
    // Parents must come first because mkdir creates one level only.
    for(char *sep = dirs + (dirs[0] == '/' ? 1 : 0); (sep = strchr(sep, '/')); sep++)
    {
        *sep = '\0';
        bool ok = !access(dirs, R_OK) || createdir(dirs);
        *sep = '/';
        if(!ok) break;
    }
}

// Reads try the home directory, then the package directories, and finally fall back to the name as
// given, so a non-NULL result does not prove that the file exists. Writes go to the home
// directory, with missing parents created, or to the plain name if none is set. The result is
// either the buffer below or the caller's own string, so it must be used before the next call on
// this thread.
const char *findfile(const char *filename, const char *mode)
{
    // a per-thread buffer lets the video encoder open its files while the main thread looks up others
    static thread_local fixedstring s;
    // written files stay inside the home (or working) directory
    if(iswrite(mode) && !validfilename(filename)) return NULL;
    if(homedir[0])
    {
        formatstring(s, "%s%s", homedir, filename);
        if(iswrite(mode))
        {
            if(!fileexists(s, mode)) makeparents(s);
            return s;
        }
        if(fileexists(s, mode)) return s;
    }
    if(iswrite(mode)) return filename;
    loopi(packagedirs.length())
    {
        formatstring(s, "%s%s", packagedirs[i], filename);
        if(fileexists(s, mode)) return s;
    }
    return filename;
}

static bool matchext(const char *name, const char *ext, size_t &baselen)
{
    size_t namelen = strlen(name), extlen = strlen(ext);
    // The extension is given without its dot and the base name may not be empty: with "cfg",
    // "a.cfg" matches with a base length of 1, while ".cfg" does not. baselen is set only on a
    // match.
    if(namelen <= extlen + 1 || name[namelen - extlen - 1] != '.' || strcmp(name + namelen - extlen, ext)) return false;
    baselen = namelen - extlen - 1;
    return true;
}

// Appends heap copies that the caller must free. With an extension the names are added without it;
// with none every entry is added, including "." and "..". True means the directory could be
// opened, even if nothing matched.
bool listdir(const char *dirname, const char *ext, vector<char *> &files)
{
    fixedstring pdir;
    copystring(pdir, dirname);
    path(pdir);
    DIR *d = opendir(pdir);
    if(!d) return false;
    for(struct dirent *de; (de = readdir(d));)
    {
        if(!ext || !ext[0]) { files.add(newstring(de->d_name)); continue; }
        size_t baselen;
        if(matchext(de->d_name, ext, baselen)) files.add(newstring(de->d_name, baselen));
    }
    closedir(d);
    return true;
}

// Returns how many places could be listed, not how many files were found. Nothing is merged, so a
// name present in both the home and a package directory appears twice in the list.
int listfiles(const char *dir, const char *ext, vector<char *> &files)
{
    int dirs = 0;
    if(listdir(dir, ext, files)) dirs++;
    fixedstring s;
    if(homedir[0])
    {
        formatstring(s, "%s%s", homedir, dir);
        if(listdir(s, ext, files)) dirs++;
    }
    loopi(packagedirs.length())
    {
        formatstring(s, "%s%s", packagedirs[i], dir);
        if(listdir(s, ext, files)) dirs++;
    }
    dirs += listzipfiles(dir, ext, files);
    return dirs;
}

// Joins prefix, the file's own "<...>" command, cmd, dir and file in that order: dir "d", file
// "<x>f", prefix "p" and cmd "<y>" give "p<x><y>d/f". The command has to be moved in front because
// path() recognizes it only at the start of a part. The static buffer is overwritten by the next
// call.
const char *makerelpath(const char *dir, const char *file, const char *prefix, const char *cmd)
{
    static fixedstring tmp;
    copystring(tmp, prefix ? prefix : "");
    if(file[0] == '<')
    {
        const char *end = strrchr(file, '>');
        if(end)
        {
            size_t len = strlen(tmp), cmdlen = end + 1 - file;
            if(len < MAXSTRLEN - 1) copystring(tmp + len, file, min(cmdlen + 1, size_t(MAXSTRLEN - len)));
            file = end + 1;
        }
    }
    if(cmd) concatstring(tmp, cmd);
    if(dir)
    {
        concatstring(tmp, dir);
        concatstring(tmp, "/");
    }
    concatstring(tmp, file);
    return tmp;
}

// ---- base stream ------------------------------------------------------------

stream::offset stream::size()
{
    // The length is found by seeking to the end and back. If the old position cannot be restored
    // the result is -1, so a valid size also means that the position is unchanged.
    offset pos = tell(), endpos;
    if(pos < 0 || !seek(0, SEEK_END)) return -1;
    endpos = tell();
    return pos == endpos || seek(pos, SEEK_SET) ? endpos : -1;
}

// The newline is kept, and a long line is handed out in pieces: with len 4, "abcdef\n" arrives as
// "abc", "def" and "\n". False means the end was reached before a single byte was read; a last
// line without a newline still returns true.
bool stream::getline(char *str, int len)
{
    if(len <= 0) return true;
    int i = 0;
    for(; i < len - 1; i++)
    {
        if(read(&str[i], 1) != 1) { str[i] = '\0'; return i > 0; }
        if(str[i] == '\n') { str[i + 1] = '\0'; return true; }
    }
    str[len - 1] = '\0';
    return true;
}

// ---- plain files ------------------------------------------------------------

struct filestream : stream
{
    FILE *file;
    char *target, *temp;    // target is set when closing must finish or undo the file
    // Both flags stay set once raised, so a write error in the middle still makes close return
    // false, however often it is called.
    bool failed, abandoned;

    filestream() : file(NULL), target(NULL), temp(NULL), failed(false), abandoned(false) {}
    ~filestream() { close(); DELETEA(target); DELETEA(temp); }

    bool open(const char *name, const char *mode)
    {
        if(file) return false;
        struct stat st;
        // lstat does not follow links, so a symbolic link is not a regular file here and is
        // written through instead of being replaced by the rename. Devices likewise take the
        // direct path below.
        bool exists = !lstat(name, &st);
        if(mode[0] == 'w' && exists && S_ISREG(st.st_mode))
        {
            // the old file stays whole until the new one is complete
            size_t len = strlen(name);
            // The suffix is seven characters plus the terminator, hence 8. Keeping the temporary
            // file in the same directory lets rename put it in place within one file system.
            temp = new char[len + 8];
            memcpy(temp, name, len);
            memcpy(temp + len, ".XXXXXX", 8);
            int fd = mkstemp(temp);
            if(fd >= 0)
            {
                // mkstemp creates the file readable and writable by its owner only, so the
                // permissions of the old file are carried over before the swap.
                fchmod(fd, st.st_mode & 07777);
                file = fdopen(fd, mode);
                if(file) { target = newstring(name); return true; }
                ::close(fd);
                unlink(temp);
            }
            // a directory that takes no new files may still let the file itself be rewritten
            DELETEA(temp);
        }
        file = fopen(name, mode);
        if(!file) return false;
        // a new file that is abandoned or fails is removed again
        if(mode[0] == 'w' && !exists) target = newstring(name);
        return true;
    }

    bool opentemp()
    {
        if(file) return false;
        file = tmpfile();
        return file != NULL;
    }

    // The order matters: buffered data is flushed and, for a replacement, synced to disk before
    // fclose, and only then is the temporary file renamed over the old one. On failure or
    // abandonment the temporary file is removed, or the new file itself when there was no old one.
    // Later calls do nothing but repeat the result.
    bool close()
    {
        if(!file) return !failed && !abandoned;
        if(target && !abandoned)
        {
            if(fflush(file) || ferror(file)) failed = true;
            else if(temp && fsync(fileno(file))) failed = true;
        }
        if(fclose(file)) failed = true;
        file = NULL;
        if(target)
        {
            if(failed || abandoned) unlink(temp ? temp : target);
            else if(temp && rename(temp, target)) { failed = true; unlink(temp); }
        }
        return !failed && !abandoned;
    }

    // Without a target there is nothing to undo, so this has no effect on readers, appended files
    // or files rewritten directly.
    void abandon() { if(target) abandoned = true; }

    bool end() { return !file || feof(file); }
    offset tell() { return file ? offset(ftello(file)) : -1; }
    bool seek(offset pos, int whence) { return file && fseeko(file, off_t(pos), whence) >= 0; }
    int read(void *buf, int len) { return file && len > 0 ? int(fread(buf, 1, len, file)) : 0; }
    int write(const void *buf, int len)
    {
        if(!file || len <= 0) return 0;
        int n = int(fwrite(buf, 1, len, file));
        if(n < len) failed = true;
        return n;
    }
    int getchar() { return file ? fgetc(file) : -1; }
    bool putchar(int c)
    {
        if(file && fputc(c, file) != EOF) return true;
        failed = true;
        return false;
    }
    bool getline(char *str, int len) { return file && len > 0 && fgets(str, len, file) != NULL; }
    bool putstring(const char *str)
    {
        if(file && fputs(str, file) != EOF) return true;
        failed = true;
        return false;
    }
    int printf(const char *fmt, ...) PRINTFARGS(2, 3)
    {
        if(!file) return -1;
        va_list v;
        va_start(v, fmt);
        int result = vfprintf(file, fmt, v);
        va_end(v);
        if(result < 0) failed = true;
        return result;
    }
};

// ---- gzip ---------------------------------------------------------------------

struct gzstream : stream
{
    enum { MAGIC1 = 0x1F, MAGIC2 = 0x8B, BUFSIZE = 16384, OS_UNIX = 0x03 };
    enum { F_ASCII = 0x01, F_CRC = 0x02, F_EXTRA = 0x04, F_NAME = 0x08, F_COMMENT = 0x10, F_RESERVED = 0xE0 };

    stream *file;
    z_stream zfile;
    uchar *buf;
    bool reading, writing, autoclose;
    // Runs over the uncompressed bytes in both directions, because that is what the gzip trailer
    // records.
    uint crc;
    // Source offset of the first compressed byte, where a backward seek restarts; -1 if the source
    // cannot tell its position.
    offset headersize;
    offset fillpos;     // source offset of buf[0], -1 when unknown
    int filllen;        // bytes held by the last fill
    // failed concerns writing and opening, and decides the result of close. bad marks damaged
    // input and is reported only by damaged(). inflating says that the inflate state still has to
    // be released.
    bool failed, bad, abandoned, inflating;

    gzstream() : file(NULL), buf(NULL), reading(false), writing(false), autoclose(false), crc(0), headersize(0),
                 fillpos(-1), filllen(0), failed(false), bad(false), abandoned(false), inflating(false)
    {
        memset(&zfile, 0, sizeof(zfile));
    }
    ~gzstream() { close(); }

    // Overwrites the whole buffer, so it may be called only when no unread input is left. The
    // offset is taken before reading, which lets seek work out whether the start of the data is
    // still held.
    void fill(int size)
    {
        fillpos = file->tell();
        int n = file->read(buf, size);
        filllen = max(n, 0);
        zfile.next_in = buf;
        zfile.avail_in = filllen;
    }

    // Returns 0 when the source is exhausted, which also ends the loops that skip the header
    // strings. A caller that must tell this from a real zero byte checks avail_in first, as
    // finishreading does.
    int readbyte(int size)
    {
        if(!zfile.avail_in) fill(size);
        if(!zfile.avail_in) return 0;
        zfile.avail_in--;
        return *zfile.next_in++;
    }

    // Uses up buffered bytes first and seeks the source for the rest: skipping 100 with 30
    // buffered moves it 70 further and leaves the buffer empty.
    bool skipbytes(int n)
    {
        int skip = min(n, int(zfile.avail_in));
        zfile.avail_in -= skip;
        zfile.next_in += skip;
        return skip >= n || file->seek(n - skip, SEEK_CUR);
    }

    bool checkheader()
    {
        fill(10);
        if(readbyte(BUFSIZE) != MAGIC1 || readbyte(BUFSIZE) != MAGIC2 || readbyte(BUFSIZE) != Z_DEFLATED) return false;
        int flags = readbyte(BUFSIZE);
        if(flags & F_RESERVED) return false;
        loopi(6) readbyte(BUFSIZE);
        if(flags & F_EXTRA)
        {
            int len = readbyte(512);
            len |= readbyte(512) << 8;
            if(!skipbytes(len)) return false;
        }
        if(flags & F_NAME) while(readbyte(512));
        if(flags & F_COMMENT) while(readbyte(512));
        if(flags & F_CRC && !skipbytes(2)) return false;
        offset pos = file->tell();
        // The source is already past the bytes still buffered, so they are subtracted: with a
        // source offset of 522 and 510 bytes unread, the data starts at 12.
        headersize = pos < 0 ? -1 : pos - zfile.avail_in;
        // a file that ends right after its header holds no data at all
        if(!zfile.avail_in) fill(BUFSIZE);
        return zfile.avail_in > 0;
    }

    bool open(stream *f, const char *mode, bool needclose, int level)
    {
        if(file) return false;
        file = f;
        autoclose = needclose;
        if(strchr(mode, 'r'))
        {
            // The negative window size selects raw deflate data, since the gzip header and trailer
            // are handled by this class and not by zlib.
            if(inflateInit2(&zfile, -MAX_WBITS) != Z_OK) return false;
            reading = inflating = true;
        }
        else if(strchr(mode, 'w'))
        {
            if(deflateInit2(&zfile, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
            writing = true;
        }
        else return false;
        crc = crc32(0, NULL, 0);
        buf = new uchar[BUFSIZE];
        if(writing)
        {
            static const uchar header[] = { MAGIC1, MAGIC2, Z_DEFLATED, 0, 0, 0, 0, 0, 0, OS_UNIX };
            if(file->write(header, sizeof(header)) != int(sizeof(header))) return false;
            zfile.next_out = buf;
            zfile.avail_out = BUFSIZE;
        }
        else if(!checkheader()) return false;
        return true;
    }

    // Reading ends here; the trailer is read only at the true end of the data.
    void stopreading()
    {
        if(!reading) return;
        if(inflating) { inflateEnd(&zfile); inflating = false; }
        reading = false;
    }

    // The trailer holds the CRC and then the length, each as four bytes with the lowest first: 78
    // 56 34 12 reads as 0x12345678. The length is stored modulo 2^32, so total_out is cut to 32
    // bits before the comparison.
    void finishreading()
    {
        uint trailer[2] = { 0, 0 };
        bool missing = false;
        loopi(2) loopj(4)
        {
            if(!zfile.avail_in) fill(8);
            if(!zfile.avail_in) { missing = true; continue; }
            trailer[i] |= uint(readbyte(8)) << (j * 8);
        }
        uint len = uint(zfile.total_out);
        if(missing || trailer[0] != crc || trailer[1] != len) bad = true;
        if(dbggz)
        {
            if(trailer[0] != crc) conoutf(CONMSG_DEBUG, "gzip crc check failed: read %X, calculated %X", trailer[0], crc);
            if(trailer[1] != len) conoutf(CONMSG_DEBUG, "gzip size check failed: read %d, calculated %d", int(trailer[1]), int(len));
        }
        stopreading();
    }

    // Lets inflate consume what needs no output (block ends), so a reader that
    // stopped right before the end of the data still gets the trailer checked.
    void settle()
    {
        uchar dummy;
        while(reading)
        {
            if(!zfile.avail_in) fill(BUFSIZE);
            if(!zfile.avail_in) { bad = true; stopreading(); return; }
            // With no output room inflate cannot deliver a byte, so the position and the CRC stay
            // as they are; the dummy only supplies a valid pointer.
            zfile.next_out = &dummy;
            zfile.avail_out = 0;
            int err = inflate(&zfile, Z_NO_FLUSH);
            if(err == Z_STREAM_END) { finishreading(); return; }
            if(err == Z_BUF_ERROR && zfile.avail_in) return;    // waiting for output room: more data follows
            if(err != Z_OK && err != Z_BUF_ERROR) { bad = true; stopreading(); return; }
        }
    }

    bool damaged()
    {
        settle();
        return bad;
    }

    bool flushbuf()
    {
        int len = BUFSIZE - zfile.avail_out;
        if(len > 0 && file->write(buf, len) != len) return false;
        zfile.next_out = buf;
        zfile.avail_out = BUFSIZE;
        return true;
    }

    void stopwriting()
    {
        if(!writing) return;
        deflateEnd(&zfile);
        writing = false;
    }

    void finishwriting()
    {
        if(!failed && !abandoned)
        {
            for(;;)
            {
                // deflate is skipped while the buffer is full, because without output room it
                // would report an error that counts as a failure here. The buffer is flushed first
                // and the next round goes on, until zlib reports the end of the stream.
                int err = zfile.avail_out > 0 ? deflate(&zfile, Z_FINISH) : Z_OK;
                if(err != Z_OK && err != Z_STREAM_END) { failed = true; break; }
                if(!flushbuf()) { failed = true; break; }
                if(err == Z_STREAM_END) break;
            }
            if(!failed && !(file->putlil<uint>(crc) && file->putlil<uint>(uint(zfile.total_in)))) failed = true;
        }
        stopwriting();
    }

    bool close()
    {
        // A reader closed early does not look at the trailer, so damaged() has to be asked before
        // closing. Finishing a writer must come before the buffer and the file are released, as it
        // uses both.
        if(reading) stopreading();
        if(writing) finishwriting();
        DELETEA(buf);
        if(file && autoclose)
        {
            // a broken gzip file must not replace a good one
            if(failed) file->abandon();
            if(!file->close()) failed = true;
            delete file;
        }
        file = NULL;
        return !failed && !abandoned;
    }

    // Ending the deflate state now makes close skip the remaining data and the trailer, and makes
    // later writes return 0.
    void abandon()
    {
        abandoned = true;
        stopwriting();
        if(file) file->abandon();
    }

    bool end() { return !reading && !writing; }
    offset tell()
    {
        if(reading) return offset(zfile.total_out);
        if(writing) return offset(zfile.total_in);
        return -1;
    }
    offset size() { return -1; }
    uint getcrc() { return crc; }

    int read(void *out, int len)
    {
        if(!reading || !out || len <= 0) return 0;
        zfile.next_out = (Bytef *)out;
        zfile.avail_out = len;
        while(zfile.avail_out > 0)
        {
            if(!zfile.avail_in)
            {
                fill(BUFSIZE);
                // the source ran dry before the end of the compressed data
                if(!zfile.avail_in) { bad = true; stopreading(); break; }
            }
            int err = inflate(&zfile, Z_NO_FLUSH);
            if(err == Z_STREAM_END)
            {
                int produced = len - zfile.avail_out;
                // The CRC must include these last bytes before finishreading compares it with the
                // trailer.
                crc = crc32(crc, (const Bytef *)out, produced);
                finishreading();
                return produced;
            }
            if(err != Z_OK) { bad = true; stopreading(); break; }
        }
        int produced = len - zfile.avail_out;
        crc = crc32(crc, (const Bytef *)out, produced);
        return produced;
    }

    bool seekforward(offset pos)
    {
        uchar skip[512];
        while(pos > 0)
        {
            int step = int(min(pos, offset(sizeof(skip))));
            // Skipping goes through read, so the CRC covers the skipped bytes too and the trailer
            // check still holds. A distance of 1200 is read as 512, 512 and 176.
            if(read(skip, step) != step) { stopreading(); return false; }
            pos -= step;
        }
        return true;
    }

    // Positions count uncompressed bytes. Forward seeks decompress and discard; a backward seek
    // restarts at the first compressed byte, so going from 1000 back to 200 inflates 200 bytes
    // again. Seeking from the end is refused because the uncompressed size is unknown.
    bool seek(offset pos, int whence)
    {
        if(!reading || whence == SEEK_END) return false;
        if(whence == SEEK_CUR) pos += offset(zfile.total_out);
        else if(whence != SEEK_SET) return false;
        offset cur = offset(zfile.total_out);
        if(pos >= cur) return seekforward(pos - cur);
        if(pos < 0) return false;
        // With a fill of 512 bytes from offset 10 and data starting at 12, input resumes at buf +
        // 2 with 510 bytes, without touching the source.
        if(fillpos >= 0 && headersize >= fillpos && headersize <= fillpos + filllen)
        {
            // every compressed byte since the start is still in the buffer
            zfile.next_in = buf + (headersize - fillpos);
            zfile.avail_in = uint(fillpos + filllen - headersize);
        }
        else
        {
            if(headersize < 0 || !file->seek(headersize, SEEK_SET)) return false;
            zfile.next_in = buf;
            zfile.avail_in = 0;
            fillpos = -1;
            filllen = 0;
        }
        // This also sets total_out back to 0, so the position, the length check and the CRC all
        // start over together.
        inflateReset(&zfile);
        crc = crc32(0, NULL, 0);
        return seekforward(pos);
    }

    // Returns how many input bytes were accepted, not how many reached the file; compressed output
    // may wait in zlib or in the buffer until close.
    int write(const void *in, int len)
    {
        if(!writing || !in || len <= 0) return 0;
        zfile.next_in = (Bytef *)in;
        zfile.avail_in = len;
        while(zfile.avail_in > 0)
        {
            if(!zfile.avail_out && !flushbuf()) { failed = true; stopwriting(); break; }
            if(deflate(&zfile, Z_NO_FLUSH) != Z_OK) { failed = true; stopwriting(); break; }
        }
        int consumed = len - zfile.avail_in;
        crc = crc32(crc, (const Bytef *)in, consumed);
        return consumed;
    }
};

// ---- SDL adapter ------------------------------------------------------------

static int rwopsseek(SDL_RWops *rw, int pos, int whence)
{
    stream *f = (stream *)rw->hidden.unknown.data1;
    // SDL asks for the position with a seek of 0 from the current place, which is answered by tell
    // alone and so works on streams that cannot seek.
    if((!pos && whence == SEEK_CUR) || f->seek(pos, whence)) return int(f->tell());
    return -1;
}

static int rwopsread(SDL_RWops *rw, void *buf, int size, int nmemb)
{
    stream *f = (stream *)rw->hidden.unknown.data1;
    if(size <= 0 || nmemb <= 0) return 0;
    int want = size * nmemb, got = max(f->read(buf, want), 0);
    // a decoder that ignores short reads (SDL_image's PNG reader) would parse stale bytes again and
    // again; zeros past the end make a truncated file fail instead
    if(got < want) memset((uchar *)buf + got, 0, want - got);
    // SDL counts whole items: 10 bytes read with an item size of 4 are reported as 2.
    return got / size;
}

static int rwopswrite(SDL_RWops *rw, const void *buf, int size, int nmemb)
{
    stream *f = (stream *)rw->hidden.unknown.data1;
    return size > 0 ? f->write(buf, size * nmemb) / size : 0;
}

static int rwopsclose(SDL_RWops *rw) { (void)rw; return 0; }

// The stream stays owned by its creator and must outlive the adapter. The close callback releases
// nothing, so the adapter itself is freed with SDL_FreeRW.
SDL_RWops *stream::rwops()
{
    SDL_RWops *rw = SDL_AllocRW();
    if(!rw) return NULL;
    rw->hidden.unknown.data1 = this;
    rw->seek = rwopsseek;
    rw->read = rwopsread;
    rw->write = rwopswrite;
    rw->close = rwopsclose;
    return rw;
}

// ---- opening ------------------------------------------------------------------

static bool writesto(const char *mode) { return strpbrk(mode, "wa+") != NULL; }

stream *openrawfile(const char *filename, const char *mode)
{
    // "r+" writes too, though findfile looks it up as a read
    if(writesto(mode) && !validfilename(filename)) return NULL;
    const char *found = findfile(filename, mode);
    if(!found) return NULL;
    filestream *file = new filestream;
    if(!file->open(found, mode)) { delete file; return NULL; }
    return file;
}

stream *openfile(const char *filename, const char *mode)
{
    // Zip archives are asked first, so a member found there takes precedence over a plain file of
    // the same name.
    stream *s = openzipfile(filename, mode);
    if(s) return s;
    return openrawfile(filename, mode);
}

stream *opentempfile(const char *name, const char *mode)
{
    // like a file about to be written: its directories are made in the home directory
    if(!findfile(name, mode)) return NULL;
    filestream *file = new filestream;
    if(!file->opentemp()) { delete file; return NULL; }
    return file;
}

// A stream passed in remains the caller's, on failure too, and the filename is then not used.
// Without one the file is opened here and the gzip stream closes and deletes it.
stream *opengzfile(const char *filename, const char *mode, stream *file, int level)
{
    stream *source = file ? file : openfile(filename, mode);
    if(!source) return NULL;
    gzstream *gz = new gzstream;
    if(!gz->open(source, mode, !file, level))
    {
        // the half-opened stream closes (and for a writer drops) a source it opened itself
        gz->failed = true;
        delete gz;
        return NULL;
    }
    return gz;
}

// Returns the whole file with a terminating zero that size does not count; the caller frees it
// with delete[]. An empty file, an unknown length or a short read gives NULL, so NULL does not
// only mean that the file is missing.
char *loadfile(const char *fn, int *size)
{
    stream *f = openfile(fn, "rb");
    if(!f) return NULL;
    stream::offset len = f->size();
    if(len <= 0 || len >= INT_MAX) { delete f; return NULL; }
    char *buf = new (std::nothrow) char[len + 1];
    if(!buf) { delete f; return NULL; }
    buf[len] = '\0';
    int rlen = f->read(buf, int(len));
    delete f;
    if(rlen != len) { delete[] buf; return NULL; }
    if(size) *size = int(len);
    return buf;
}
