/* C-callable entry points of the two sign-in sheets. */
#ifndef QV_AUTH_H
#define QV_AUTH_H

#ifdef __cplusplus
extern "C" {
#endif

/* Completion callback: (user data, value text, error text). Exactly one text is
 * non-null; both are valid only during the call. Called at most once per start. */
typedef void (*qv_auth_callback)(void* user_data, const char* value, const char* error);

/* Runs the web-authentication sheet on `url` and reports the callback URL whose scheme is
 * `callback_scheme`. Null texts count as empty. Returns at once; an unusable URL or an empty
 * scheme is reported before it returns, on the calling thread. The texts may be freed on return. */
void qv_web_auth_start(const char* url, const char* callback_scheme, void* user_data, qv_auth_callback callback);

/* Runs Sign in with Apple and reports the credential as a JSON object. Returns at once. */
void qv_apple_signin_start(void* user_data, qv_auth_callback callback);

#ifdef __cplusplus
}
#endif

#endif
