// WinGuiHelper's natives cache the peer field and the handle method after
// their first successful lookup, for the life of the process.
#pragma once

// Forgets both ids, as a fresh process starts (tests).
void forgetWindowHandleLookups();
