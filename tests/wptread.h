// The waypoint file as the Python reader in tests/fixtures sees it.
#ifndef BRIM_TEST_WPTREAD_H
#define BRIM_TEST_WPTREAD_H

#include "imagetools.h"

struct wptrecord { vec o; vector<int> links; };

// false when the reader refuses the file
static inline bool readwpt(const char *file, int &count, vector<wptrecord> &records)
{
    vector<uchar> out;
    readcmd(out, "python3 '%s/tests/fixtures/wptfile.py' read '%s' && echo END", BRIM_SOURCE_DIR, file);
    out.add(0);
    char *text = (char *)out.getbuf();
    if(!strstr(text, "END")) return false;
    char *line = strtok(text, "\n");
    count = atoi(line);
    records.setsize(0);
    while((line = strtok(NULL, "\n")) && strcmp(line, "END"))
    {
        wptrecord &r = records.add();
        char *p = line;
        loopi(3) r.o[i] = strtof(p, &p);
        for(long l; (l = strtol(p, &p, 10)) || *p;) r.links.add(int(l));
    }
    return true;
}

#endif
