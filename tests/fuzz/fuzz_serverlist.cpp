// The server browser's list from outside: the master's reply, read as the
// browser reads it, and a server a player typed, saved to "servers.cfg" and
// read back by running it. The first byte picks which and, for a typed one,
// whether it is kept; the rest is the reply, or the name and a password after
// a zero byte.
#include "engine.h"
#include "serverbrowser.h"
#include "fuzzstreams.h"
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc; (void)argv;
    sethomedir(fuzzscratch("serverlist"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if(size < 1 || size > (1 << 16)) return 0;
    static vector<char> text;
    text.setsize(0);
    text.put((const char *)data + 1, int(size - 1));
    text.add('\0');
    if(data[0] & 1)
    {
        applymasterlist(text.getbuf());
        if(servers.length() > MAXSERVERS) abort();
        // only plain host names and real ports come from the master
        loopi(servers.length())
        {
            const serverinfo &s = *servers[i];
            if(s.port < 1 || s.port > 0xFFFF || !s.name[0]) abort();
            for(const char *c = s.name; *c; c++) if(!isalnum(uchar(*c)) && *c != '.' && *c != '-') abort();
        }
    }
    else
    {
        fixedstring name, password;
        copystring(name, text.getbuf());
        const char *rest = text.getbuf() + strlen(text.getbuf());
        copystring(password, rest < &text.last() ? rest + 1 : "");
        bool keep = (data[0] & 2) != 0;
        addserver(name, 1234, password[0] ? password : NULL, keep);
        writeservercfg();
        clearservers(true);
        execfile("servers.cfg", false);
        // the one entry comes back as typed, and nothing else ran
        if(servers.length() != 1) abort();
        const serverinfo &s = *servers[0];
        if(strcmp(s.name, name) || s.port != 1234 || s.keep != keep) abort();
        if(strcmp(s.password ? s.password : "", password)) abort();
    }
    clearservers(true);
    clearconsole();
    return 0;
}
