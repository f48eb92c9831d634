#include <windows.h>

#include "launcher/entry.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLineTail, int) {
    return runEntry(instance, commandLineTail ? commandLineTail : "");
}
