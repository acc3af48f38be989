// Drawing the console: the fading lines, the full console, the mini console
// and the command line being typed.
#include "engine.h"

// Places and draws text from conlines, and the command line while one is open. renderconsole
// chooses the full console, or the fading one with the mini console, and passes each to
// drawconlines. That first measures lines from the newest wanted one back until the height is used
// up, then draws the range it found. The returned y or height tells the caller where the next part
// can go.
VARP(consize, 0, 5, 100);
VARP(miniconsize, 0, 5, 100);
VARP(miniconwidth, 0, 40, 100);
VARP(confade, 0, 30, 60);
VARP(miniconfade, 0, 30, 60);
VARP(fullconsize, 0, 75, 100);

int drawconlines(int conskip, int confade, int conwidth, int conheight, int conoff, int filter, int y, int dir)
{
    // a console that shows no type of line draws nothing (the mini console by default)
    if(!filter) return (dir > 0 ? conoff : y) + conoff;
    int numl = conlines.length(), offset = min(conskip, numl);
    if(confade)
    {
        // Unscrolled, only lines younger than confade seconds count. Once scrolled, age is ignored
        // and offset drops by one, so a skip of 1 starts at the newest line.
        if(!conskip)
        {
            // lines are newest first, so the unfaded ones lead
            numl = 0;
            while(numl < conlines.length() && totalmillis - conlines[numl].outtime < confade * 1000) numl++;
        }
        else offset--;
    }

    int totalheight = 0;
    loopi(numl)
    {
        // When the older lines run out, newer ones fill the space by lowering offset: with 10
        // lines and offset 8 the order is 8, 9, 7, 6.
        int idx = offset + i < numl ? offset + i : --offset;
        if(!conlines.inrange(idx)) { numl = i; break; }
        if(!(conlines[idx].type & filter)) continue;
        int width, height;
        text_bounds(conlines[idx].line, width, height, conwidth);
        totalheight += height;
        if(totalheight > conheight)
        {
            numl = i;
            // The line that did not fit had lowered offset, so undo that step.
            if(offset == idx) ++offset;
            break;
        }
    }

    if(dir > 0) y = conoff;
    loopi(numl)
    {
        int idx = offset + (dir > 0 ? numl - i - 1 : i);
        if(!conlines.inrange(idx) || !(conlines[idx].type & filter)) continue;
        const char *line = conlines[idx].line;
        int width, height;
        text_bounds(line, width, height, conwidth);
        if(dir <= 0) y -= height;
        draw_text(line, conoff, y, 0xFF, 0xFF, 0xFF, 0xFF, -1, conwidth);
        if(dir > 0) y += height;
    }
    return y + conoff;
}

int renderconsole(int w, int h, int abovehud)
{
    if(!curfont) return 0;
    if(fullconsole)
    {
        // Rounded down to whole text rows: 750 pixels with a FONTH of 64 give 704.
        int conwidth = w - 2 * FONTH, conheight = min(h * fullconsize / 100 / FONTH * FONTH, h - 2 * FONTH);
        consolebox(0, 0, conwidth + 2 * FONTH, conheight + 2 * FONTH);
        drawconlines(conskip, 0, conwidth, conheight, FONTH, fullconfilter);
        return conheight + 2 * FONTH;
    }
    int margin = FONTH / 4 + FONTH / 3;
    int conheight = min(FONTH * consize, h - 2 * margin), conwidth = w - 2 * margin - game::clipconsole(w, h);
    int y = drawconlines(conskip, confade, conwidth, conheight, margin, confilter);
    if(miniconsize && miniconwidth)
        drawconlines(miniconskip, miniconfade, (w - 2 * margin) * miniconwidth / 100, min(abovehud - y, FONTH * miniconsize), margin, miniconfilter, abovehud, -1);
    return y;
}

int rendercommand(int x, int y, int w)
{
    if(commandmillis < 0 || !curfont) return 0;
    const char *prompt = commandprompt ? commandprompt : ">";
    fixedstring s;
    formatstring(s, "%s %s", prompt, commandbuf);
    int width, height;
    text_bounds(s, width, height, w);
    y -= height;
    // Skips the prompt and the space after it; a negative commandpos puts the cursor at the end.
    int cursor = commandpos >= 0 ? commandpos + 1 + int(strlen(prompt)) : int(strlen(s));
    draw_text(s, x, y, 0xFF, 0xFF, 0xFF, 0xFF, cursor, w);
    return height;
}
