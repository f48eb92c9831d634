// Host stand-in: the temporary folders, never reached by the reading loop.
#pragma once

bool lastResortUsed();
