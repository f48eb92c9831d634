package com.orvix.runtime;

/** Tells the launcher's start watchdog that the application has taken over. */
public interface StartSignal {
    void applicationStarting();
}
