// Hostile key, challenge and answer texts: everything must come back without a fault.
#include "crypto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if(size > 512) return 0;
    // The input splits at its first newline into a private key text and a point text.
    char text[513];
    memcpy(text, data, size);
    text[size] = '\0';
    char *point = strchr(text, '\n');
    if(point) *point++ = '\0';
    else point = text;
    const char *priv = text;

    vector<char> answer;
    bool answered = answerchallenge(priv, point, answer);
    if(!answer.length() || answer.last() != '\0') __builtin_trap();

    void *key = parsepubkey(point);
    if(!key != !answered) __builtin_trap();
    vector<char> challenge;
    void *expected = genchallenge(key, data, int(size), challenge);
    checkchallenge(answer.getbuf(), expected);
    checkchallenge(priv, expected);
    freechallenge(expected);
    freepubkey(key);
    return 0;
}
