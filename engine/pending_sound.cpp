// Placeholder for sound and the positional-audio link until they land.
#include "engine.h"

VAR(soundchans, 1, 32, 128);
VAR(soundfreq, 0, 22050, 44100);
VAR(soundbufferlen, 128, 1024, 4096);

void initsound() {}
void initmumble() {}
void updatesounds() {}
void stopsounds() {}
void clear_sound() {}
void stopmapsounds() {}
