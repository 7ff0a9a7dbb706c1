/* Says one line and ends: tools/wine/run-tests builds it 32-bit with
   i686-w64-mingw32-gcc and runs it under the 32-bit Wine to learn whether
   this machine runs 32-bit Windows programs at all, before the 32-bit
   cncsend.exe is tested. A fault of cncsend.exe then fails its tests. */
#include <stdio.h>

int main(void) {
    if (sizeof(void*) != 4) {
        puts("not a 32-bit build");
        return 1;
    }
    puts("a 32-bit Windows program ran");
    return 0;
}
