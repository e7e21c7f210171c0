/* Client library for an Orvotron server: the calls the screensaver makes.
 * All calls are made on the application's GUI thread. Connect, VariableExists
 * and ReadString block it for less than a second; RequestRead asks without
 * waiting. Change notifications and the answers to requested reads are
 * delivered on that same thread, from its event loop, in the order they
 * arrived, a few at a time between its other events; a value for a variable
 * whose last one is still waiting replaces it. Never inside another call of
 * this library, except DeliverWaiting. */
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

/* How a requested read ended, as the read routine is told. */
#define KELVO_READ_VALUE 1     /* value holds the variable's text */
#define KELVO_READ_NOT_FOUND 0 /* the server has no such variable */
#define KELVO_READ_FAILED -1   /* the connection ended, the server answered an
                                  error, or the read waited 5 s while the
                                  server answered nothing at all (the server
                                  then counts as lost) */
/* The routine gets the variable id, the status and, for KELVO_READ_VALUE, the
 * value as zero-terminated UTF-8 text ("" otherwise), valid during the call. */
typedef void (*TReadAnswerCallback)(int varId, int status, const char *value);
KELVO_API void SetReadAnswerCallback(TReadAnswerCallback routine);
/* Asks for a variable's value and returns at once: 1 when the read is on its
 * way, 0 when offline (nothing is asked and no answer comes). One read of a
 * variable is out at a time; asking again meanwhile gets the same answer.
 * Reads asked for together go out together. A change of the variable that
 * the server pushes while its read is out is newer than the read's answer:
 * that answer is then not delivered. */
KELVO_API int RequestRead(int varId);
/* Block at most timeoutMs: until online, or until the try to reach the server
 * that is under way has failed (returns IsOnline()); until no requested read
 * is out (returns 1 when none is). Neither delivers anything. */
KELVO_API int AwaitOnline(int timeoutMs);
KELVO_API int AwaitReads(int timeoutMs);
/* The routine is called on the application's thread, from its event loop,
 * each time the connection has become usable (IsOnline() turned 1): after a
 * Connect, or once a server sought in the background has answered. */
typedef void (*TOnlineCallback)(void);
KELVO_API void SetOnlineCallback(TOnlineCallback routine);
/* Delivers every change and answer that has arrived, now, on the calling
 * thread, in arrival order. */
KELVO_API void DeliverWaiting(void);

#ifdef __cplusplus
}
#endif
#endif
