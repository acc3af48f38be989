// Any text file loaded into a text editor, within the limits a field sets,
// then edited: the lines keep their limits and their lengths.
#include "engine.h"
#include "fuzzstreams.h"
#include <SDL.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if(size < 2) return 0;
    editor e("fuzz", EDITORLIFE_FOREVER, NULL);
    e.maxx = data[0] < 128 ? data[0] - 1 : -1;
    e.maxy = data[1] < 128 ? data[1] % 8 - 1 : -1;
    memstream f(data + 2, size - 2);
    e.load(&f);
    if(e.lines.empty() || (e.maxy >= 0 && e.lines.length() > max(e.maxy, 1))) abort();
    loopi(e.lines.length())
    {
        const editline &l = e.lines[i];
        if(!l.text || int(strlen(l.text)) != l.len || l.len >= l.maxlen || (e.maxx >= 0 && l.len > e.maxx)) abort();
    }
    // a selection across the text, deleted, then typing and joining lines
    e.cx = int(size) % 7; e.cy = 0;
    e.mark(true);
    e.cx = INT_MAX / 2; e.cy = int(data[1]);
    e.insert('\n');
    e.key(SDLK_BACKSPACE, 0);
    e.key(SDLK_DELETE, 0);
    e.insert("%s%n");
    if(e.lines.empty()) abort();
    return 0;
}
