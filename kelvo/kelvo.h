/* Client library for an Orvotron server: the calls the screensaver makes.
 * All calls are made on the application's GUI thread and block it for less than
 * a second. Change notifications are delivered on that same thread, from its
 * event loop, in arrival order, a few at a time between its other events; a
 * change to a variable whose last change is still waiting replaces it. Never
 * inside another call of this library. */
#ifndef KELVO_H
#define KELVO_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#  ifdef KELVO_BUILDING
#    define KELVO_API __declspec(dllexport)
#  else
#    define KELVO_API __declspec(dllimport)
#  endif
#else
#  define KELVO_API __attribute__((visibility("default")))
#endif

/* The routine gets the variable id, two values the program ignores (always 0
 * here) and the new value as zero-terminated UTF-8 text, valid during the call. */
typedef void (*TVarChangeCallback)(int varId, int reserved1, int reserved2, const char *value);

KELVO_API int IsOnline(void);
KELVO_API void Connect(const char *host, int port);
/* Like Connect, but returns at once: the server is sought on the library's
 * own thread, at once and then with growing pauses, and counts as online
 * (IsOnline) only once it has answered a request. Keeps a working connection
 * to the same address; while that address is being sought, the next try
 * comes at once unless one is under way. */
KELVO_API void ConnectInBackground(const char *host, int port);
KELVO_API int VariableExists(int varId);
/* The text stays the library's and is valid until the next call into it. */
KELVO_API const char *ReadString(int varId);
/* Replaces the routine; setting the same one again delivers nothing twice. */
KELVO_API void SetVarChangeCallback(TVarChangeCallback routine);

#ifdef __cplusplus
}
#endif
#endif
