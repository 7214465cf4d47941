/*
 * Turns one list of libolm function names into a table of typed function pointers, so the set of
 * functions is written down in a single place. KOLM_LIBOLM_FUNCTIONS applies the macro it is given
 * to each name, and struct Libolm comes from giving it a macro that declares a pointer. The olm
 * header supplies the declarations from which those pointers take their types, so a name in the
 * list must be declared there. Callers run openLibolm() first and then reach a function as a
 * member of what libolm() returns.
 */
#pragma once

#include <olm/olm.h>

// libolm, opened by init() rather than linked, so a process that never
// starts secret chats never maps it. Every call into libolm goes through
// the table libolm() returns.
namespace kolm::detail {

// The libolm functions the component calls.
#define KOLM_LIBOLM_FUNCTIONS(X)                                                                             \
    X(olm_account)                                                                                           \
    X(olm_account_forget_old_fallback_key)                                                                   \
    X(olm_account_generate_fallback_key)                                                                     \
    X(olm_account_generate_fallback_key_random_length)                                                       \
    X(olm_account_generate_one_time_keys)                                                                    \
    X(olm_account_generate_one_time_keys_random_length)                                                      \
    X(olm_account_identity_keys)                                                                             \
    X(olm_account_identity_keys_length)                                                                      \
    X(olm_account_last_error)                                                                                \
    X(olm_account_mark_keys_as_published)                                                                    \
    X(olm_account_one_time_keys)                                                                             \
    X(olm_account_one_time_keys_length)                                                                      \
    X(olm_account_sign)                                                                                      \
    X(olm_account_signature_length)                                                                          \
    X(olm_account_size)                                                                                      \
    X(olm_account_unpublished_fallback_key)                                                                  \
    X(olm_account_unpublished_fallback_key_length)                                                           \
    X(olm_clear_account)                                                                                     \
    X(olm_clear_session)                                                                                     \
    X(olm_clear_utility)                                                                                     \
    X(olm_create_account)                                                                                    \
    X(olm_create_account_random_length)                                                                      \
    X(olm_create_inbound_session_from)                                                                       \
    X(olm_create_outbound_session)                                                                           \
    X(olm_create_outbound_session_random_length)                                                             \
    X(olm_decrypt)                                                                                           \
    X(olm_decrypt_max_plaintext_length)                                                                      \
    X(olm_ed25519_verify)                                                                                    \
    X(olm_encrypt)                                                                                           \
    X(olm_encrypt_message_length)                                                                            \
    X(olm_encrypt_message_type)                                                                              \
    X(olm_encrypt_random_length)                                                                             \
    X(olm_error)                                                                                             \
    X(olm_pickle_account)                                                                                    \
    X(olm_pickle_account_length)                                                                             \
    X(olm_pickle_session)                                                                                    \
    X(olm_pickle_session_length)                                                                             \
    X(olm_remove_one_time_keys)                                                                              \
    X(olm_session)                                                                                           \
    X(olm_session_id)                                                                                        \
    X(olm_session_id_length)                                                                                 \
    X(olm_session_last_error)                                                                                \
    X(olm_session_size)                                                                                      \
    X(olm_unpickle_account)                                                                                  \
    X(olm_unpickle_session)                                                                                  \
    X(olm_utility)                                                                                           \
    X(olm_utility_last_error)                                                                                \
    X(olm_utility_size)

// Each member bears the name of its C function, so a call reads libolm().olm_encrypt(...) and
// takes the same arguments as the function itself. The members are plain pointers that start out
// null and own nothing. Calling a null one is undefined behaviour, so code takes the table from
// libolm(), which raises while nothing is bound, and does not make a Libolm of its own. A function
// missing from the list has no member here, and a call to it through the table does not compile.
struct Libolm {
// For olm_error this gives decltype(&::olm_error) olm_error = nullptr, a member with the same name
// as the global function. The leading :: makes the operand mean the function from the olm header
// and not the member being declared. decltype does not evaluate its operand, so naming the
// function here asks the linker for no libolm symbol. The type follows the header: if a signature
// changes there, calls that no longer fit stop compiling.
#define KOLM_LIBOLM_POINTER(name) decltype(&::name) name = nullptr;
    // Declares the pointers in the order of the list; a name listed twice would declare one member
    // twice and fail to compile. The helper macro is undefined straight after, while the list
    // macro stays defined so that it can be applied again with another macro.
    KOLM_LIBOLM_FUNCTIONS(KOLM_LIBOLM_POINTER)
#undef KOLM_LIBOLM_POINTER
};

// Opens libolm and binds every function (once; later calls do nothing);
// raises StateError naming what is missing.
void openLibolm();
// The bound functions; raises StateError before openLibolm() succeeded.
const Libolm &libolm();

} // namespace kolm::detail
