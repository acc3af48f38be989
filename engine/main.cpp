// Program entry, start-up and shutdown.
#include "tools.h"

#ifndef BRIM_NO_MAIN
int main(int argc, char **argv)
{
    (void)argc;
    (void)argv;
    return 0;
}
#endif
