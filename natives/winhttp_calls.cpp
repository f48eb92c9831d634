#include "natives/winhttp_calls.h"

namespace sys {

Winhttp& winhttp() {
    static Winhttp table;
    return table;
}

}  // namespace sys
