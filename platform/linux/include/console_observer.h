// Test access to the Linux console stand-in: an observer receives the
// priority, tag and text of every __android_log_write call unchanged.
#ifndef VANTREL_PLATFORM_LINUX_CONSOLE_OBSERVER_H_
#define VANTREL_PLATFORM_LINUX_CONSOLE_OBSERVER_H_

typedef void (*vantrel_console_observer_t)(int prio, const char* tag, const char* text);

// Installs observer (null removes it) and returns the previous one.
vantrel_console_observer_t vantrel_console_set_observer(vantrel_console_observer_t observer);

#endif  // VANTREL_PLATFORM_LINUX_CONSOLE_OBSERVER_H_
