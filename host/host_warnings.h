#ifndef KORVI_HOST_HOST_WARNINGS_H
#define KORVI_HOST_HOST_WARNINGS_H

/* Raises every waiting warning (pending_warnings.h), oldest first. Host thread
 * only. A warning the script has turned into an error leaves this call as that
 * error; the warnings behind it stay waiting for the next call. */
void host_warnings_raise_pending(void);

/* The same for the exit hook, where an error must not leave the hook: a
 * warning turned into an error is swallowed and the rest still raised. */
void host_warnings_raise_pending_at_exit(void);

/* Raises one warning from the exit hook under the same rule. */
void host_warning_at_exit(const char* identifier, const char* text);

#endif
